// The real executable: it starts on a virtual display with its own session
// bus, shows exactly one first window, takes a document handed over by a
// second start, quits over D-Bus or on SIGTERM with status 0, and leaves no
// crash report and no "HadCrash" behind.
#include <gtest/gtest.h>

#include "zvtest/Try.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>
#include <cstdlib>

#include "core/AppServices.h"
#include "core/SmartPreferences.h"
#include "zv/Version.h"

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
  // The document's search may be running or just ended when the quit comes:
  // either way every thread is ended and joined (a checker's thread-leak
  // report would change the exit status).
  struct Case {
    const char* name;
    bool bySignal;  // SIGTERM rather than the Quit method
  };
  for (const Case& c : {Case{"quit over D-Bus", false}, Case{"SIGTERM", true}}) {
    SCOPED_TRACE(c.name);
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

    if (c.bySignal) {
      app.terminate();
    } else {
      const QDBusMessage reply = bus.call(
          QDBusMessage::createMethodCall(QStringLiteral("org.zelvane.Zelvane"), QStringLiteral("/org/zelvane/Zelvane"),
                                         QStringLiteral("org.zelvane.Zelvane"), QStringLiteral("Quit")));
      EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
    }
    ASSERT_TRUE(app.waitForFinished(60000));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 0);
    // The name goes with the process: the next case's start is a first one.
    ZV_TRY_ASSERT_TIMEOUT(!bus.interface()->isServiceRegistered(QStringLiteral("org.zelvane.Zelvane")), 60000);

    const QDir desktop(QString::fromStdString(App::DesktopFolder()));
    EXPECT_TRUE(desktop.entryList({QStringLiteral("Crash Report*")}, QDir::Files).isEmpty());
    SmartPreferences written(SmartPreferences::FilePath{App::ConfigFolder() + "/org.zelvane.Zelvane.plist"});
    EXPECT_FALSE(written.HasKey("HadCrash"));
    EXPECT_TRUE(written.GetBool("CanRoot", false));  // the start-up ran through
    QFile::remove(doc);
  }
}

// Asked from a terminal, with no display at all: --help and --version answer
// and end; a plain start says in one line what is needed and what this copy
// can run instead, naming only programs that exist.
TEST(LaunchTest, HelpAndVersionAnswerWithoutADisplay) {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) env.remove(QString::fromLatin1(name));
  struct Case {
    QStringList args;
    int status;
    QString out;   // the start of standard output
    bool saysWhy;  // one line on standard error
  };
  const Case cases[] = {
      {{QStringLiteral("--version")}, 0, QStringLiteral("Zelvane " ZV_SHORT_VERSION "\n"), false},
      {{QStringLiteral("--help")}, 0, QStringLiteral("Usage: zelvane "), false},
      {{QStringLiteral("some.zvn"), QStringLiteral("--help")}, 0, QStringLiteral("Usage: zelvane "), false},
      {{}, 2, QString(), true},
      // After a Services request every argument is a folder, whatever its name.
      {{QStringLiteral("--find-inside"), QStringLiteral("--help")}, 2, QString(), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.join(' ').toStdString());
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(ZV_ZELVANE_EXE), c.args);
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), c.status);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    if (c.out.isEmpty()) {
      EXPECT_EQ(out, QString());
    } else {
      EXPECT_TRUE(out.startsWith(c.out)) << out.toStdString();
      if (c.out.startsWith(QLatin1String("Usage")))
        for (const char* option : {"--find-inside", "--find-by-name", "--help", "--version"})
          EXPECT_TRUE(out.contains(QLatin1String(option))) << option;
    }
    if (!c.saysWhy) {
      EXPECT_EQ(err, QString());
      continue;
    }
    EXPECT_EQ(err.count(QLatin1Char('\n')), 1) << err.toStdString();
    EXPECT_TRUE(err.startsWith(QLatin1String("Zelvane needs a desktop session"))) << err.toStdString();
    EXPECT_FALSE(err.contains(QLatin1String("scripts/"))) << "no script of the source tree";
    // A program it names is there to run.
    static const QRegularExpression named(QStringLiteral("(/\\S+/zvsearch)\\s"));
    const QRegularExpressionMatch m = named.match(err);
    if (m.hasMatch()) EXPECT_TRUE(QFileInfo(m.captured(1)).isExecutable()) << err.toStdString();
  }
}

}  // namespace
