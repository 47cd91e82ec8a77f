// Revealing items through the file manager's D-Bus interface, against a fake
// file manager on a private session bus (a dbus-daemon this test starts and
// stops; skipped when dbus-daemon is not installed).
#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QProcess>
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

class ItemsFileManager1 : public ::testing::Test {
 protected:
  void SetUp() override {
    mDaemon.start(QStringLiteral("dbus-daemon"),
                  {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address")});
    if (!mDaemon.waitForStarted(5000)) GTEST_SKIP() << "dbus-daemon is not available";
    ASSERT_TRUE(QTest::qWaitFor([&] { return mDaemon.canReadLine(); }, 10000));
    mAddress = mDaemon.readLine().trimmed();
    // The code under test uses the session bus: point it at ours before its first use.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", mAddress.constData(), 1);
  }
  void TearDown() override {
    if (mDaemon.state() != QProcess::NotRunning) {
      mDaemon.terminate();
      mDaemon.waitForFinished(5000);
    }
  }
  QProcess mDaemon;
  QByteArray mAddress;
};

TEST_F(ItemsFileManager1, ShowItemsReachesTheFileManager) {
  EXPECT_FALSE(FileManager1::Available());
  EXPECT_FALSE(FileManager1::ShowItems({"file:///tmp/a"}));  // nobody owns the name

  // The fake answers on its own connection and thread, so that the blocking
  // call made here can be served meanwhile.
  QThread thread;
  thread.setObjectName(QStringLiteral("zv-fake-fm"));
  FakeFileManager fake;
  fake.moveToThread(&thread);
  thread.start();
  QDBusConnection conn = QDBusConnection::connectToBus(QString::fromLatin1(mAddress), QStringLiteral("zv-fake-fm"));
  ASSERT_TRUE(conn.isConnected());
  ASSERT_TRUE(
      conn.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &fake, QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(conn.registerService(QStringLiteral("org.freedesktop.FileManager1")));

  EXPECT_TRUE(FileManager1::Available());
  EXPECT_TRUE(FileManager1::ShowItems({"file:///tmp/a%20b", "file:///tmp/c/"}, "zv-1"));
  {
    std::lock_guard<std::mutex> lock(fake.mutex);
    EXPECT_EQ(fake.shown, (QStringList{"file:///tmp/a%20b", "file:///tmp/c/"}));
    EXPECT_EQ(fake.startupId, QStringLiteral("zv-1"));
  }
  EXPECT_FALSE(FileManager1::ShowItems({}));  // nothing to show: no call

  conn.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
  QDBusConnection::disconnectFromBus(QStringLiteral("zv-fake-fm"));
  thread.quit();
  thread.wait();
}

}  // namespace

#include "items_filemanager1_test.moc"
