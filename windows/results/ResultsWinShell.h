#pragma once
// The application services a results window uses: window placement, the
// application's activation count and the quit check. Until the application
// shell's services are in place these answer on their own, as a window
// without a shell needs: placement makes the title unique and applies the
// stored width; the activation count counts the application's activations
// itself; the quit check does nothing.
//
// GUI thread only.
#include <QString>

class QWidget;

namespace ResultsShell {

void PositionWindow(QWidget* window, const QString& keyPrefix, const QString& title);
int ActivationCount();
void CheckToQuit();

}  // namespace ResultsShell
