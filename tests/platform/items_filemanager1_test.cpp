// Revealing items through the file manager's D-Bus interface, against a fake
// file manager on this test's private session bus (tests/support/private-bus),
// where no other file manager can be activated.
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QStringList>
#include <QThread>
#include <QtTest/QTest>
#include <cstdlib>
#include <mutex>

#include "platform/FileManager1.h"

namespace {

class FakeFileManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
 public:
  std::mutex mutex;
  QStringList shown;
  QString startupId;
 public slots:
  void ShowItems(const QStringList& uris, const QString& id) {
    std::lock_guard<std::mutex> lock(mutex);
    shown = uris;
    startupId = id;
  }
  void ShowItemProperties(const QStringList& uris, const QString&) {
    std::lock_guard<std::mutex> lock(mutex);
    shown = uris;
  }
};

// A file manager the bus is still starting: it has the request but answers
// only later (here: never while the caller waits).
class SlowFileManager : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
 public:
  std::mutex mutex;
  int calls = 0;
 public slots:
  void ShowItems(const QStringList&, const QString&) {
    setDelayedReply(true);
    std::lock_guard<std::mutex> lock(mutex);
    ++calls;
  }
};

// Serves `fileManager` as the session's file manager from a thread and a bus
// connection of its own, so that a blocking call made by the test can be
// answered meanwhile; it stops serving when it goes (before `fileManager`).
class Served {
 public:
  Served(QObject& fileManager, const QString& name) : mName(name) {
    mThread.setObjectName(name);
    fileManager.moveToThread(&mThread);
    mThread.start();
    QDBusConnection conn = QDBusConnection::connectToBus(QDBusConnection::SessionBus, name);
    mServing = conn.isConnected() &&
               conn.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fileManager,
                                   QDBusConnection::ExportAllSlots) &&
               conn.registerService(QStringLiteral("org.freedesktop.FileManager1"));
  }
  ~Served() {
    QDBusConnection(mName).unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
    QDBusConnection::disconnectFromBus(mName);
    mThread.quit();
    mThread.wait();
  }
  Served(const Served&) = delete;
  Served& operator=(const Served&) = delete;
  bool Serving() const { return mServing; }

 private:
  QString mName;
  QThread mThread;
  bool mServing = false;
};

class ItemsFileManager1 : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(std::getenv("ZV_PRIVATE_BUS_SERVICES")) << "runs under tests/support/private-bus";
  }
};

TEST_F(ItemsFileManager1, ShowItemsReachesTheFileManager) {
  EXPECT_FALSE(FileManager1::Available());
  EXPECT_FALSE(FileManager1::ShowItems({"file:///tmp/a"}));  // nobody owns the name

  FakeFileManager fake;
  const Served served(fake, QStringLiteral("zv-fake-fm"));
  ASSERT_TRUE(served.Serving());

  EXPECT_TRUE(FileManager1::Available());
  EXPECT_TRUE(FileManager1::ShowItems({"file:///tmp/a%20b", "file:///tmp/c/"}, "zv-1"));
  {
    std::lock_guard<std::mutex> lock(fake.mutex);
    EXPECT_EQ(fake.shown, (QStringList{"file:///tmp/a%20b", "file:///tmp/c/"}));
    EXPECT_EQ(fake.startupId, QStringLiteral("zv-1"));
  }
  EXPECT_FALSE(FileManager1::ShowItems({}));  // nothing to show: no call
}

// A reply slower than the wait is no refusal: the file manager has the
// request and shows the items once it is up. Reporting it as not shown made
// the caller ask again (or open the folder), which showed a second window.
TEST_F(ItemsFileManager1, AnAnswerSlowerThanTheWaitCountsAsShown) {
  SlowFileManager slow;
  const Served served(slow, QStringLiteral("zv-slow-fm"));
  ASSERT_TRUE(served.Serving());

  EXPECT_TRUE(FileManager1::ShowItems({"file:///tmp/a"}, std::string(), 100));
  auto calls = [&slow] {
    std::lock_guard<std::mutex> lock(slow.mutex);
    return slow.calls;
  };
  EXPECT_TRUE(QTest::qWaitFor([&] { return calls() > 0; }, 10000));
  EXPECT_EQ(calls(), 1);
}

}  // namespace

#include "items_filemanager1_test.moc"
