// The real executable: it starts on a virtual display with its own session
// bus, shows exactly one first window, takes a document handed over by a
// second start, quits over D-Bus with status 0, and leaves no crash report
// and no "HadCrash" behind.
#include <gtest/gtest.h>

#include "zvtest/Try.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <cstdlib>

#include "core/AppServices.h"
#include "core/SmartPreferences.h"

namespace {

struct XWindow {
  QString id;
  QString name;
};

QString run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(10000)) return QString();
  return QString::fromUtf8(p.readAllStandardOutput());
}

// The application's windows that are on screen: WM_CLASS class "Zelvane",
// larger than Qt's helper windows, and viewable.
std::vector<XWindow> shownWindows() {
  static const QRegularExpression line(
      QStringLiteral(R"re(^\s*(0x[0-9a-f]+) "(.*)": \("[^"]*" "Zelvane"\)\s+(\d+)x(\d+))re"));
  std::vector<XWindow> out;
  for (const QString& l :
       run(QStringLiteral("xwininfo"), {QStringLiteral("-root"), QStringLiteral("-tree")}).split(QLatin1Char('\n'))) {
    const QRegularExpressionMatch m = line.match(l);
    if (!m.hasMatch() || m.captured(3).toInt() < 50 || m.captured(4).toInt() < 50) continue;
    if (!run(QStringLiteral("xwininfo"), {QStringLiteral("-id"), m.captured(1)})
             .contains(QLatin1String("Map State: IsViewable")))
      continue;
    out.push_back({m.captured(1), m.captured(2)});
  }
  return out;
}

bool hasWindowNamed(const QString& name) {
  for (const XWindow& w : shownWindows())
    if (w.name == name) return true;
  return false;
}

TEST(LaunchTest, StartsTakesADocumentFromASecondStartAndQuitsCleanly) {
  if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs xvfb-run";
  if (QStandardPaths::findExecutable(QStringLiteral("xwininfo")).isEmpty()) GTEST_SKIP() << "needs xwininfo";
  QDBusConnection bus = QDBusConnection::sessionBus();
  ASSERT_TRUE(bus.isConnected());

  // The real display, not the offscreen platform the test itself runs on.
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  QProcess app;
  app.setProcessEnvironment(env);
  app.setProgram(QStringLiteral(ZV_ZELVANE_EXE));
  // Whatever fails below, the application does not outlive the test.
  struct Stop {
    QProcess& p;
    ~Stop() {
      if (p.state() != QProcess::NotRunning) {
        p.kill();
        p.waitForFinished(10000);
      }
    }
  } stop{app};
  app.setProcessChannelMode(QProcess::ForwardedChannels);
  app.start();
  ASSERT_TRUE(app.waitForStarted());
  ZV_TRY_ASSERT_TIMEOUT(bus.interface()->isServiceRegistered(QStringLiteral("org.zelvane.Zelvane")), 60000);
  ZV_TRY_ASSERT_TIMEOUT((shownWindows().size()) == (size_t(1)), 60000);

  // A second start hands its document to the first and ends at once.
  const QString doc = QDir::home().filePath(QStringLiteral("Handed over.zvn"));
  QFile::remove(doc);
  ASSERT_TRUE(QFile::copy(QStringLiteral(ZV_SOURCE_DIR "/examples/reports-in-tmp.zvn"), doc));
  QProcess second;
  second.setProcessEnvironment(env);
  second.setProcessChannelMode(QProcess::ForwardedChannels);
  second.start(QStringLiteral(ZV_ZELVANE_EXE), {doc});
  ASSERT_TRUE(second.waitForFinished(60000));
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  ZV_TRY_ASSERT_TIMEOUT(hasWindowNamed(QStringLiteral("Handed over")), 60000);

  const QDBusMessage reply = bus.call(
      QDBusMessage::createMethodCall(QStringLiteral("org.zelvane.Zelvane"), QStringLiteral("/org/zelvane/Zelvane"),
                                     QStringLiteral("org.zelvane.Zelvane"), QStringLiteral("Quit")));
  EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  ASSERT_TRUE(app.waitForFinished(60000));
  EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(app.exitCode(), 0);

  const QDir desktop(QString::fromStdString(App::DesktopFolder()));
  EXPECT_TRUE(desktop.entryList({QStringLiteral("Crash Report*")}, QDir::Files).isEmpty());
  SmartPreferences written(SmartPreferences::FilePath{App::ConfigFolder() + "/org.zelvane.Zelvane.plist"});
  EXPECT_FALSE(written.HasKey("HadCrash"));
  EXPECT_TRUE(written.GetBool("CanRoot", false));  // the start-up ran through
  QFile::remove(doc);
}

}  // namespace
