// A search that finds nothing, typed into a real find window and started
// with its Find button, told through the application's notification centre
// to a stand-in org.freedesktop.Notifications on this test's private session
// bus: exactly one Notify ("Zelvane", "No items found"), and the beep when no
// notification service answers.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDialog>
#include <QPushButton>
#include <QtTest/QTest>
#include <memory>
#include <optional>
#include <vector>

#include "app/MyNotificationCenter.h"
#include "core/SmartPreferences.h"
#include "results/FindResults.h"
#include "search/SaveableSearchInfo.h"
#include "ui/AppShell.h"
#include "ui/AsyncDialog.h"
#include "windows/find/FindCriteriaRows.h"
#include "windows/find/FindServices.h"
#include "windows/find/FindWin.h"
#include "zvgui/Wait.h"
#include "zvtest/TempTree.h"
#include "zvtest/Try.h"

namespace {

constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kName = "org.freedesktop.Notifications";

// The notification service, on a bus connection of its own.
class FakeNotifications : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  struct Note {
    QString app, icon, summary, body;
    QStringList actions;
    QVariantMap hints;
  };
  std::vector<Note> notes;
 public Q_SLOTS:
  uint Notify(const QString& app, uint, const QString& icon, const QString& summary, const QString& body,
              const QStringList& actions, const QVariantMap& hints, int) {
    notes.push_back({app, icon, summary, body, actions, hints});
    return uint(notes.size());
  }
  QStringList GetCapabilities() { return {QStringLiteral("body"), QStringLiteral("sound")}; }
};

class FindNotifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "runs under dbus-run-session";
    App::Prefs().RemoveAll();
    center = std::make_unique<MyNotificationCenter>(QDBusConnection::sessionBus());
    App::Shell().userNotificationCenter = [this]() -> App::NotificationCenter& { return *center; };
    FindServices::SetBeepHook([this] { ++beeps; });
    FindServices::SetOpenResultsHook(
        [this](std::shared_ptr<FindResults>, std::shared_ptr<SaveableSearchInfo>) { ++handedOver; });
    UI::SetDialogResponderForTesting([](QDialog*) -> std::optional<int> { return QDialog::Rejected; });
    tree.file("report-1.txt").file("a/report-2.txt").file("a/b/notes.md");
  }

  void TearDown() override {
    for (FindWin* w : FindWin::OpenWindows()) delete w;
    QCoreApplication::sendPostedEvents();
    App::Shell().userNotificationCenter = nullptr;
    FindServices::SetBeepHook({});
    FindServices::SetOpenResultsHook({});
    UI::SetDialogResponderForTesting({});
    center.reset();
    App::Prefs().RemoveAll();
    SaveableSearchInfo::ClearRecents();
  }

  /// Types `name` into a fresh window searching the tree and presses Find;
  /// returns once the search has ended.
  void FindInTree(const QString& name) {
    auto* w = new FindWin;
    w->DropOnWherePop({tree.root()}, false);
    QTest::keyClicks(w->rows()->objText(), name);
    w->show();
    bool ended = false;
    QObject::connect(w, &FindWin::searchEnded, [&] { ended = true; });
    ASSERT_TRUE(w->findBut()->isEnabled());
    QTest::mouseClick(w->findBut(), Qt::LeftButton);
    ZV_TRY_VERIFY(ended);
    delete w;
  }

  /// Returns once every message the centre's connection sent before now has
  /// reached the service: a bus keeps one sender's messages in order, so the
  /// answer to a later call comes after every earlier Notify was handled.
  void SyncWithService() {
    QDBusMessage ping = QDBusMessage::createMethodCall(QString::fromLatin1(kName), QString::fromLatin1(kPath),
                                                       QString::fromLatin1(kName), QStringLiteral("GetCapabilities"));
    QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(ping));
    ZV_TRY_VERIFY(watcher.isFinished());
    EXPECT_FALSE(watcher.isError()) << watcher.error().message().toStdString();
  }

  zvtest::TempTree tree;
  std::unique_ptr<MyNotificationCenter> center;
  int beeps = 0;
  int handedOver = 0;
};

TEST_F(FindNotifyTest, NothingFoundSendsOneNotificationToTheService) {
  QDBusConnection serviceBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("notify"));
  FakeNotifications fake;
  ASSERT_TRUE(serviceBus.registerObject(QString::fromLatin1(kPath), &fake, QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(serviceBus.registerService(QString::fromLatin1(kName)));

  FindInTree(QStringLiteral("zzz-matches-nothing"));
  ZV_TRY_ASSERT_EQ(fake.notes.size(), size_t(1));
  SyncWithService();
  ASSERT_EQ(fake.notes.size(), size_t(1)) << "one search, one notification";
  const FakeNotifications::Note& got = fake.notes[0];
  EXPECT_EQ(got.app, QStringLiteral("Zelvane"));
  EXPECT_EQ(got.summary, QStringLiteral("Zelvane"));
  EXPECT_EQ(got.body, QStringLiteral("No items found"));
  EXPECT_TRUE(got.actions.isEmpty()) << "nothing to open from it";
  EXPECT_EQ(got.hints.value(QStringLiteral("desktop-entry")).toString(), QStringLiteral("org.zelvane.Zelvane"));
  EXPECT_TRUE(got.hints.contains(QStringLiteral("sound-name"))) << "the nothing-found sound is on by default";
  EXPECT_EQ(beeps, 0) << "a delivered notification is not also a beep";
  EXPECT_EQ(handedOver, 0);

  // A search that finds something tells nobody.
  FindInTree(QStringLiteral("report"));
  EXPECT_EQ(handedOver, 1);
  SyncWithService();
  EXPECT_EQ(fake.notes.size(), size_t(1));
  EXPECT_EQ(beeps, 0);

  serviceBus.unregisterObject(QString::fromLatin1(kPath));
  serviceBus.unregisterService(QString::fromLatin1(kName));
  QDBusConnection::disconnectFromBus(QStringLiteral("notify"));
}

TEST_F(FindNotifyTest, NoServiceOnTheBusFallsBackToTheBeep) {
  ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(QString::fromLatin1(kName)).value());
  FindInTree(QStringLiteral("zzz-matches-nothing"));
  // Where a service can be started but fails (a notification daemon without
  // a display), the failure comes back later.
  ZV_TRY_EQ(beeps, 1);

  // With the beep turned off nothing is heard at all.
  App::Prefs().SetValue("Beep when nothing found", PlistValue(false));
  FindInTree(QStringLiteral("zzz-matches-nothing"));
  EXPECT_EQ(beeps, 1);
  EXPECT_EQ(handedOver, 0);
}

TEST_F(FindNotifyTest, AServiceThatFailsTheNotificationFallsBackToTheBeep) {
  // The name is there, but nothing answers Notify at its path.
  QDBusConnection serviceBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("broken"));
  ASSERT_TRUE(serviceBus.registerService(QString::fromLatin1(kName)));
  FindInTree(QStringLiteral("zzz-matches-nothing"));
  ZV_TRY_EQ(beeps, 1);
  zvgui::RunPendingEvents();
  EXPECT_EQ(beeps, 1) << "one beep";
  serviceBus.unregisterService(QString::fromLatin1(kName));
  QDBusConnection::disconnectFromBus(QStringLiteral("broken"));
}

}  // namespace

#include "find_notify_test.moc"
