// The copy running as root asks no server and opens no browser or mail
// program, whatever the user's settings name: not the news check, not the
// update check, not a page a reply or a menu asks for. As root with
// PKEXEC_UID set, as pkexec leaves it.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QSignalSpy>
#include <QUrl>
#include <cstdlib>
#include <unistd.h>

#include "app/RootCopyURLGate.h"
#include "zvgui/peers/RootCopyURLGatePeer.h"
#include "core/AppServices.h"
#include "core/SmartPreferences.h"
#include "online/ConfigOnlineChecker.h"
#include "online/UpdateChecker.h"

using Online::UpdateChecker;

namespace {

class RootCopyOffline : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    for (const char* k : {"PhoneHome", "NewsCheckFreq", "NewsCheckLast", "NewsCheckState", "NewsBaseURL", "SUFeedURL"})
      App::Prefs().Remove(k);
    ConfigOnlineChecker::SetURLOpenerForTesting([this](const QUrl& u) { opened.push_back(u); });
    UpdateChecker::SetPageOpenerForTesting([this](const QUrl& u) { opened.push_back(u); });
    setenv("PKEXEC_UID", "65534", 1);
  }
  void TearDown() override {
    unsetenv("PKEXEC_UID");
    ConfigOnlineChecker::ResetForTesting();
    UpdateChecker::SetPageOpenerForTesting(nullptr);
    for (const char* k : {"NewsBaseURL", "SUFeedURL"}) App::Prefs().Remove(k);
  }
  std::vector<QUrl> opened;
};

TEST_F(RootCopyOffline, NoCheckStartsARequest) {
  // Addresses the checks would accept (loopback): only the root copy stops them.
  App::Prefs().SetValue("NewsBaseURL", std::string("http://127.0.0.1:9/Zelvane/"));
  App::Prefs().SetValue("SUFeedURL", std::string("http://127.0.0.1:9/appcast.xml"));
  ConfigOnlineChecker::CheckNow();
  ASSERT_NE(ConfigOnlineChecker::Shared(), nullptr);
  EXPECT_FALSE(ConfigOnlineChecker::Shared()->requestOpen());

  UpdateChecker* updater = UpdateChecker::SharedUpdater();
  QSignalSpy done(updater, &UpdateChecker::checkFinished);
  updater->checkForUpdates();
  ASSERT_EQ(done.size(), 1);
  EXPECT_EQ(done.at(0).at(0).value<UpdateChecker::Outcome>(), UpdateChecker::Outcome::NotStarted);

  // The normal copy with the same settings does start one (the check above
  // is not passing for another reason).
  unsetenv("PKEXEC_UID");
  ConfigOnlineChecker::CheckNow();
  EXPECT_TRUE(ConfigOnlineChecker::Shared()->requestOpen());
}

TEST_F(RootCopyOffline, NoReplyOpensAPage) {
  ConfigOnlineChecker::CheckNow();
  ASSERT_NE(ConfigOnlineChecker::Shared(), nullptr);
  ConfigOnlineChecker::Shared()->handleReply("http://127.0.0.1/Zelvane/news.php?v=1",
                                             R"({"showURL": "https://example.org/page"})");
  EXPECT_TRUE(opened.empty());
}

TEST_F(RootCopyOffline, EveryAddressTheProgramWouldOpenIsRefused) {
  RootCopyURLGate::Install();
  const int before = TestPeer<RootCopyURLGate>::RefusedCount();
  for (const char* address : {"https://example.org/", "http://example.org/", "mailto:support@example.org",
                              "file:///etc/passwd", "ftp://example.org/x", "relative"})
    QDesktopServices::openUrl(QUrl(QString::fromLatin1(address)));
  EXPECT_EQ(TestPeer<RootCopyURLGate>::RefusedCount() - before, 6);
}

}  // namespace
