// The shell's outside connections on a private session bus: its own D-Bus
// service (claiming the name, requests from another connection), user
// notifications delivered to a fake notification service.
#include <gtest/gtest.h>

#include "zvgui/Wait.h"
#include "zvtest/Try.h"
#include "zvgui/peers/MyNotificationCenterPeer.h"

#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QMessageBox>
#include <QTest>

#include "app/DBusService.h"
#include "app/MyNotificationCenter.h"
#include "core/Tr.h"
#include "ui/AsyncDialog.h"
#include "ui/URLOpener.h"

namespace {

struct RecordingHandler : DBusService::Handler {
  std::vector<std::vector<std::string>> opened;
  std::vector<QString> byName;
  std::vector<std::vector<std::string>> inside;
  std::vector<QStringList> refused;
  int activates = 0, hotKeys = 0, quits = 0;
  void ActivateRequest() override { ++activates; }
  void OpenDocuments(const std::vector<std::string>& p) override { opened.push_back(p); }
  void HotKey() override { ++hotKeys; }
  void FindByName(const QString& t) override { byName.push_back(t); }
  void FindInside(const std::vector<std::string>& f, const QStringList& r) override {
    inside.push_back(f);
    refused.push_back(r);
  }
  void QuitRequest() override { ++quits; }
};

QDBusMessage call(const QString& iface, const QString& method, const QVariantList& args) {
  QDBusMessage m = QDBusMessage::createMethodCall(QStringLiteral("org.zelvane.Zelvane"),
                                                  QStringLiteral("/org/zelvane/Zelvane"), iface, method);
  m.setArguments(args);
  return m;
}

TEST(DBusServiceTest, TheFirstCopyOwnsTheNameAndAnswersTheContract) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  ASSERT_TRUE(bus.isConnected()) << "runs under dbus-run-session";
  RecordingHandler handler;
  DBusService service(bus, &handler);
  ASSERT_EQ(service.Register(), DBusService::Claim::Owner);

  // A second copy, on its own connection, finds the name taken.
  QDBusConnection other = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("second"));
  RecordingHandler otherHandler;
  {
    DBusService second(other, &otherHandler);
    EXPECT_EQ(second.Register(), DBusService::Claim::AnotherRuns);
  }
  // Its requests reach the first copy's handler; paths keep their raw bytes.
  const std::string odd = "/tmp/caf\xE9 1.zvn";
  const QString app = QStringLiteral("org.freedesktop.Application");
  const QString own = QStringLiteral("org.zelvane.Zelvane");
  other.asyncCall(
      call(app, QStringLiteral("Open"),
           {DBusService::UrisOf({odd, "/a b.zvn"}) << QStringLiteral("https://x.example/y"), QVariantMap()}));
  other.asyncCall(call(app, QStringLiteral("Activate"), {QVariantMap()}));
  other.asyncCall(call(own, QStringLiteral("HotKey"), {}));
  other.asyncCall(call(own, QStringLiteral("findByName"), {QStringLiteral("report")}));
  other.asyncCall(call(own, QStringLiteral("findInside"), {DBusService::UrisOf({"/srv"})}));
  // Places that are no local files (or hold a NUL) are handed on as refused.
  const QStringList refused{QStringLiteral("http://example.org/tmp"), QStringLiteral("file:///tmp%00/etc")};
  other.asyncCall(call(own, QStringLiteral("findInside"), {refused}));
  other.asyncCall(call(own, QStringLiteral("Quit"), {}));
  ZV_TRY_ASSERT_EQ(handler.quits, 1);
  ASSERT_EQ(handler.opened.size(), 1u);
  EXPECT_EQ(handler.opened[0], (std::vector<std::string>{odd, "/a b.zvn"}));
  EXPECT_EQ(handler.activates, 1);
  EXPECT_EQ(handler.hotKeys, 1);
  EXPECT_EQ(handler.byName, std::vector<QString>{QStringLiteral("report")});
  ASSERT_EQ(handler.inside.size(), 2u);
  // The two requests may be handled in either order.
  const size_t good = handler.inside[0].empty() ? 1 : 0;
  EXPECT_EQ(handler.inside[good], std::vector<std::string>{"/srv"});
  EXPECT_TRUE(handler.refused[good].isEmpty());
  EXPECT_TRUE(handler.inside[1 - good].empty());
  EXPECT_EQ(handler.refused[1 - good], refused);
  QDBusConnection::disconnectFromBus(QStringLiteral("second"));
}

// A stand-in notification service on a connection of its own.
class FakeNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  struct Note {
    QString app, summary, body;
    QStringList actions;
    QVariantMap hints;
  };
  std::vector<Note> notes;
 public Q_SLOTS:
  uint Notify(const QString& app, uint, const QString&, const QString& summary, const QString& body,
              const QStringList& actions, const QVariantMap& hints, int) {
    notes.push_back({app, summary, body, actions, hints});
    return uint(100 + notes.size());
  }
};

// A click on a notification hands its page to the desktop's opener; when
// no browser starts (here the opener fails) the user is told once.
TEST(NotificationCenterTest, APageNoBrowserCouldOpenIsSaidOnce) {
  MyNotificationCenter center(QDBusConnection::sessionBus());
  TestPeer<MyNotificationCenter>::Remember(center, 7, QUrl(QStringLiteral("https://news.example.org/n")));
  UITools::SetOpenCommandForTesting(QStringLiteral("false"));
  QStringList alerts;
  UI::SetDialogResponderForTesting([&](QDialog* d) -> std::optional<int> {
    if (auto* box = qobject_cast<QMessageBox*>(d)) alerts << box->text();
    return 1;
  });
  struct Restore {
    ~Restore() {
      UITools::SetOpenCommandForTesting(QString());
      UI::SetDialogResponderForTesting({});
    }
  } restore;
  center.actionInvoked(7, QStringLiteral("default"));
  ZV_TRY_EQ(alerts.size(), 1);
  EXPECT_EQ(alerts[0], Tr::OpenURL_Failed_Title().replace("$0", "https://news.example.org/n"));
  QTest::qWait(0);
  EXPECT_EQ(alerts.size(), 1);
}

TEST(NotificationCenterTest, AFakeServiceReceivesNotificationsAndOnlyWebAddressesOpen) {
  QDBusConnection serviceBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("notify"));
  MyNotificationCenter center(QDBusConnection::sessionBus());
  std::vector<QUrl> opened;
  TestPeer<MyNotificationCenter>::SetUrlOpener(center, [&](const QUrl& u) { opened.push_back(u); });

  // No service yet: the caller's fallback applies.
  App::UserNotification first;
  first.title = QStringLiteral("x");
  EXPECT_FALSE(center.DeliverNotification(first));

  FakeNotifications fake;
  ASSERT_TRUE(serviceBus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), &fake,
                                        QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(serviceBus.registerService(QStringLiteral("org.freedesktop.Notifications")));

  struct Case {
    QString key;
    QString url;
    bool opens;
  };
  const std::vector<Case> cases = {
      {QString(), QString(), false},  // nothing found: no user info
      {QStringLiteral("showURL"), QStringLiteral("https://news.example.org/a"), true},
      {QStringLiteral("showURL"), QStringLiteral("file:///etc/passwd"), false},
      {QStringLiteral("showURL"), QStringLiteral("javascript:alert(1)"), false},
      {QStringLiteral("showurl"), QStringLiteral("https://news.example.org/c"), false},  // key case matters
      {QStringLiteral("showURL"), QStringLiteral("http://news.example.org/b"),
       true},  // last: a stray open of the ones before shows here
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    App::UserNotification n;
    n.title = QStringLiteral("Title %1").arg(i);
    n.subtitle = QStringLiteral("sub");
    n.informativeText = QStringLiteral("info");
    if (!cases[i].key.isEmpty()) n.userInfo.insert(cases[i].key, cases[i].url);
    ASSERT_TRUE(center.DeliverNotification(n));
    ZV_TRY_ASSERT_EQ(fake.notes.size(), i + 1);
    const FakeNotifications::Note& got = fake.notes.back();
    EXPECT_EQ(got.app, QStringLiteral("Zelvane"));
    EXPECT_EQ(got.summary, n.title);
    EXPECT_EQ(got.body, QStringLiteral("sub\ninfo"));
    EXPECT_EQ(got.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("org.zelvane.Zelvane"));
    // The user clicks it.
    const uint id = uint(100 + i + 1);
    QDBusMessage clicked =
        QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                   QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("ActionInvoked"));
    clicked << id << QStringLiteral("default");
    // A click can only come once the notification is up (Notify answered).
    if (cases[i].key == QLatin1String("showURL"))
      ZV_TRY_ASSERT(TestPeer<MyNotificationCenter>::KnowsNotification(center, id));
    ASSERT_TRUE(serviceBus.send(clicked));
    if (cases[i].opens) {
      ZV_TRY_ASSERT_EQ(opened.size(), size_t(1));
      EXPECT_EQ(opened[0], QUrl(cases[i].url));
      opened.clear();
    }
  }
  // A click on one of the non-opening ones opened nothing late either.
  QCoreApplication::processEvents();
  EXPECT_TRUE(opened.empty());

  // The body is read as mark-up by the servers that know it: a server's
  // texts in it are escaped, so they show as written and make no link.
  App::UserNotification marked;
  marked.title = QStringLiteral("x<b>t</b>");
  marked.subtitle = QStringLiteral("x<b>BOLD</b><a href=\"file:///etc/passwd\">here</a>");
  marked.informativeText = QStringLiteral("a & b");
  ASSERT_TRUE(center.DeliverNotification(marked));
  ZV_TRY_ASSERT_EQ(fake.notes.size(), cases.size() + 1);
  EXPECT_EQ(
      fake.notes.back().body,
      QStringLiteral("x&lt;b&gt;BOLD&lt;/b&gt;&lt;a href=&quot;file:///etc/passwd&quot;&gt;here&lt;/a&gt;\na &amp; b"));
  EXPECT_EQ(fake.notes.back().summary, marked.title) << "the title is plain by the protocol";
  serviceBus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
  QDBusConnection::disconnectFromBus(QStringLiteral("notify"));
}

}  // namespace

#include "services_test.moc"
