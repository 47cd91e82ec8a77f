#pragma once
// SparkleCheckForUpdatesMenuItem: the Help menu's item that asks the update
// checker for a check through the bridge (online/SparkleUpdater.h).
//
// GUI thread only.
#include <QAction>

namespace Sparkle {

/// The Help menu's "Check for Updates…" item (named "HelpCheckforupdates").
/// Choosing it starts an interactive check through the bridge and answers
/// false, so the application's own handler of the same name runs as well
/// (it opens the web page when the checker is not ready).
class SparkleCheckForUpdatesMenuItem : public QAction {
  Q_OBJECT
 public:
  explicit SparkleCheckForUpdatesMenuItem(QObject* parent = nullptr);
  /// The item's Action handler: starts the check; answers false.
  bool Action();
};

}  // namespace Sparkle
