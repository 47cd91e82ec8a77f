// The news check's reply (JSON from the network), carried out as the
// program carries it out: settings stored, dialogs shown (and answered at
// once), notifications delivered, pages opened. Nothing aborts, no request
// goes out (the base address is one that is never asked), and only http and
// https pages are ever handed to the desktop.
#include <sanitizer/lsan_interface.h>

#include <QApplication>
#include <QByteArray>
#include <QDialog>
#include <QUrl>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/AppServices.h"
#include "core/SmartPreferences.h"
#include "online/ConfigOnlineChecker.h"
#include "online/UpdateChecker.h"
#include "ui/AppShell.h"
#include "ui/AsyncDialog.h"
#include "FuzzHome.h"

namespace {

class QuietCenter : public App::NotificationCenter {
 public:
  bool DeliverNotification(const App::UserNotification&) override { return true; }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  zvfuzz::MakeHome();
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // The widgets keep caches for the life of the process, which the
  // per-input leak check would count.
  __lsan_disable();
  new QApplication(*argc, *argv);
  UI::SetDialogResponderForTesting([](QDialog*) -> std::optional<int> { return 1; });
  static QuietCenter center;
  App::Shell().userNotificationCenter = []() -> App::NotificationCenter& { return center; };
  ConfigOnlineChecker::SetURLOpenerForTesting([](const QUrl& url) {
    if (!Online::IsAllowedPageURL(url)) __builtin_trap();
  });
  App::Prefs().SetValue("NewsBaseURL", std::string("http://refused.invalid/Zelvane/"));
  ConfigOnlineChecker::CheckNow();  // makes the checker; the address is refused
  if (!ConfigOnlineChecker::Shared() || ConfigOnlineChecker::Shared()->requestOpen()) std::abort();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ConfigOnlineChecker* checker = ConfigOnlineChecker::Shared();
  checker->handleReply(QStringLiteral("http://127.0.0.1/Zelvane/news.php?v=1"),
                       QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
  QCoreApplication::sendPostedEvents();
  QCoreApplication::processEvents();
  if (checker->requestOpen()) __builtin_trap();
  return 0;
}
