// The update checker and its bridge: versions, appcasts, a check against a
// local server, and the bridge's life.
#include <QDialog>
#include <QMessageBox>
#include <QSignalSpy>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "zvgui/Wait.h"

#include "LocalHttpServer.h"
#include "core/AppServices.h"
#include "core/Clock.h"
#include "core/Exceptions.h"
#include "core/SmartPreferences.h"
#include "online/Sparkle.h"
#include "online/SparkleCheckForUpdatesMenuItem.h"
#include "core/Tr.h"
#include "online/UpdateChecker.h"
#include "ui/AsyncDialog.h"
#include "ui/URLOpener.h"

using Online::CompareVersions;
using Online::UpdateChecker;
using zvonline::HttpRequest;
using zvonline::HttpResponse;
using zvonline::LocalHttpServer;

namespace {

// Tests updates in two layers: first the plain functions that compare versions, read an appcast
// and judge addresses, then whole checks through the Sparkle bridge. In the second layer a feed
// callback names a local server, Init() makes the bridge, and the shared UpdateChecker fetches the
// feed and reports an outcome through checkFinished. Alerts and opened pages are recorded by
// hooks. The updater, its time-out, the preferences and the test clock are shared by the tests, so
// whatever one of them changes has to be put back.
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
  // Parts compare as numbers, so 1.2 is below 1.10 because 2 < 10, and 010 equals 10. A letter tag
  // sorts before the plain release. The 20-digit pair does not fit in 64 bits and differs only in
  // its last digit, so it must not be converted to an integer.
  const Case cases[] = {
      {"1.2", "1.2", 0}, {"1.2", "1.10", -1},  {"1.2", "1.2.1", -1},
      {"2", "10", -1},   {"1.0b2", "1.0", -1}, {"1.0a1", "1.0b1", -1},
      {"010", "10", 0},  {"0.1.0", "90", -1},  {"99999999999999999999", "99999999999999999998", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(CompareVersions(c.a, c.b), c.sign);
    // Swapping the arguments must flip the sign, which catches a rule that is applied to one side
    // only.
    EXPECT_EQ(CompareVersions(c.b, c.a), -c.sign);
  }
}

TEST(UpdateAppcast, TheNewestItemWinsAndDamagedFeedsAreRefused) {
  // The newest item stands between the two others, so taking the first or the last would fail. It
  // gives its versions as elements while the others use enclosure attributes, so both forms have
  // to be read for 120 to win over 90 and 110.
  const auto item = Online::NewestAppcastItem(kAppcast);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->version, "120");
  EXPECT_EQ(item->shortVersion, "1.2");
  EXPECT_EQ(item->link, "https://example.org/releases/1.2");
  // The four inputs are an empty text, a document that is not a feed, XML that breaks off, and a
  // channel without items. All of them must also give a reason.
  for (const char* bad : {"", "<html><body>hi</body></html>", "<rss><channel><item>", "<rss><channel/></rss>"}) {
    SCOPED_TRACE(bad);
    QString why;
    EXPECT_FALSE(Online::NewestAppcastItem(bad, &why));
    EXPECT_FALSE(why.isEmpty());
  }
}

TEST(UpdateAddresses, OnlyHttpsOrLoopbackHttpIsFetchedAndOnlyWebPagesOpened) {
  EXPECT_TRUE(Online::IsAllowedFetchURL(QUrl("https://updates.zelvane.org/appcast.xml")));
  // Plain http is accepted for loopback on a chosen port and, in the next line, for the IPv6 form.
  EXPECT_TRUE(Online::IsAllowedFetchURL(QUrl("http://127.0.0.1:8080/a.xml")));
  EXPECT_TRUE(Online::IsAllowedFetchURL(QUrl("http://[::1]/a.xml")));
  EXPECT_FALSE(Online::IsAllowedFetchURL(QUrl("http://example.org/appcast.xml")));
  EXPECT_FALSE(Online::IsAllowedFetchURL(QUrl("file:///etc/passwd")));
  EXPECT_FALSE(Online::IsAllowedFetchURL(QUrl("https://updates.zelvane.example.org/appcast.xml")))
      << "placeholder hosts are never asked";
  EXPECT_FALSE(Online::IsAllowedFetchURL(QUrl("https://news.invalid/")));
  // The rule for pages is wider than the one for fetching: plain http to an outside host may be
  // opened in a browser but not fetched.
  EXPECT_TRUE(Online::IsAllowedPageURL(QUrl("http://example.org/")));
  EXPECT_FALSE(Online::IsAllowedPageURL(QUrl("javascript:alert(1)")));
  EXPECT_FALSE(Online::IsAllowedPageURL(QUrl("file:///usr/bin/xterm")));
}

// The hooks capture this fixture, so TearDown() removes them. It also restores the current
// version, because the updater outlives the test and a version of 1.2 left behind would make the
// feed look up to date to the next one.
class UpdateCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    Sparkle::SparkleUpdater::ResetForTesting();
    // Set before any Init(), because the framework is looked for only once and the result is then
    // kept.
    Sparkle::SparkleUpdater::SetFrameworkPresentForTesting(true);
    UpdateChecker::SetPageOpenerForTesting([this](const QUrl& u) { opened.push_back(u); });
    UI::SetDialogResponderForTesting([this](QDialog* d) -> std::optional<int> {
      if (auto* box = qobject_cast<QMessageBox*>(d)) alerts << box->text();
      // Answering 1 accepts an offer, so a found update goes on to open its page without anyone
      // clicking.
      return 1;  // the action button
    });
    // Init() with a positive interval writes this key, and a test further down expects it to be
    // absent.
    App::Prefs().Remove("SUScheduledCheckInterval");
  }
  void TearDown() override {
    Sparkle::SparkleUpdater::ResetForTesting();
    UpdateChecker::SetPageOpenerForTesting(nullptr);
    UI::SetDialogResponderForTesting({});
    UpdateChecker::SharedUpdater()->setCurrentVersion("0.1.0");
  }
  void serveAppcast(QByteArray body, int status = 200) {
    // The server gets a new port with this call, so a feed address taken from an earlier server no
    // longer reaches it.
    server = std::make_unique<LocalHttpServer>([=](const HttpRequest&) -> std::optional<HttpResponse> {
      return HttpResponse{status, body, "application/rss+xml"};
    });
  }
  // Runs one check through the bridge and returns its outcome.
  UpdateChecker::Outcome check(bool interactive) {
    UpdateChecker* checker = UpdateChecker::SharedUpdater();
    // The spy must exist before the check starts, because some outcomes are emitted inside the
    // call itself.
    QSignalSpy done(checker, &UpdateChecker::checkFinished);
    Sparkle::SparkleUpdater::CheckForUpdates(interactive);
    // wait() only notices a new signal, so an outcome that is already there has to be tested
    // first, or five seconds would pass for nothing. NotStarted stands for no outcome in that
    // time.
    if (done.isEmpty() && !done.wait(5000)) return UpdateChecker::Outcome::NotStarted;
    // The outcome can come before its dialog is answered. Waiting until none is open makes the
    // recorded alerts and pages complete for the caller.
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
  // The argument is the check interval; 0 leaves the stored preference as it is.
  ASSERT_TRUE(Sparkle::Init(0));
  EXPECT_EQ(check(false), UpdateChecker::Outcome::Found);
  ASSERT_EQ(server->requests().size(), 1);
  EXPECT_EQ(server->requests()[0].target, "/appcast.xml");
  EXPECT_EQ(alerts.size(), 1);
  ASSERT_EQ(opened.size(), size_t(1));
  // The page opened is the item's link, not a file to download.
  EXPECT_EQ(opened[0].toString(), "https://example.org/releases/1.2");
  EXPECT_EQ(App::Prefs().CFValue("SULastCheckTime").kind(), PlistValue::Kind::Date);
}

// The release page goes to the desktop's opener; when no browser starts
// (here the opener fails) the user is told once, naming the address.
TEST_F(UpdateCheck, AReleasePageNoBrowserCouldOpenIsSaidOnce) {
  // Without the recorder the checker uses the desktop's opener, which the next line makes fail.
  UpdateChecker::SetPageOpenerForTesting(nullptr);
  UITools::SetOpenCommandForTesting(QStringLiteral("false"));
  struct Restore {
    ~Restore() { UITools::SetOpenCommandForTesting(QString()); }
  } restore;
  serveAppcast(kAppcast);
  const QString feed = server->base() + "appcast.xml";
  Sparkle::SetFeedURLCallback([feed] { return feed; });
  ASSERT_TRUE(Sparkle::Init(0));
  EXPECT_EQ(check(false), UpdateChecker::Outcome::Found);
  // The first alert is the offer and the second reports the failed opener. The second can come
  // after check() has returned, hence the wait.
  ZV_TRY_EQ(alerts.size(), 2);
  EXPECT_EQ(alerts[1], Tr::OpenURL_Failed_Title().replace("$0", "https://example.org/releases/1.2"));
  QTest::qWait(0);
  EXPECT_EQ(alerts.size(), 2);
}

TEST_F(UpdateCheck, UpToDateIsShownOnlyWhenTheUserAsked) {
  serveAppcast(kAppcast);
  const QString feed = server->base() + "appcast.xml";
  Sparkle::SetFeedURLCallback([feed] { return feed; });
  ASSERT_TRUE(Sparkle::Init(0));
  // The item's number 120 would count as newer than 1.2, so the outcome here depends on its short
  // version, 1.2, being equal.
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
  // The 404 case carries a valid feed with a newer release, so only its status can make it fail;
  // the garbage case comes with status 200.
  const Case cases[] = {{"404", 404, kAppcast}, {"garbage", 200, "not xml at all"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    alerts.clear();
    serveAppcast(c.body, c.status);
    const QString feed = server->base() + "appcast.xml";
    // Each round has a server on another port, so the callback is replaced. The repeated Init()
    // keeps the bridge that is already there.
    Sparkle::SetFeedURLCallback([feed] { return feed; });
    ASSERT_TRUE(Sparkle::Init(0));
    EXPECT_EQ(check(false), UpdateChecker::Outcome::Failed);
    EXPECT_TRUE(alerts.isEmpty());
    EXPECT_EQ(check(true), UpdateChecker::Outcome::Failed);
    EXPECT_EQ(alerts.size(), 1);
  }
  // A feed that is neither https nor loopback is never asked.
  Sparkle::SetFeedURLCallback([] { return QString("http://updates.zelvane.org/appcast.xml"); });
  EXPECT_EQ(check(true), UpdateChecker::Outcome::Failed);
}

TEST_F(UpdateCheck, AFeedThatNeverEndsIsCutAtItsTimeLimitAndTheUserIsTold) {
  // One byte every 2 s: never silent long enough for a time-out of silence.
  server = std::make_unique<LocalHttpServer>([](const HttpRequest&) -> std::optional<HttpResponse> {
    HttpResponse r;
    r.everyMs = 2000;
    r.chunk = "<";
    return r;
  });
  const QString feed = server->base() + "appcast.xml";
  Sparkle::SetFeedURLCallback([feed] { return feed; });
  ASSERT_TRUE(Sparkle::Init(0));
  // The second byte comes at 2000 ms and the limit ends the check at 2500 ms, well within the 5000
  // ms that check() waits.
  UpdateChecker::SharedUpdater()->setTimeoutMs(2500);
  EXPECT_EQ(check(true), UpdateChecker::Outcome::TimedOut);
  // The updater is shared and TearDown() does not reset the time-out, so it is put back before an
  // assertion can end the test.
  UpdateChecker::SharedUpdater()->setTimeoutMs(30000);
  ASSERT_EQ(alerts.size(), 1) << "Check for Updates answers";
  EXPECT_EQ(alerts[0], Tr::Update_Error_Title());
  ZV_TRY_VERIFY(server->streamClosed());
}

// The user asks while a scheduled check runs: the running check's outcome is
// shown to them (here it times out), once, however often they asked.
TEST_F(UpdateCheck, CheckForUpdatesDuringARunningCheckShowsThatChecksOutcome) {
  server = std::make_unique<LocalHttpServer>([](const HttpRequest&) { return std::optional<HttpResponse>(); });
  const QString feed = server->base() + "appcast.xml";
  Sparkle::SetFeedURLCallback([feed] { return feed; });
  ASSERT_TRUE(Sparkle::Init(0));
  UpdateChecker* checker = UpdateChecker::SharedUpdater();
  checker->setTimeoutMs(300);
  QSignalSpy done(checker, &UpdateChecker::checkFinished);
  Sparkle::SparkleUpdater::CheckForUpdates(false);
  // The request must have reached the server before the user asks, so that a check is certain to
  // be running.
  ZV_TRY_EQ(server->requests().size(), 1);
  Sparkle::SparkleUpdater::CheckForUpdates(true);
  Sparkle::SparkleUpdater::CheckForUpdates(true);
  // Both calls answer Busy before they return, so the two signals are there without a wait. The
  // third signal is the outcome of the running check.
  ASSERT_EQ(done.size(), 2);
  EXPECT_EQ(done.at(0).at(0).value<UpdateChecker::Outcome>(), UpdateChecker::Outcome::Busy);
  ZV_TRY_EQ(done.size(), 3);
  checker->setTimeoutMs(30000);
  EXPECT_EQ(done.at(2).at(0).value<UpdateChecker::Outcome>(), UpdateChecker::Outcome::TimedOut);
  ZV_TRY_VERIFY(UI::OpenDialogCount() == 0);
  ASSERT_EQ(alerts.size(), 1) << "the user who asked is answered";
  EXPECT_EQ(alerts[0], Tr::Update_Error_Title());
  EXPECT_EQ(server->requests().size(), 1) << "no second request";
}

// A redirect of the feed to an address the rule refuses is not followed.
TEST_F(UpdateCheck, AFeedRedirectedToAnAddressTheRuleRefusesIsNotFollowed) {
  QString moved;
  // The target is captured by reference so that the same server can redirect first to an allowed
  // address and later to a refused one.
  server = std::make_unique<LocalHttpServer>([&moved](const HttpRequest& r) -> std::optional<HttpResponse> {
    if (r.target.startsWith("/moved")) return HttpResponse{200, kAppcast, "application/rss+xml"};
    HttpResponse redirect{301, ""};
    redirect.location = moved.toLatin1();
    return redirect;
  });
  const QString feed = server->base() + "appcast.xml";
  Sparkle::SetFeedURLCallback([feed] { return feed; });
  ASSERT_TRUE(Sparkle::Init(0));
  moved = server->base() + "moved";
  EXPECT_EQ(check(false), UpdateChecker::Outcome::Found) << "a loopback hop is followed";
  ASSERT_EQ(server->requests().size(), 2);
  moved = server->base().replace("127.0.0.1", "0.0.0.0") + "moved";
  alerts.clear();
  EXPECT_EQ(check(true), UpdateChecker::Outcome::Failed);
  // The first check made two requests, the feed and its hop; the second adds only the feed, which
  // gives three.
  EXPECT_EQ(server->requests().size(), 3) << "the refused hop was never asked";
}

TEST_F(UpdateCheck, AnEndlessFeedIsDroppedAtItsSizeLimit) {
  server = std::make_unique<LocalHttpServer>([](const HttpRequest&) -> std::optional<HttpResponse> {
    HttpResponse r;
    r.everyMs = 0;
    r.chunk = QByteArray(64 * 1024, 'x');
    return r;
  });
  const QString feed = server->base() + "appcast.xml";
  Sparkle::SetFeedURLCallback([feed] { return feed; });
  ASSERT_TRUE(Sparkle::Init(0));
  // Failed, and not TimedOut, shows that the amount of data ended the check before its time limit
  // did.
  EXPECT_EQ(check(true), UpdateChecker::Outcome::Failed);
  ZV_TRY_VERIFY(server->streamClosed());
  // The client stopped reading soon after the limit (the sockets' buffers
  // hold a few MiB more).
  EXPECT_LT(server->streamed(), 64 << 20);
}

// The shipped configuration: automatic checks on, the placeholder address.
TEST_F(UpdateCheck, WithoutARealAddressScheduledChecksDoNothingAndSayNothing) {
  SmartPreferences& p = App::Prefs();
  p.SetValue("SUEnableAutomaticChecks", true);
  // Four hours are 14400 s, far beyond the 600 s looked at below, so only the check due at the
  // start falls inside them.
  p.SetValue("SUScheduledCheckInterval", int64_t(4 * 3600));
  p.Remove("SULastCheckTime");
  Sparkle::SetFeedURLCallback(
      [] { return QString("https://updates.zelvane.example.org/Zelvane/appcast-beta.xml?lang=en&beta=1"); });
  ASSERT_TRUE(Sparkle::Init(0));
  UpdateChecker* checker = UpdateChecker::SharedUpdater();
  std::vector<std::string> logged;
  // The observer writes into a local vector, so it must be removed before the test ends. Only
  // lines that mention updates are kept, since other parts may log as well.
  Exceptions::SetSystemLogObserverForTesting([&](int, const std::string& line) {
    if (QString::fromStdString(line).contains("update", Qt::CaseInsensitive)) logged.push_back(line);
  });

  // Ten minutes of the test clock, every check the schedule runs in them.
  const Clock::TimePoint start = Clock::Now();
  const QDateTime end = QDateTime::fromSecsSinceEpoch(
      std::chrono::duration_cast<std::chrono::seconds>(start.time_since_epoch()).count() + 600, Qt::UTC);
  // From here the clock stands still and moves only when the test sets it, so ten minutes pass
  // without waiting.
  Clock::SetNowForTesting(start);
  int runs = 0;
  checker->fireScheduleForTesting();  // the check due at start
  ++runs;
  // The cap ends the loop should the schedule keep naming a time that does not move forward.
  while (runs < 1000) {
    const auto when = checker->scheduledFor();
    if (!when || *when > end) break;
    // Jumps straight to the next planned check, which the following line then runs.
    Clock::SetNowForTesting(Clock::TimePoint(std::chrono::milliseconds(when->toMSecsSinceEpoch())));
    checker->fireScheduleForTesting();
    ++runs;
  }
  Clock::ClearNowForTesting();
  Exceptions::SetSystemLogObserverForTesting(nullptr);
  EXPECT_EQ(runs, 1) << "the next look is an interval later";
  // The message is evaluated only when the expectation fails, and then the vector has a first
  // line.
  EXPECT_TRUE(logged.empty()) << logged.front();
  // A check that never asked anything must not count as done, so no time is stored.
  EXPECT_FALSE(p.HasKey("SULastCheckTime"));
  EXPECT_TRUE(alerts.isEmpty());

  // The user who asks is told that update checks are not configured.
  EXPECT_EQ(check(true), UpdateChecker::Outcome::NotConfigured);
  ASSERT_EQ(alerts.size(), 1);
  EXPECT_EQ(alerts[0], Tr::Update_NotConfigured_Title());
  // SetUp() does not clear this key, so automatic checks would stay on for later tests.
  p.Remove("SUEnableAutomaticChecks");
}

TEST_F(UpdateCheck, AFailingCheckWaitsItsIntervalLongerAfterEachFailure) {
  SmartPreferences& p = App::Prefs();
  p.SetValue("SUEnableAutomaticChecks", true);
  p.SetValue("SUScheduledCheckInterval", int64_t(3600));
  // The address is built anew on each call because the server is replaced during the test. A
  // server has to exist before the first check asks for it.
  Sparkle::SetFeedURLCallback([this] { return server->base() + "appcast.xml"; });
  ASSERT_TRUE(Sparkle::Init(0));
  UpdateChecker* checker = UpdateChecker::SharedUpdater();
  // With the clock held, the time spent on the network does not add to the measured waits.
  Clock::SetNowForTesting(Clock::Now());
  // A check that succeeds ends any run of failures.
  serveAppcast(kAppcast);
  checker->setCurrentVersion("1.2");
  ASSERT_EQ(check(false), UpdateChecker::Outcome::NotFound);
  // Every check from here on gets a 404 and fails, starting from a failure count that the
  // successful check has just ended.
  serveAppcast("gone", 404);
  std::vector<qint64> waits;  // seconds from each check to the next
  for (int i = 0; i < 5; ++i) {
    // A new spy for each round, so that its first signal belongs to this round's check.
    QSignalSpy done(checker, &UpdateChecker::checkFinished);
    checker->fireScheduleForTesting();
    ASSERT_TRUE(done.wait(5000));
    ASSERT_EQ(done.at(0).at(0).value<UpdateChecker::Outcome>(), UpdateChecker::Outcome::Failed);
    EXPECT_EQ(p.CFValue("SULastCheckTime").kind(), PlistValue::Kind::Date) << "a failed check counts";
    const auto when = checker->scheduledFor();
    ASSERT_TRUE(when);
    const qint64 now = std::chrono::duration_cast<std::chrono::seconds>(Clock::Now().time_since_epoch()).count();
    waits.push_back(when->toSecsSinceEpoch() - now);
    // Moves to the planned time, so the next round runs exactly when the schedule would run it.
    Clock::SetNowForTesting(Clock::TimePoint(std::chrono::milliseconds(when->toMSecsSinceEpoch())));
  }
  Clock::ClearNowForTesting();
  // The wait doubles with each failure in a row: 3600 s times 1, 2, 4 and 8. It stays at 8 times,
  // so the fifth failure waits 28800 s again.
  const std::vector<qint64> expected = {3600, 7200, 14400, 28800, 28800};
  ASSERT_EQ(waits.size(), expected.size());
  // Two seconds of tolerance cover the rounding of both times to whole seconds.
  for (size_t i = 0; i < waits.size(); ++i) EXPECT_NEAR(double(waits[i]), double(expected[i]), 2) << i;
  p.Remove("SUEnableAutomaticChecks");
  p.Remove("SULastCheckTime");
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
  // The callback set last replaces the one before it, and the delegate asks it on this call, so no
  // new Init() is needed.
  EXPECT_EQ(asked->feedURLString(), "https://b/");

  // A second Init keeps the object; a positive interval is written first.
  EXPECT_TRUE(Sparkle::Init(3600));
  EXPECT_EQ(Sparkle::Current(), first);
  EXPECT_EQ(App::Prefs().GetInt("SUScheduledCheckInterval", 0), 3600);

  // A second bridge object: the checker has a delegate already.
  EXPECT_THROW(Sparkle::SparkleUpdater(), Exceptions::UnsupportedOperationException);
  // The failed second object must leave the first one in place as delegate.
  EXPECT_EQ(UpdateChecker::SharedUpdater()->delegate(), asked);

  // Once the bridge is gone, the checker hears the defaults.
  Sparkle::Shutdown();
  // The updater lives on after the bridge, so a delegate that was still set would point to an
  // object that is gone.
  EXPECT_EQ(UpdateChecker::SharedUpdater()->delegate(), nullptr);
}

TEST_F(UpdateCheck, WithoutTheFrameworkNothingIsMadeOrLookedForAgain) {
  Sparkle::SparkleUpdater::SetFrameworkPresentForTesting(false);
  EXPECT_FALSE(Sparkle::Init(0));
  // The bridge object exists even when Init() fails; callers have to ask IsInstalled() and cannot
  // rely on the pointer alone.
  ASSERT_NE(Sparkle::Current(), nullptr);
  EXPECT_FALSE(Sparkle::Current()->IsInstalled());
  Sparkle::SparkleUpdater::SetFrameworkPresentForTesting(true);
  // The framework is present by now, but the first failed search is remembered, so the answer
  // stays false.
  EXPECT_FALSE(Sparkle::SparkleUpdater::Initialize()) << "looked for once per process";
  EXPECT_FALSE(Sparkle::Init(0));
  Sparkle::SparkleCheckForUpdatesMenuItem item;
  EXPECT_FALSE(item.Action());
  EXPECT_EQ(UI::OpenDialogCount(), 0);
}

}  // namespace
