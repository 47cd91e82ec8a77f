// The update checker and its bridge: versions, appcasts, a check against a
// local server, and the bridge's life.
#include <QDialog>
#include <QMessageBox>
#include <QSignalSpy>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "LocalHttpServer.h"
#include "core/AppServices.h"
#include "core/Exceptions.h"
#include "core/SmartPreferences.h"
#include "online/Sparkle.h"
#include "online/UpdateChecker.h"
#include "ui/AsyncDialog.h"

using Online::CompareVersions;
using Online::UpdateChecker;
using zvonline::HttpRequest;
using zvonline::HttpResponse;
using zvonline::LocalHttpServer;

namespace {

const QByteArray kAppcast = R"(<?xml version="1.0" encoding="utf-8"?>
<rss version="2.0" xmlns:sparkle="http://www.andymatuschak.org/xml-namespaces/sparkle">
  <channel>
    <title>Zelvane</title>
    <item>
      <title>Version 0.9</title>
      <link>https://example.org/releases/0.9</link>
      <enclosure url="https://example.org/z-0.9.tar.xz" sparkle:version="90" sparkle:shortVersionString="0.9"/>
    </item>
    <item>
      <title>Version 1.2</title>
      <sparkle:version>120</sparkle:version>
      <sparkle:shortVersionString>1.2</sparkle:shortVersionString>
      <link>https://example.org/releases/1.2</link>
    </item>
    <item><title>Version 1.1</title><enclosure sparkle:version="110" sparkle:shortVersionString="1.1"/></item>
  </channel>
</rss>)";

TEST(UpdateVersions, CompareByNumbersAndTags) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  };
  const Case cases[] = {
      {"1.2", "1.2", 0}, {"1.2", "1.10", -1},  {"1.2", "1.2.1", -1},
      {"2", "10", -1},   {"1.0b2", "1.0", -1}, {"1.0a1", "1.0b1", -1},
      {"010", "10", 0},  {"0.1.0", "90", -1},  {"99999999999999999999", "99999999999999999998", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(CompareVersions(c.a, c.b), c.sign);
    EXPECT_EQ(CompareVersions(c.b, c.a), -c.sign);
  }
}

TEST(UpdateAppcast, TheNewestItemWinsAndDamagedFeedsAreRefused) {
  const auto item = Online::NewestAppcastItem(kAppcast);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->version, "120");
  EXPECT_EQ(item->shortVersion, "1.2");
  EXPECT_EQ(item->link, "https://example.org/releases/1.2");
  for (const char* bad : {"", "<html><body>hi</body></html>", "<rss><channel><item>", "<rss><channel/></rss>"}) {
    SCOPED_TRACE(bad);
    QString why;
    EXPECT_FALSE(Online::NewestAppcastItem(bad, &why));
    EXPECT_FALSE(why.isEmpty());
  }
}

TEST(UpdateAddresses, OnlyHttpsOrLoopbackHttpIsFetchedAndOnlyWebPagesOpened) {
  EXPECT_TRUE(Online::IsAllowedFetchURL(QUrl("https://updates.zelvane.org/appcast.xml")));
  EXPECT_TRUE(Online::IsAllowedFetchURL(QUrl("http://127.0.0.1:8080/a.xml")));
  EXPECT_TRUE(Online::IsAllowedFetchURL(QUrl("http://[::1]/a.xml")));
  EXPECT_FALSE(Online::IsAllowedFetchURL(QUrl("http://example.org/appcast.xml")));
  EXPECT_FALSE(Online::IsAllowedFetchURL(QUrl("file:///etc/passwd")));
  EXPECT_FALSE(Online::IsAllowedFetchURL(QUrl("https://updates.zelvane.example.org/appcast.xml")))
      << "placeholder hosts are never asked";
  EXPECT_FALSE(Online::IsAllowedFetchURL(QUrl("https://news.invalid/")));
  EXPECT_TRUE(Online::IsAllowedPageURL(QUrl("http://example.org/")));
  EXPECT_FALSE(Online::IsAllowedPageURL(QUrl("javascript:alert(1)")));
  EXPECT_FALSE(Online::IsAllowedPageURL(QUrl("file:///usr/bin/xterm")));
}

class UpdateCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    Sparkle::SparkleUpdater::ResetForTesting();
    Sparkle::SparkleUpdater::SetFrameworkPresentForTesting(true);
    UpdateChecker::SetPageOpenerForTesting([this](const QUrl& u) { opened.push_back(u); });
    UI::SetDialogResponderForTesting([this](QDialog* d) -> std::optional<int> {
      if (auto* box = qobject_cast<QMessageBox*>(d)) alerts << box->text();
      return 1;  // the action button
    });
    App::Prefs().Remove("SUScheduledCheckInterval");
  }
  void TearDown() override {
    Sparkle::SparkleUpdater::ResetForTesting();
    UpdateChecker::SetPageOpenerForTesting(nullptr);
    UI::SetDialogResponderForTesting({});
    UpdateChecker::SharedUpdater()->setCurrentVersion("0.1.0");
  }
  void serveAppcast(QByteArray body, int status = 200) {
    server = std::make_unique<LocalHttpServer>([=](const HttpRequest&) -> std::optional<HttpResponse> {
      return HttpResponse{status, body, "application/rss+xml"};
    });
  }
  // Runs one check through the bridge and returns its outcome.
  UpdateChecker::Outcome check(bool interactive) {
    UpdateChecker* checker = UpdateChecker::SharedUpdater();
    QSignalSpy done(checker, &UpdateChecker::checkFinished);
    Sparkle::SparkleUpdater::CheckForUpdates(interactive);
    if (done.isEmpty() && !done.wait(5000)) return UpdateChecker::Outcome::NotStarted;
    EXPECT_TRUE(QTest::qWaitFor([] { return UI::OpenDialogCount() == 0; }, 5000));
    return done.at(0).at(0).value<UpdateChecker::Outcome>();
  }

  std::vector<QUrl> opened;
  QStringList alerts;
  std::unique_ptr<LocalHttpServer> server;
};

TEST_F(UpdateCheck, ANewerReleaseIsOfferedAsItsPageAndNothingElseHappens) {
  serveAppcast(kAppcast);
  const QString feed = server->base() + "appcast.xml";
  Sparkle::SetFeedURLCallback([feed] { return feed; });
  ASSERT_TRUE(Sparkle::Init(0));
  EXPECT_EQ(check(false), UpdateChecker::Outcome::Found);
  ASSERT_EQ(server->requests().size(), 1);
  EXPECT_EQ(server->requests()[0].target, "/appcast.xml");
  EXPECT_EQ(alerts.size(), 1);
  ASSERT_EQ(opened.size(), size_t(1));
  EXPECT_EQ(opened[0].toString(), "https://example.org/releases/1.2");
  EXPECT_EQ(App::Prefs().CFValue("SULastCheckTime").kind(), PlistValue::Kind::Date);
}

TEST_F(UpdateCheck, UpToDateIsShownOnlyWhenTheUserAsked) {
  serveAppcast(kAppcast);
  const QString feed = server->base() + "appcast.xml";
  Sparkle::SetFeedURLCallback([feed] { return feed; });
  ASSERT_TRUE(Sparkle::Init(0));
  UpdateChecker::SharedUpdater()->setCurrentVersion("1.2");
  EXPECT_EQ(check(false), UpdateChecker::Outcome::NotFound);
  EXPECT_TRUE(alerts.isEmpty());
  EXPECT_EQ(check(true), UpdateChecker::Outcome::NotFound);
  EXPECT_EQ(alerts.size(), 1);
  EXPECT_TRUE(opened.empty());
}

TEST_F(UpdateCheck, FailuresAreReportedToTheUserWhoAskedOnly) {
  struct Case {
    const char* name;
    int status;
    QByteArray body;
  };
  const Case cases[] = {{"404", 404, kAppcast}, {"garbage", 200, "not xml at all"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    alerts.clear();
    serveAppcast(c.body, c.status);
    const QString feed = server->base() + "appcast.xml";
    Sparkle::SetFeedURLCallback([feed] { return feed; });
    ASSERT_TRUE(Sparkle::Init(0));
    EXPECT_EQ(check(false), UpdateChecker::Outcome::Failed);
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(check(true), UpdateChecker::Outcome::Failed);
    EXPECT_EQ(alerts.size(), 1);
  }
  // A feed that is neither https nor loopback is never asked.
  Sparkle::SetFeedURLCallback([] { return QString("http://updates.example.org/appcast.xml"); });
  EXPECT_EQ(check(true), UpdateChecker::Outcome::Failed);
}

TEST_F(UpdateCheck, TheBridgeIsMadeOnceAndAnswersAsItsEventsSay) {
  // Before Init nothing is there to check with.
  EXPECT_EQ(Sparkle::Current(), nullptr);
  Sparkle::SparkleCheckForUpdatesMenuItem item;
  EXPECT_EQ(item.objectName(), "HelpCheckforupdates");
  EXPECT_EQ(item.text(), "Check for Updates…");
  EXPECT_TRUE(item.isEnabled() && item.isVisible());
  EXPECT_TRUE(item.shortcut().isEmpty());
  EXPECT_FALSE(item.Action()) << "the application's handler of the same name runs too";

  // FeedURLString before any callback: empty.
  ASSERT_TRUE(Sparkle::Init(0));
  EXPECT_FALSE(App::Prefs().HasKey("SUScheduledCheckInterval"));
  Sparkle::SparkleDelegate* first = Sparkle::Current();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->IsInstalled());
  UpdateChecker::Delegate* asked = UpdateChecker::SharedUpdater()->delegate();
  ASSERT_NE(asked, nullptr);
  EXPECT_EQ(asked->feedURLString(), "");
  EXPECT_TRUE(asked->mayCheckForUpdates());
  EXPECT_EQ(asked->downloadPath(), "");
  Sparkle::SetFeedURLCallback([] { return QString("https://a/"); });
  Sparkle::SetFeedURLCallback([] { return QString("https://b/"); });
  EXPECT_EQ(asked->feedURLString(), "https://b/");

  // A second Init keeps the object; a positive interval is written first.
  EXPECT_TRUE(Sparkle::Init(3600));
  EXPECT_EQ(Sparkle::Current(), first);
  EXPECT_EQ(App::Prefs().GetInt("SUScheduledCheckInterval", 0), 3600);

  // A second bridge object: the checker has a delegate already.
  EXPECT_THROW(Sparkle::SparkleUpdater(), Exceptions::UnsupportedOperationException);
  EXPECT_EQ(UpdateChecker::SharedUpdater()->delegate(), asked);

  // Once the bridge is gone, the checker hears the defaults.
  Sparkle::Shutdown();
  EXPECT_EQ(UpdateChecker::SharedUpdater()->delegate(), nullptr);
}

TEST_F(UpdateCheck, WithoutTheFrameworkNothingIsMadeOrLookedForAgain) {
  Sparkle::SparkleUpdater::SetFrameworkPresentForTesting(false);
  EXPECT_FALSE(Sparkle::Init(0));
  ASSERT_NE(Sparkle::Current(), nullptr);
  EXPECT_FALSE(Sparkle::Current()->IsInstalled());
  Sparkle::SparkleUpdater::SetFrameworkPresentForTesting(true);
  EXPECT_FALSE(Sparkle::SparkleUpdater::Initialize()) << "looked for once per process";
  EXPECT_FALSE(Sparkle::Init(0));
  Sparkle::SparkleCheckForUpdatesMenuItem item;
  EXPECT_FALSE(item.Action());
  EXPECT_EQ(UI::OpenDialogCount(), 0);
}

}  // namespace
