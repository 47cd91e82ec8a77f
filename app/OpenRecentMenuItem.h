#pragma once
// OpenRecentMenuItem: an entry of File > Open Recent, which the application's
// menus (app/AppMenus.h) build anew each time they enable the menu bar.
//
// GUI thread only.
#include <QAction>
#include <QString>
#include <QVariant>

/// An Open Recent entry: its tag is the recent search's file (a byte path)
/// or true for "Clear Menu".
class OpenRecentMenuItem final : public QAction {
  Q_OBJECT
 public:
  OpenRecentMenuItem(const QString& text, const QVariant& tag, QObject* parent);
  QVariant Tag() const { return mTag; }
  /// The entry's own action: opens the search (in the frontmost untouched
  /// find window, else a new one; detached from its file, not started) or
  /// clears the recent searches; anything else beeps. Answers false.
  bool Event_Action();

 private:
  QVariant mTag;
};
