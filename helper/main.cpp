// ZelvaneHotkey: the hot-key helper program (see helper/HotkeyHelper.h).
#include <QCoreApplication>

#include "core/KeyCodes.h"
#include "helper/HotkeyHelper.h"
#include "platform/QuitSignals.h"
#include "zv/Version.h"

int main(int argc, char** argv) {
  QuitSignals::Block();  // before any thread starts
  QCoreApplication app(argc, argv);
  app.setApplicationName("ZelvaneHotkey");
  // The application object must exist by now, because applicationFilePath() and arguments() depend
  // on it.
  HotkeyHelper::Options options;
  options.bundleID = ZV_BUNDLE_ID;
  options.appExecutable = HotkeyHelper::FindAppExecutable(QCoreApplication::applicationFilePath());
  options.leaveRunningHelper = QCoreApplication::arguments().contains(QLatin1String(Hotkeys::kLeaveRunningHelperArg));
  HotkeyHelper helper(options);
  const int early = helper.Start();
  // A result of 0 or more ends the process with that exit code; a negative one, such as -1, enters
  // the event loop.
  if (early >= 0) return early;
  return app.exec();
}
