#pragma once
// SeparatorMenuItem: a separator line (Open Recent, the Window menu); Qt's
// separator kind rather than an item with the text "-".
//
// GUI thread only.
#include <QAction>

class SeparatorMenuItem : public QAction {
  Q_OBJECT
 public:
  explicit SeparatorMenuItem(QObject* parent = nullptr) : QAction(parent) {
    // Qt's separator kind, without a text: styles draw a separator's text
    // beside its line.
    setSeparator(true);
  }
};
