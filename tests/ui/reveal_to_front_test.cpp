// The file manager's window coming to the front: the time of the user's last
// key or mouse input kept, the startup notification id made from it, and
// that id reaching the file manager with a reveal or properties request
// (a fake file manager on this test's private session bus); and a launch
// announced for a request the file manager did not take being ended.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QObject>
#include <QRegularExpression>
#include <QThread>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unistd.h>

#include "fs/FolderItem.h"
#include "platform/StartupNotification.h"
#include "ui/FinderAppleEvents.h"
#include "ui/OffLoop.h"
#include "ui/UserInputTime.h"
#include "zvtest/Environment.h"
#include "zvtest/TempTree.h"

namespace {

std::unique_ptr<QInputEvent> keyAt(QEvent::Type type, quint64 time) {
  auto e = std::make_unique<QKeyEvent>(type, Qt::Key_R, Qt::ControlModifier);
  e->setTimestamp(time);
  return e;
}

std::unique_ptr<QInputEvent> mouseAt(QEvent::Type type, quint64 time) {
  auto e =
      std::make_unique<QMouseEvent>(type, QPointF(3, 4), QPointF(3, 4), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
  e->setTimestamp(time);
  return e;
}

std::unique_ptr<QInputEvent> wheelAt(quint64 time) {
  auto e = std::make_unique<QWheelEvent>(QPointF(3, 4), QPointF(3, 4), QPoint(), QPoint(0, 120), Qt::NoButton,
                                         Qt::NoModifier, Qt::NoScrollPhase, false);
  e->setTimestamp(time);
  return e;
}

TEST(UserInputTime, KeepsTheTimeOfKeyAndMousePressesAndReleasesOnly) {
  struct Case {
    const char* name;
    std::function<std::unique_ptr<QInputEvent>()> event;
    bool kept;
  };
  const std::uint32_t before = 5000;
  UserInputTime::Note(*keyAt(QEvent::KeyPress, before));
  ASSERT_EQ(UserInputTime::Last(), before);
  const std::vector<Case> cases = {
      {"key press", [] { return keyAt(QEvent::KeyPress, 5001); }, true},
      {"key release", [] { return keyAt(QEvent::KeyRelease, 5002); }, true},
      {"mouse press", [] { return mouseAt(QEvent::MouseButtonPress, 5003); }, true},
      {"mouse release", [] { return mouseAt(QEvent::MouseButtonRelease, 5004); }, true},
      {"double click", [] { return mouseAt(QEvent::MouseButtonDblClick, 5005); }, true},
      // A shortcut acts on the query sent ahead of its key press.
      {"shortcut override", [] { return keyAt(QEvent::ShortcutOverride, 5006); }, true},
      // Moving the pointer over a window or turning the wheel asks nothing.
      {"mouse move", [] { return mouseAt(QEvent::MouseMove, 9001); }, false},
      {"wheel", [] { return wheelAt(9002); }, false},
      // Posted by the program itself: no time, no proof of input.
      {"key without time", [] { return keyAt(QEvent::KeyPress, 0); }, false},
      {"click without time", [] { return mouseAt(QEvent::MouseButtonPress, 0); }, false},
  };
  std::uint32_t expected = before;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::unique_ptr<QInputEvent> event = c.event();
    UserInputTime::Note(*event);
    if (c.kept) expected = static_cast<std::uint32_t>(event->timestamp());
    EXPECT_EQ(UserInputTime::Last(), expected);
  }
}

TEST(UserInputTime, StartupIdCarriesTheTimeAfterTimeAndIsUniquePerRequest) {
  const QRegularExpression form(QStringLiteral("^zelvane-%1-([0-9]+)_TIME([0-9]+)$").arg(::getpid()));
  struct Case {
    std::uint32_t time;
    const char* timeText;
  };
  const Case cases[] = {{1, "1"}, {123456, "123456"}, {4294967295u, "4294967295"}};
  std::set<std::string> ids;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.timeText);
    for (int i = 0; i < 2; ++i) {
      const std::string id = UserInputTime::StartupId(c.time);
      const QRegularExpressionMatch m = form.match(QString::fromStdString(id));
      ASSERT_TRUE(m.hasMatch()) << id;
      EXPECT_EQ(m.captured(2).toStdString(), c.timeText);
      EXPECT_TRUE(ids.insert(id).second) << "id made twice: " << id;
    }
  }
  // No input known: no id rather than one with a made-up time.
  EXPECT_EQ(UserInputTime::StartupId(0), "");

  UserInputTime::Note(*keyAt(QEvent::KeyRelease, 777));
  EXPECT_TRUE(QString::fromStdString(UserInputTime::StartupIdForLastInput()).endsWith(QStringLiteral("_TIME777")));
}

// Off X (here: offscreen) an input event's time is not the X server's:
// nothing is watched and events sent through the application keep nothing.
TEST(UserInputTime, WatchesOnlyOnX) {
  ASSERT_NE(QCoreApplication::instance(), nullptr);
  UserInputTime::Watch();
  const std::uint32_t before = UserInputTime::Last();
  QObject target;
  QCoreApplication::sendEvent(&target, keyAt(QEvent::KeyPress, before + 11).get());
  EXPECT_EQ(UserInputTime::Last(), before);
}

class FakeFileManager : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
 public:
  struct Call {
    QString method;
    QStringList uris;
    QString startupId;
  };
  std::mutex mutex;
  std::vector<Call> calls;
  bool refuse = false;  ///< answer every call with an error
 public slots:
  void ShowItems(const QStringList& uris, const QString& id) { note("ShowItems", uris, id); }
  void ShowItemProperties(const QStringList& uris, const QString& id) { note("ShowItemProperties", uris, id); }

 private:
  void note(const char* method, const QStringList& uris, const QString& id) {
    std::lock_guard<std::mutex> lock(mutex);
    calls.push_back({QString::fromLatin1(method), uris, id});
    if (refuse) sendErrorReply(QDBusError::Failed, QStringLiteral("refused"));
  }
};

// Serves the fake from a thread and a bus connection of its own, so that the
// blocking call made by the test is answered meanwhile.
class RevealToFront : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::getenv("ZV_PRIVATE_BUS_SERVICES")) << "runs under tests/support/private-bus";
    // The launch is announced on X too: never on a display that runs the tests.
    if (const char* display = std::getenv("DISPLAY")) mDisplay = display;
    ::unsetenv("DISPLAY");
    mThread.setObjectName(QStringLiteral("zv-fake-fm"));
    mFake.moveToThread(&mThread);
    mThread.start();
    QDBusConnection conn = QDBusConnection::connectToBus(QDBusConnection::SessionBus, kConn);
    ASSERT_TRUE(conn.isConnected());
    ASSERT_TRUE(
        conn.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &mFake, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(conn.registerService(QStringLiteral("org.freedesktop.FileManager1")));
  }
  void TearDown() override {
    QDBusConnection(kConn).unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    QDBusConnection::disconnectFromBus(kConn);
    mThread.quit();
    mThread.wait();
    if (mDisplay) ::setenv("DISPLAY", mDisplay->c_str(), 1);
  }
  void refuse(bool refuse) {
    std::lock_guard<std::mutex> lock(mFake.mutex);
    mFake.refuse = refuse;
  }
  std::vector<FakeFileManager::Call> takeCalls() {
    std::lock_guard<std::mutex> lock(mFake.mutex);
    return std::exchange(mFake.calls, {});
  }

  const QString kConn = QStringLiteral("zv-fake-fm");
  QThread mThread;
  FakeFileManager mFake;
  zvtest::TempTree mTree;
  std::optional<std::string> mDisplay;
};

// Ctrl+R in the results window, Show Info and the volumes list reach the
// file manager through these calls: with `activate` the request carries the
// time of the key or click that asked for it, so that the window manager
// lets the file manager's window come to the front.
TEST_F(RevealToFront, TheRequestCarriesTheTimeOfTheUsersInput) {
  mTree.text("a.txt", "a").text("b c.txt", "b");
  const FolderItem a(mTree.path("a.txt"));
  const FolderItem b(mTree.path("b c.txt"));
  struct Case {
    const char* name;
    std::function<void()> request;
    const char* method;
    int items;
    bool activate;
  };
  const std::vector<Case> cases = {
      {"reveal one", [&] { FinderAppleEvents::RevealItemInFinder(a, true); }, "ShowItems", 1, true},
      {"reveal several",
       [&] {
         FinderAppleEvents::RevealItemsInFinder({a, b}, true);
       },
       "ShowItems", 2, true},
      {"show info", [&] { FinderAppleEvents::ShowInfoOfItemInFinder(a, true); }, "ShowItemProperties", 1, true},
      {"reveal, not to the front", [&] { FinderAppleEvents::RevealItemInFinder(a, false); }, "ShowItems", 1, false},
      {"show info, not to the front", [&] { FinderAppleEvents::ShowInfoOfItemInFinder(a, false); },
       "ShowItemProperties", 1, false},
  };
  std::uint32_t time = 424242;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++time;
    UserInputTime::Note(*keyAt(QEvent::KeyPress, time));
    c.request();
    // The file manager is asked from a pool thread.
    UI::WaitForOffLoopWork();
    const std::vector<FakeFileManager::Call> calls = takeCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].method, QLatin1String(c.method));
    EXPECT_EQ(calls[0].uris.size(), c.items);
    if (c.activate)
      EXPECT_TRUE(calls[0].startupId.endsWith(QStringLiteral("_TIME%1").arg(time))) << calls[0].startupId.toStdString();
    else
      EXPECT_EQ(calls[0].startupId, QString());
  }
}

// The file manager's window ends the launch announced with its id when it
// is up. When no file manager took the request (none answers, it refused,
// the item is gone) nobody else would: the launch is ended with the same id,
// rather than leaving the desktop's busy cursor to its timeout.
TEST_F(RevealToFront, ALaunchTheFileManagerDidNotTakeIsEnded) {
  mTree.text("a.txt", "a").text("b.txt", "b").dir("xdg/config").dir("xdg/data");
  const FolderItem a(mTree.path("a.txt"));
  const FolderItem b(mTree.path("b.txt"));
  const FolderItem gone(mTree.path("gone.txt"));
  // No desktop entries: the fallback that opens the enclosing folder starts
  // nothing.
  const zvtest::SavedEnvironment noApplications({{"XDG_CONFIG_HOME", mTree.path("xdg/config")},
                                                 {"XDG_CONFIG_DIRS", mTree.path("xdg/config")},
                                                 {"XDG_DATA_HOME", mTree.path("xdg/data")},
                                                 {"XDG_DATA_DIRS", mTree.path("xdg/data")}});
  std::mutex sentMutex;
  std::vector<std::string> sent;
  StartupNotification::SetSenderForTesting([&](const std::string& message) {
    std::lock_guard<std::mutex> lock(sentMutex);
    sent.push_back(message);
    return true;
  });
  // What nothing showed (no file manager took it, no folder opened in its
  // stead) is said to the caller, whether or not a launch was announced.
  using NotShown = FinderAppleEvents::NotShown;
  struct Case {
    const char* name;
    std::function<void(NotShown)> request;
    bool refuse;
    bool activate;
    bool ended;
    bool notShown;
  };
  const std::vector<Case> cases = {
      {"reveal, shown", [&](NotShown n) { FinderAppleEvents::RevealItemInFinder(a, true, n); }, false, true, false,
       false},
      {"reveal, refused", [&](NotShown n) { FinderAppleEvents::RevealItemInFinder(a, true, n); }, true, true, true,
       true},
      {"reveal several, shown",
       [&](NotShown n) {
         FinderAppleEvents::RevealItemsInFinder({a, b}, true, n);
       },
       false, true, false, false},
      {"reveal several, refused",
       [&](NotShown n) {
         FinderAppleEvents::RevealItemsInFinder({a, b}, true, n);
       },
       true, true, true, true},
      {"show info, shown", [&](NotShown n) { FinderAppleEvents::ShowInfoOfItemInFinder(a, true, n); }, false, true,
       false, false},
      {"show info, refused", [&](NotShown n) { FinderAppleEvents::ShowInfoOfItemInFinder(a, true, n); }, true, true,
       true, true},
      {"show info of a gone item", [&](NotShown n) { FinderAppleEvents::ShowInfoOfItemInFinder(gone, true, n); }, false,
       true, true, true},
      // Without an id nothing was announced, so nothing is ended.
      {"reveal, refused, not to the front", [&](NotShown n) { FinderAppleEvents::RevealItemInFinder(a, false, n); },
       true, false, false, true},
      {"show info, refused, not to the front",
       [&](NotShown n) { FinderAppleEvents::ShowInfoOfItemInFinder(a, false, n); }, true, false, false, true},
  };
  std::uint32_t time = 515151;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ++time;
    UserInputTime::Note(*keyAt(QEvent::KeyPress, time));
    refuse(c.refuse);
    int notShown = 0;
    c.request([&notShown] { ++notShown; });
    UI::WaitForOffLoopWork();
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(notShown, c.notShown ? 1 : 0);
    takeCalls();
    std::vector<std::string> messages;
    {
      std::lock_guard<std::mutex> lock(sentMutex);
      messages = std::exchange(sent, {});
    }
    if (!c.activate) {
      EXPECT_TRUE(messages.empty());
      continue;
    }
    ASSERT_FALSE(messages.empty());
    const std::string id = messages[0].substr(messages[0].find("ID=\"") + 4);
    EXPECT_TRUE(messages[0].starts_with("new: ID=\"zelvane-")) << messages[0];
    EXPECT_NE(messages[0].find("_TIME" + std::to_string(time) + "\""), std::string::npos) << messages[0];
    if (c.ended) {
      ASSERT_EQ(messages.size(), 2u);
      EXPECT_EQ(messages[1], "remove: ID=\"" + id.substr(0, id.find('"')) + "\"");
    } else {
      EXPECT_EQ(messages.size(), 1u);
    }
  }
  refuse(false);
  StartupNotification::SetSenderForTesting(nullptr);
}

}  // namespace

#include "reveal_to_front_test.moc"
