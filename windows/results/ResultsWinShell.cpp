/*
 * Fits a window's width and title to the stored preferences and the titles on screen, and counts
 * application activations in function statics that all callers share.
 */
#include "windows/results/ResultsWinShell.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>
#include <algorithm>

#include "core/AppServices.h"
#include "core/SmartPreferences.h"

namespace ResultsShell {

void PositionWindow(QWidget* window, const QString& keyPrefix, const QString& title) {
  const std::string key = keyPrefix.toStdString() + ".width";
  const int w = int(App::Prefs().GetInt(key, window->width()));
  window->resize(std::max(w, window->minimumWidth()), window->height());
  if (title.isEmpty()) return;
  auto taken = [&](const QString& t) {
    for (QWidget* other : QApplication::topLevelWidgets())
      if (other != window && other->isVisible() && other->windowTitle().compare(t, Qt::CaseInsensitive) == 0) return true;
    return false;
  };
  QString chosen = title;
  // If "Report" is taken, "Report (2)" is tried, then "Report (3)", until no other visible window
  // has that title, ignoring case.
  for (int i = 2; taken(chosen); ++i) chosen = title + QString(" (%1)").arg(i);
  window->setWindowTitle(chosen);
}

int ActivationCount() {
  static int count = 0;
  static bool hooked = false;
  if (!hooked && qApp) {
    hooked = true;
    QObject::connect(qApp, &QGuiApplication::applicationStateChanged, qApp, [](Qt::ApplicationState s) {
      if (s == Qt::ApplicationActive) ++count;
    });
    // An application already active when the hook is made sends no signal for it, so that
    // activation is counted here.
    if (QGuiApplication::applicationState() == Qt::ApplicationActive) ++count;
  }
  return count;
}

void CheckToQuit() {}

}  // namespace ResultsShell
