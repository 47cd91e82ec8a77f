/*
 * Builds the Help menu action and passes its choice to the bridge's static check call, which needs
 * a started checker but no bridge object.
 */
#include "online/SparkleCheckForUpdatesMenuItem.h"

#include "core/Tr.h"
#include "online/SparkleUpdater.h"
#include "ui/MenuBar.h"

namespace Sparkle {

SparkleCheckForUpdatesMenuItem::SparkleCheckForUpdatesMenuItem(QObject* parent) : QAction(parent) {
  setObjectName(QLatin1String(Menu::Name::HelpCheckforupdates));
  setText(Tr::Check_for_Updates());
  setVisible(true);
  setEnabled(true);
}

bool SparkleCheckForUpdatesMenuItem::Action() {
  SparkleUpdater::CheckForUpdates(true);
  return false;
}

}  // namespace Sparkle
