// The news and configuration check against a local server: when it runs,
// what it sends, and what each member of a reply does.
#include <QDialog>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalSpy>
#include <QUrlQuery>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "zvgui/Wait.h"

#include "LocalHttpServer.h"
#include "core/AppServices.h"
#include "core/Config.h"
#include "core/Tr.h"
#include "core/SmartPreferences.h"
#include "online/ConfigOnlineChecker.h"
#include "online/UpdateChecker.h"
#include "ui/AppShell.h"
#include "ui/AsyncDialog.h"
#include "ui/URLOpener.h"
#include "zv/Version.h"

using zvonline::HttpRequest;
using zvonline::HttpResponse;
using zvonline::LocalHttpServer;

namespace {

// Runs the news check of ConfigOnlineChecker from the schedule decision through the request to the
// effects of the reply. Tests either point the NewsBaseURL preference at a loopback server and
// start a check, or pass a reply body straight to handleReply(), and then look at stored
// preferences, recorded requests, delivered notifications and opened pages. The preference store,
// the shared checker and the dialog and page hooks are global, so the fixture clears them around a
// test. Replies, time-outs and dialog answers arrive through the event loop, which is why many
// results are waited for instead of read at once.
class FakeCenter : public App::NotificationCenter {
 public:
  bool DeliverNotification(const App::UserNotification& note) override {
    notes.push_back(note);
    return true;
  }
  std::vector<App::UserNotification> notes;
};

// The hooks set in SetUp() capture this fixture and record into its members, so TearDown() has to
// take them away before the fixture is destroyed. The server is a member too and therefore still
// exists while the checker is reset.
class NewsCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    SmartPreferences& p = App::Prefs();
    // The store outlives a single test, so a value left by one test, such as a stored last check
    // day, would change what the next one sees.
    for (const char* k : {"PhoneHome", "NewsCheckFreq", "NewsCheckLast", "NewsCheckState", "NewsCheckCount", "A", "B",
                          "Answer", "NewsBaseURL", "SUFeedURL", "SUFeedURLOverride", "Greeting", "Other"})
      p.Remove(k);
    App::Shell().userNotificationCenter = [this]() -> App::NotificationCenter& { return center; };
    // Pages are recorded instead of opened, so no browser starts and a test can count them.
    ConfigOnlineChecker::SetURLOpenerForTesting([this](const QUrl& u) { opened.push_back(u); });
  }
  void TearDown() override {
    ConfigOnlineChecker::ResetForTesting();
    App::Shell().userNotificationCenter = nullptr;
    UI::SetDialogResponderForTesting({});
  }

  // A server answering every request with `reply` (GET) or `postReply` (POST).
  void serve(QByteArray reply, QByteArray postReply = "{}", int status = 200) {
    // The lambda copies its three values because it is called long after serve() has returned.
    // Calling serve() again makes the new server before the old one goes, so the port changes and
    // the address must be stored again.
    server = std::make_unique<LocalHttpServer>([=](const HttpRequest& r) -> std::optional<HttpResponse> {
      return HttpResponse{status, r.method == "POST" ? postReply : reply};
    });
    App::Prefs().SetValue("NewsBaseURL", (server->base() + "Zelvane/").toStdString());
  }

  // Runs one check and waits for every request it makes to end.
  void checkAndWait(int requests = 1) {
    // An ASSERT in here ends only this helper, not the test that called it.
    ConfigOnlineChecker::CheckNow();
    ASSERT_NE(ConfigOnlineChecker::Shared(), nullptr);
    // The server counts a request before it answers it, so the count alone does not show that the
    // reply was handled; the wait for requestOpen() covers that.
    ZV_TRY_EQ(server->requests().size(), requests);
    ZV_TRY_VERIFY(!ConfigOnlineChecker::Shared()->requestOpen());
  }

  // Hands a reply body to the checker as the answer to the GET.
  void handle(const QByteArray& body) {
    // Makes the checker without a request: this base address is refused.
    App::Prefs().SetValue("NewsBaseURL", std::string("http://refused.invalid/Zelvane/"));
    // A refused address still leaves a shared checker behind, which a negative NewsCheckState does
    // not; the next lines need that object.
    ConfigOnlineChecker::CheckNow();
    ASSERT_FALSE(ConfigOnlineChecker::Shared()->requestOpen());
    // The call is direct, so whatever the reply does without a dialog can be checked as soon as
    // handle() returns. What follows a dialog still needs a wait.
    ConfigOnlineChecker::Shared()->handleReply("http://127.0.0.1/Zelvane/news.php?v=1", body);
  }

  FakeCenter center;
  std::vector<QUrl> opened;
  std::unique_ptr<LocalHttpServer> server;
};

TEST_F(NewsCheck, TheScheduleFollowsTheDayNumbers) {
  serve("{}");
  // A fixed moment keeps the cases independent of the day on which the test runs.
  const QDateTime now(QDate(2026, 12, 13), QTime(10, 0));
  const int64_t today = ConfigOnlineChecker::DayNumber(now);
  EXPECT_EQ(ConfigOnlineChecker::DayNumber(QDateTime(QDate(2000, 1, 1), QTime(0, 0))), 35064);
  // An empty optional leaves the preference unset, so the checker's own default applies; that is a
  // different case from a stored 0 or false.
  struct Case {
    const char* name;
    std::optional<bool> phoneHome;
    std::optional<int64_t> freq;
    std::optional<int64_t> last;
    bool due;
  };
  // A check is due only when more days than the frequency have passed. With frequency 5, a last
  // check at today - 5 gives 5 > 5, not due, and today - 6 gives 6 > 5, due.
  const Case cases[] = {
      {"fresh installation", {}, {}, {}, true},
      {"PhoneHome off", false, {}, {}, false},
      {"frequency 0", {}, 0, {}, false},
      {"negative frequency", {}, -3, {}, false},
      {"exactly the frequency back", {}, 5, today - 5, false},
      {"one day more", {}, 5, today - 6, true},
      {"checked today", {}, 5, today, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmartPreferences& p = App::Prefs();
    // Cases without a value must not inherit the one written by the case before.
    p.Remove("PhoneHome");
    p.Remove("NewsCheckFreq");
    p.Remove("NewsCheckLast");
    if (c.phoneHome) p.SetValue("PhoneHome", *c.phoneHome);
    if (c.freq) p.SetValue("NewsCheckFreq", *c.freq);
    if (c.last) p.SetValue("NewsCheckLast", *c.last);
    const int64_t lastBefore = p.GetInt("NewsCheckLast", 0);
    EXPECT_EQ(ConfigOnlineChecker::CheckIfDue(now), c.due);
    // A due check stores today's number at once, without waiting for a reply. Otherwise the old
    // value stays: today - 5 remains today - 5, and a missing key reads 0 both before and after.
    EXPECT_EQ(p.GetInt("NewsCheckLast", 0), c.due ? today : lastBefore);
  }
  // Two activations on one day: only the first checks.
  App::Prefs().Remove("NewsCheckLast");
  // Frequency 5 is still stored from the last case. The first call has no last day and is due; it
  // stores today, so the call at 11:00 finds 0 days passed.
  EXPECT_TRUE(ConfigOnlineChecker::CheckIfDue(now));
  EXPECT_FALSE(ConfigOnlineChecker::CheckIfDue(now.addSecs(3600)));
}

TEST_F(NewsCheck, TheRequestCarriesItsFieldsInOrderAndCountsItself) {
  serve("{}");
  App::Prefs().SetValue("NewsCheckState", int64_t(2));
  checkAndWait();
  const HttpRequest& r = server->requests().at(0);
  EXPECT_EQ(r.method, "GET");
  // The recorded target holds only path and query, so a made-up scheme and host are put in front
  // to let QUrl parse it.
  const QUrl url("http://x" + QString::fromLatin1(r.target));
  EXPECT_EQ(url.path(), "/Zelvane/news.php");
  QStringList names;
  // queryItems() keeps the order of the address, so the joined names check the order as well as
  // the set of fields.
  for (const auto& [k, v] : QUrlQuery(url).queryItems()) names << k;
  EXPECT_EQ(names.join(","), "v,m,s,c,i,b,l,o,d");
  const QUrlQuery q(url);
  EXPECT_EQ(q.queryItemValue("v"), ZV_SHORT_VERSION);
  EXPECT_EQ(q.queryItemValue("m"), "0");
  EXPECT_EQ(q.queryItemValue("s"), "2");
  EXPECT_EQ(q.queryItemValue("c"), "0") << "the count before this request";
  EXPECT_EQ(q.queryItemValue("i").toStdString(), Config::UserID());
  EXPECT_EQ(q.queryItemValue("o"), "140000");
  EXPECT_GT(q.queryItemValue("b").toLongLong(), 40000);
  EXPECT_GE(q.queryItemValue("d").toLongLong(), 0);
  // The request carried the count 0, and the stored count is 1 afterwards, so the next request
  // would send 1.
  EXPECT_EQ(App::Prefs().GetInt("NewsCheckCount", 0), 1);
}

TEST_F(NewsCheck, ANegativeStateSendsNothing) {
  serve("{}");
  App::Prefs().SetValue("NewsCheckState", int64_t(-1));
  ConfigOnlineChecker::CheckNow();
  // The state is tested before the checker is made, so nothing is created or counted. A checker
  // left over from an earlier test would break this, hence the reset in TearDown().
  EXPECT_EQ(ConfigOnlineChecker::Shared(), nullptr);
  EXPECT_EQ(App::Prefs().GetInt("NewsCheckCount", 0), 0);
}

TEST_F(NewsCheck, QueryValuesAreEncodedAndAnAddressThatIsNotAllowedIsNeverAsked) {
  serve("{}");
  ConfigOnlineChecker::CheckNow();
  const QUrl q = ConfigOnlineChecker::Shared()->newsQuery();
  // These are the nine fields named in the test above. A raw "&" inside a value would split it and
  // change the number.
  EXPECT_EQ(QUrlQuery(q).queryItems().size(), 9);
  // The first request has to end here, or requestOpen() in the loop could still be reporting it.
  ZV_TRY_VERIFY(!ConfigOnlineChecker::Shared()->requestOpen());
  // The three bases fail for different reasons: plain http to a host that is not loopback, a
  // scheme other than http on a loopback address, and a local file.
  for (const char* base : {"http://news.example.org/Zelvane/", "ftp://127.0.0.1/", "file:///tmp/"}) {
    SCOPED_TRACE(base);
    App::Prefs().SetValue("NewsBaseURL", std::string(base));
    // The preference is read again on this call, so the existing checker notices the changed
    // address and gives an empty one for a refused base.
    EXPECT_EQ(ConfigOnlineChecker::Shared()->baseURL(), "");
    ConfigOnlineChecker::Shared()->start();
    EXPECT_FALSE(ConfigOnlineChecker::Shared()->requestOpen());
  }
}

// Each hop of a redirect passes the rule of the first request. 0.0.0.0
// reaches this machine's own loopback, so a hop there that were followed
// shows as a second request here; it is no loopback address, so it is
// refused before it is asked. (No test sends anything off this machine.)
TEST_F(NewsCheck, ARedirectIsFollowedOnlyToAnAddressTheRuleAllows) {
  struct Case {
    const char* name;
    QString host;
    bool followed;
  };
  for (const Case& c : {Case{"loopback", "127.0.0.1", true}, Case{"not loopback", "0.0.0.0", false}}) {
    SCOPED_TRACE(c.name);
    App::Prefs().Remove("A");
    QString moved;
    // The target is captured by reference because it contains the server's port, which is known
    // only once the server exists. It is filled in before the check starts.
    server = std::make_unique<LocalHttpServer>([&moved](const HttpRequest& r) -> std::optional<HttpResponse> {
      // Without this branch the moved address would redirect to itself again.
      if (r.target.startsWith("/moved")) return HttpResponse{200, R"({"set": {"A": 1}})"};
      HttpResponse redirect{302, ""};
      redirect.location = moved.toLatin1();
      return redirect;
    });
    moved = server->base().replace("127.0.0.1", c.host) + "moved";
    App::Prefs().SetValue("NewsBaseURL", (server->base() + "Zelvane/").toStdString());
    ConfigOnlineChecker::CheckNow();
    ASSERT_NE(ConfigOnlineChecker::Shared(), nullptr);
    ZV_TRY_VERIFY(!ConfigOnlineChecker::Shared()->requestOpen());
    // Gives a hop that was wrongly followed the chance to reach the server before the requests are
    // counted.
    zvgui::RunPendingEvents();
    // A followed redirect makes two requests, the original and the hop, and its body sets A to 1;
    // a refused one leaves the count at 1 and A unset.
    EXPECT_EQ(server->requests().size(), c.followed ? 2 : 1);
    EXPECT_EQ(App::Prefs().GetInt("A", 0), c.followed ? 1 : 0);
  }
  EXPECT_FALSE(Online::IsAllowedFetchURL(QUrl("http://10.255.255.1/Zelvane/news.php")));
}

TEST_F(NewsCheck, SetStoresAndRemovesAndSkipsWhatTheStoreCannotHold) {
  // B needs a value beforehand, or its absence later would not show that null removes a key.
  App::Prefs().SetValue("B", std::string("old"));
  serve(R"({"set": {"A": 1, "B": null, "C": {"x": 1}, "D": "text", "E": true, "F": 2.5}})");
  checkAndWait();
  SmartPreferences& p = App::Prefs();
  EXPECT_EQ(p.GetInt("A", 0), 1);
  EXPECT_FALSE(p.HasKey("B"));
  EXPECT_FALSE(p.HasKey("C")) << "an object is skipped";
  EXPECT_EQ(p.GetString("D", ""), "text");
  EXPECT_TRUE(p.GetBool("E", false));
  EXPECT_DOUBLE_EQ(p.GetReal("F", 0), 2.5);
  ZV_TRY_VERIFY(!p.Dirty());  // the store's writer thread saved it
  // What was written is in the file, as another process would read it.
  SmartPreferences other(SmartPreferences::FilePath{p.Path()});
  // A second store object reads the file itself. Before the store stopped being dirty, the file
  // might not have held A yet.
  EXPECT_EQ(other.GetInt("A", 0), 1);
}

TEST_F(NewsCheck, WhatTheStoreCannotHoldIsSkippedAndTheRestCarriedOut) {
  // Texts and keys with a NUL, from the network and from a dialog's answer.
  bool asked = false;
  UI::SetDialogResponderForTesting([&](QDialog*) -> std::optional<int> {
    asked = true;
    return 2;
  });
  serve(R"({"set": {"Greeting": "hel\u0000lo", "Bad\u0000Key": 3, "Other": 1},
            "showdlg": {"title": "T", "but1": "OK", "set": "Ans\u0000wer"},
            "showURL": "https://example.org/after"})");
  EXPECT_NO_FATAL_FAILURE(checkAndWait());
  SmartPreferences& p = App::Prefs();
  EXPECT_FALSE(p.HasKey("Greeting"));
  // Had the key been cut at its NUL it would have been stored as "Bad"; the check for "Ans" below
  // works the same way.
  EXPECT_FALSE(p.HasKey("Bad"));
  EXPECT_EQ(p.GetInt("Other", 0), 1);
  EXPECT_TRUE(asked);
  ZV_TRY_EQ(opened.size(), size_t(1));  // the rest of the reply ran after the answer
  EXPECT_FALSE(p.HasKey("Ans"));
  EXPECT_NO_THROW(p.Sync(true));
}

TEST_F(NewsCheck, AReplyNeverMovesTheNewsOrUpdateChannels) {
  UI::SetDialogResponderForTesting([](QDialog*) -> std::optional<int> { return 1; });
  App::Prefs().SetValue("SUFeedURL", std::string("https://updates.zelvane.org/appcast.xml"));
  // The reply tries three ways to move a channel: storing a value, removing one with null, and
  // having the dialog's answer written to the key.
  handle(R"({"set": {"NewsBaseURL": "https://evil.zelvane.org/", "SUFeedURLOverride": "https://evil.zelvane.org/a",
                     "SUFeedURL": null, "A": 1},
             "showdlg": {"title": "T", "but1": "OK", "set": "NewsBaseURL"}})");
  SmartPreferences& p = App::Prefs();
  ZV_TRY_EQ(p.GetInt("A", 0), 1);
  // The dialog must be finished before the address is checked, or the test would pass before its
  // answer could have been stored.
  ZV_TRY_VERIFY(UI::OpenDialogCount() == 0);
  EXPECT_EQ(p.GetString("NewsBaseURL", ""), "http://refused.invalid/Zelvane/") << "as it was before the reply";
  EXPECT_FALSE(p.HasKey("SUFeedURLOverride"));
  EXPECT_EQ(p.GetString("SUFeedURL", ""), "https://updates.zelvane.org/appcast.xml");
}

TEST_F(NewsCheck, GetPostsTheAskedValuesAndItsAnswerIsCarriedOutWithoutGet) {
  App::Prefs().SetValue("PhoneHome", true);
  // The server gives this same body to every POST, so obeying its "get" would make the checker
  // post again without end.
  serve(R"({"get": ["PhoneHome", "NotStored", "PhoneHome"], "getreply": 7})",
        R"({"set": {"A": 5}, "get": ["PhoneHome"]})");
  checkAndWait(2);
  const HttpRequest& post = server->requests().at(1);
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.target, "/Zelvane/news.php?reply=7");
  EXPECT_EQ(post.headers.value("content-type"), "application/json");
  const QJsonObject body = QJsonDocument::fromJson(post.body).object();
  // PhoneHome is asked for twice but sent once, so the body has two members. A name that is not
  // stored is sent as null instead of being left out.
  EXPECT_EQ(body.size(), 2);
  EXPECT_EQ(body.value("PhoneHome"), QJsonValue(true));
  EXPECT_TRUE(body.contains("NotStored") && body.value("NotStored").isNull());
  EXPECT_EQ(App::Prefs().GetInt("A", 0), 5) << "the POST's answer is handled";
  EXPECT_EQ(server->requests().size(), 2) << "a get in the POST's answer is not carried out";
}

TEST_F(NewsCheck, GetWithoutReplyCodeAndWithAnEmptyList) {
  // An empty list is still answered, with an empty object, and a missing "getreply" counts as 0.
  serve(R"({"get": []})");
  checkAndWait(2);
  EXPECT_EQ(server->requests().at(1).target, "/Zelvane/news.php?reply=0");
  EXPECT_EQ(QJsonDocument::fromJson(server->requests().at(1).body).object().size(), 0);
}

TEST_F(NewsCheck, NotFoundOrGarbageChangesNothing) {
  struct Case {
    const char* name;
    int status;
    QByteArray body;
  };
  // The 404 case carries a body that would set A, so only the status can stop it. The truncated
  // one breaks off after the value of A, so nothing may be taken from a partly read object.
  const Case cases[] = {
      {"404", 404, R"({"set": {"A": 1}})"},
      {"not JSON", 200, "<html>oops</html>"},
      {"truncated JSON", 200, R"({"set": {"A": 1)"},
      {"blank", 200, "  \n "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigOnlineChecker::ResetForTesting();
    // Installed anew after the reset, so that a page opened by one of these replies would still be
    // recorded.
    ConfigOnlineChecker::SetURLOpenerForTesting([this](const QUrl& u) { opened.push_back(u); });
    serve(c.body, "{}", c.status);
    checkAndWait();
    EXPECT_FALSE(App::Prefs().HasKey("A"));
  }
}

TEST_F(NewsCheck, ASilentServerTimesOut) {
  server = std::make_unique<LocalHttpServer>([](const HttpRequest&) { return std::optional<HttpResponse>(); });
  App::Prefs().SetValue("NewsBaseURL", (server->base() + "Zelvane/").toStdString());
  ConfigOnlineChecker::CheckNow();
  ConfigOnlineChecker* checker = ConfigOnlineChecker::Shared();
  checker->setTimeoutMs(200);
  // The first request was sent with the default time-out: send again.
  QSignalSpy finished(checker, &ConfigOnlineChecker::requestFinished);
  checker->start();
  ZV_TRY_EQ(finished.size(), 1);
  EXPECT_EQ(finished.at(0).at(1).toInt(), 0);
  EXPECT_FALSE(checker->requestOpen());
}

TEST_F(NewsCheck, RepliesThatNeverEndAreCutAtTheirLimits) {
  struct Case {
    const char* name;
    int everyMs;
    QByteArray chunk;
  };
  // A byte every 2 s is never silent long enough for a time-out of silence;
  // the fast one would grow without end.
  const Case cases[] = {{"trickle", 2000, "{"}, {"flood", 0, QByteArray(64 * 1024, ' ')}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ConfigOnlineChecker::ResetForTesting();
    server = std::make_unique<LocalHttpServer>([&](const HttpRequest&) -> std::optional<HttpResponse> {
      HttpResponse r;
      r.everyMs = c.everyMs;
      r.chunk = c.chunk;
      return r;
    });
    App::Prefs().SetValue("NewsBaseURL", (server->base() + "Zelvane/").toStdString());
    ConfigOnlineChecker::CheckNow();
    ConfigOnlineChecker* checker = ConfigOnlineChecker::Shared();
    checker->setTimeoutMs(2500);
    QSignalSpy finished(checker, &ConfigOnlineChecker::requestFinished);
    checker->start();  // again, with the short limit
    ZV_TRY_EQ(finished.size(), 1);
    // The server's header said status 200, yet a reply that was cut off is reported with 0.
    EXPECT_EQ(finished.at(0).at(1).toInt(), 0);
    EXPECT_FALSE(checker->requestOpen());
    ZV_TRY_VERIFY(server->streamClosed());
    // 64 << 20 is 64 MiB, or 1024 of the flood's 64 KiB chunks, counted over both requests made in
    // this round.
    EXPECT_LT(server->streamed(), 64 << 20);
  }
}

TEST_F(NewsCheck, TheDialogsAnswerIsStoredAndTheRestWaitsForIt) {
  QMessageBox* shown = nullptr;
  UI::SetDialogResponderForTesting([&](QDialog* d) -> std::optional<int> {
    shown = qobject_cast<QMessageBox*>(d);
    return 3;
  });
  handle(R"({"showURL": "https://example.org/news", "showdlg": {"title": "Hello", "descr": "More",
             "but1": "Yes please", "but2": "N", "but3": "Later", "set": "Answer"}})");
  // The responder runs inside handle(), but its answer takes effect only when events are
  // processed. The box is therefore looked at before the first wait.
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->text(), "Hello");
  EXPECT_EQ(shown->informativeText(), "More");
  QStringList captions;
  for (QAbstractButton* b : shown->buttons()) captions << b->text();
  // The order of the buttons depends on the platform's layout, so the captions are sorted before
  // they are compared.
  captions.sort();
  EXPECT_EQ(captions.join("|"), "Cancel|Later|Yes please") << "a one-letter cancel caption becomes Cancel";
  EXPECT_TRUE(opened.empty()) << "the page waits for the dialog";
  // The stored value is the number of the button, here 3 for "but3", and not its caption.
  ZV_TRY_EQ(App::Prefs().GetInt("Answer", 0), 3);
  ZV_TRY_EQ(opened.size(), size_t(1));
  EXPECT_EQ(opened[0].toString(), "https://example.org/news");
}

TEST_F(NewsCheck, ADialogWithoutTitleEndsTheHandlingAfterWhatCameBefore) {
  bool asked = false;
  UI::SetDialogResponderForTesting([&](QDialog*) -> std::optional<int> {
    asked = true;
    return 1;
  });
  // Values are stored before the dialog is looked at, so A is kept. The missing title then stops
  // the page and the notification, which come after it.
  handle(R"({"set": {"A": 9}, "showdlg": {"but1": "OK"}, "showURL": "https://example.org/",
             "showNotification": {"title": "T"}})");
  EXPECT_EQ(App::Prefs().GetInt("A", 0), 9);
  EXPECT_FALSE(asked);
  EXPECT_TRUE(opened.empty());
  EXPECT_TRUE(center.notes.empty());
}

TEST_F(NewsCheck, NotificationsAndPagesAndWhichPagesAreOpened) {
  handle(R"({"showNotification": {"title": "T", "subTitle": "S", "infoText": "I",
             "userInfo": {"showURL": "https://example.org/x"}}, "showURL": "file:///etc/passwd"})");
  ASSERT_EQ(center.notes.size(), size_t(1));
  EXPECT_EQ(center.notes[0].title, "T");
  EXPECT_EQ(center.notes[0].subtitle, "S");
  EXPECT_EQ(center.notes[0].informativeText, "I");
  EXPECT_EQ(center.notes[0].userInfo.value("showURL").toString(), "https://example.org/x");
  EXPECT_TRUE(opened.empty()) << "only http and https pages are opened";
  handle(R"({"showURL": "http://example.org/page"})");
  ASSERT_EQ(opened.size(), size_t(1));
}

// A page the reply asks for goes to the desktop's opener; when no browser
// starts (here the opener fails) the user is told once, naming the address.
TEST_F(NewsCheck, APageNoBrowserCouldOpenIsSaidOnce) {
  ConfigOnlineChecker::SetURLOpenerForTesting(nullptr);
  // "false" is the standard command that does nothing but exit with a failure status.
  UITools::SetOpenCommandForTesting(QStringLiteral("false"));
  // The destructor puts the command back even when a failed assertion leaves the test early.
  struct Restore {
    ~Restore() { UITools::SetOpenCommandForTesting(QString()); }
  } restore;
  QStringList alerts;
  UI::SetDialogResponderForTesting([&](QDialog* d) -> std::optional<int> {
    if (auto* box = qobject_cast<QMessageBox*>(d)) alerts << box->text();
    return 1;
  });
  handle(R"({"showURL": "https://example.org/page"})");
  ZV_TRY_EQ(alerts.size(), 1);
  EXPECT_EQ(alerts[0], Tr::OpenURL_Failed_Title().replace("$0", "https://example.org/page"));
  // One more turn of the event loop, in which a second message would appear.
  QTest::qWait(0);
  EXPECT_EQ(alerts.size(), 1);
}

}  // namespace
