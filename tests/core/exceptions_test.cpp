/*
 * Checks how failures are logged, described, reported on the desktop and put before the user. The
 * fixture replaces the outside world with hooks: system-log lines, crash dialogs and quit requests
 * end in its vectors or in local variables, while the log file and crash reports are really
 * written and read back. A typical test raises an assertion or exception, lets the installed
 * dialog hook answer Ignore or Quit, and then compares the collected lines, the files and the
 * "HadCrash" preference. The remaining tests check descriptions and stack traces without the
 * fixture.
 */
#include <gtest/gtest.h>

#include <QScopeGuard>

#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <sys/stat.h>
#include <syslog.h>
#include <thread>

#include "core/AppServices.h"
#include "core/Clock.h"
#include "core/Exceptions.h"
#include "core/SmartPreferences.h"
#include "core/Tr.h"
#include "zv/Version.h"
#include "zvtest/TempTree.h"

// Class names the description table must shorten (at global scope on purpose).
class Exception : public Exceptions::RuntimeException {
  using RuntimeException::RuntimeException;
};
// Ends in a lower-case "exception", which Description must cut just like the capitalised form,
// leaving "IO". The class before it consists of the suffix alone, so nothing would remain of its
// name and "Unknown exc type" is expected.
class IOexception : public Exceptions::RuntimeException {
  using RuntimeException::RuntimeException;
};

namespace {

// A file that cannot be opened gives an empty list, so callers check the number of lines before
// they index.
std::vector<std::string> readLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> out;
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::string logPath() { return App::MyAppFolder() + "/ZVN.log"; }

// Gives each test a reset handler, no log file and an empty desktop folder, and collects
// system-log lines and quit requests. The hooks capture this, so TearDown has to detach them
// before the members are destroyed.
class ExceptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Exceptions::ResetForTesting();
    App::SetCrashDialogHook(nullptr);
    App::SetQuitOrderlyHook([this](bool dontQuit) { quits.push_back(dontQuit); });
    // Some tests log from several threads, so the lock covers both vectors. LOG_ERR goes to errors
    // and every other level to debug.
    Exceptions::SetSystemLogObserverForTesting([this](int level, const std::string& m) {
      std::lock_guard lock(mutex);
      (level == LOG_ERR ? errors : debug).push_back(m);
    });
    std::filesystem::remove(logPath());
    // The folder has to exist before the loop can iterate over it, as directory_iterator throws on
    // a missing one.
    std::filesystem::create_directories(App::DesktopFolder());
    for (const auto& e : std::filesystem::directory_iterator(App::DesktopFolder())) std::filesystem::remove(e.path());
  }
  void TearDown() override {
    Exceptions::SetSystemLogObserverForTesting(nullptr);
    App::SetCrashDialogHook(nullptr);
    // SetUp does not clear the asynchronous hook, so it must be removed here. Otherwise the next
    // test would inherit one that refers to locals of a finished test.
    App::SetCrashDialogAsyncHook(nullptr);
    App::SetQuitOrderlyHook(nullptr);
  }
  // Counts everything in the desktop folder as a report, which holds because SetUp emptied it.
  // Directory order is unspecified, so a test that takes element 0 first makes sure there is
  // exactly one.
  std::vector<std::string> reports() {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(App::DesktopFolder())) out.push_back(e.path().string());
    return out;
  }
  // Searching backwards from position 0 can match only at the very start, which makes rfind a
  // prefix test.
  size_t countDebug(const std::string& prefix) {
    std::lock_guard lock(mutex);
    return size_t(
        std::count_if(debug.begin(), debug.end(), [&](const std::string& m) { return m.rfind(prefix, 0) == 0; }));
  }
  // Guards errors and debug, which the log observer may fill from any thread. Tests that read the
  // vectors directly do so after joining their workers.
  std::mutex mutex;
  std::vector<std::string> errors, debug;
  // One entry for each call of the quit hook, holding the argument it was given.
  std::vector<bool> quits;
};

TEST_F(ExceptionsTest, LogLineForm) {
  Exceptions::LogToFile("hello world");
  const auto lines = readLines(logPath());
  ASSERT_EQ(lines.size(), 1u);
  // The version is escaped because its dots would otherwise match any character.
  const QRegularExpression form(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d \\(v%1\\) hello world$")
                                    .arg(QRegularExpression::escape(QStringLiteral(ZV_SHORT_VERSION))));
  EXPECT_TRUE(form.match(QString::fromStdString(lines[0])).hasMatch()) << lines[0];
  EXPECT_EQ(debug, std::vector<std::string>{"hello world"});  // the system log had it first
}

TEST_F(ExceptionsTest, LogErrorDropsOnlyAnImmediateRepeat) {
  // Six messages leave three lines. The empty one is not written, the second "A" repeats the line
  // just before it, and the last "a" counts as a repeat of "A" because case is ignored. The "A"
  // after "B" is written again, since only the latest message is remembered.
  for (const char* m : {"", "A", "A", "B", "A", "a"}) Exceptions::LogError(m);
  const auto lines = readLines(logPath());
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[0].ends_with(") A"));
  EXPECT_TRUE(lines[1].ends_with(") B"));
  EXPECT_TRUE(lines[2].ends_with(") A"));
}

TEST_F(ExceptionsTest, LinesFromManyThreadsNeverInterleave) {
  // Eight threads with 200 lines each must give 1600 whole lines. The tail of 300 x's makes a line
  // long, and the anchored pattern below rejects one that is cut or mixed with another.
  constexpr int kThreads = 8, kLines = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kLines; ++i)
        Exceptions::LogToFile("thread " + std::to_string(t) + " line " + std::to_string(i) + " " +
                              std::string(300, 'x'));
    });
  for (auto& th : threads) th.join();
  const auto lines = readLines(logPath());
  ASSERT_EQ(lines.size(), size_t(kThreads * kLines));
  const QRegularExpression form(QStringLiteral("^[-0-9]{10} [:0-9]{8} \\(v[^)]*\\) thread \\d line \\d+ x{300}$"));
  // ASSERT stops at the first bad line, where EXPECT could print up to 1600 failures.
  for (const auto& l : lines) ASSERT_TRUE(form.match(QString::fromStdString(l)).hasMatch()) << l;
}

TEST_F(ExceptionsTest, WithoutASupportFolderTheLineIsDroppedSilently) {
  const std::string oldData = getenv("XDG_DATA_HOME");
  // A regular file is put where the data directory should be. No folder can be made below a file,
  // and unlike missing permissions this also holds for root.
  const std::string blocker = oldData + "/blocker-file";
  std::ofstream(blocker) << "x";
  setenv("XDG_DATA_HOME", blocker.c_str(), 1);
  Exceptions::ResetForTesting();
  EXPECT_NO_THROW(Exceptions::LogToFile("nowhere to go"));
  // The environment is restored before the checks, so that logPath() points to the usual place
  // again and later tests find their folder.
  setenv("XDG_DATA_HOME", oldData.c_str(), 1);
  Exceptions::ResetForTesting();
  // The system log still receives the message, since that step does not depend on the file.
  EXPECT_EQ(countDebug("nowhere to go"), 1u);
  EXPECT_FALSE(std::filesystem::exists(logPath()));
}

TEST_F(ExceptionsTest, CrashReportNameAndLines) {
  const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
  EXPECT_EQ(Exceptions::CrashReportName(when), "Crash Report for Zelvane (2026-03-04 05-06-07).txt");

  const std::string path = Exceptions::writeErrorToFile("Internal Error (exception)\nNil Object", {"f1", "f2"});
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(std::filesystem::path(path).parent_path(), std::filesystem::path(App::DesktopFolder()));
  // The sections are separated by blank lines, and the message is split at its own newline. The
  // message therefore starts at index 4 and its second line is at index 5, positions that later
  // tests rely on when they read a report.
  EXPECT_EQ(readLines(path),
            (std::vector<std::string>{Tr::Please_send_this_to_jaq().toStdString(), "", "ZVN version " ZV_BUNDLE_VERSION,
                                      "", "Internal Error (exception)", "Nil Object", "", "Stack trace:", "f1", "f2"}));
  EXPECT_EQ(countDebug("Wrote crash report to: " + path), 1u);
}

// A desktop that has no desktop folder gets one, and the report in it; where
// none can be made, nothing is written and the dialog claims no report.
TEST_F(ExceptionsTest, AMissingDesktopFolderIsMadeForTheReport) {
  const std::filesystem::path desktop(App::DesktopFolder());
  // The second half leaves a regular file in place of the folder. remove_all takes either kind, so
  // the guard gives later tests a real folder even if an assertion ends this one early.
  const auto restore = qScopeGuard([&] {
    std::filesystem::remove_all(desktop);
    std::filesystem::create_directories(desktop);
  });
  std::filesystem::remove_all(desktop);
  const std::string path = Exceptions::writeErrorToFile("x", {});
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(std::filesystem::path(path).parent_path(), desktop);
  EXPECT_TRUE(std::filesystem::is_regular_file(path));

  std::filesystem::remove_all(desktop);
  // A file with the folder's name keeps the folder from being made, so writing the report has to
  // fail.
  std::ofstream(desktop) << "in the way";
  QString explanation;
  App::SetCrashDialogHook([&](const App::CrashDialogRequest& r) {
    explanation = r.explanation;
    return App::CrashChoice::Ignore;
  });
  try {
    throw Exceptions::NilObjectException("no window");
  } catch (...) {
    Exceptions::HandleUnhandledException(std::current_exception());
  }
  EXPECT_EQ(countDebug("Failed to write crash report."), 1u);
  // With no report on disk the dialog must not point to one. It ends instead with the text that
  // names the folder which could not be used.
  EXPECT_FALSE(explanation.contains(Exceptions::textFileInfo()));
  EXPECT_TRUE(explanation.endsWith(Exceptions::textNoFileInfo(QString::fromStdString(desktop.string()))))
      << explanation.toStdString();
  EXPECT_TRUE(explanation.contains(QString::fromStdString(desktop.string())));
}

// The copy relaunched as root writes the report into its user's desktop
// folder as that user: a missing folder is made as the user's, and a
// desktop folder the user swapped for a link to one of root's folders
// receives nothing.
TEST_F(ExceptionsTest, TheRootCopyMakesTheUsersDesktopFolderAsTheUser) {
  ZV_SKIP_UNLESS_NOBODY_POSSIBLE();
  // Must be the same number as the text put into PKEXEC_UID below.
  constexpr uid_t kUser = 65534;
  zvtest::TempTree t;
  ASSERT_EQ(::chown(t.root().c_str(), kUser, kUser), 0);
  // "home" is handed to the user next, while "roots" stays root's with mode 0755, so the user may
  // look into it but not write. A report that appeared there could only have been written with
  // root's rights.
  t.dir("home").dir("roots").chmod("roots", 0755);
  ASSERT_EQ(::chown(t.path("home").c_str(), kUser, kUser), 0);
  // pkexec puts the calling user's ID into this variable. Together with the folders set next it
  // makes this process look like the relaunched copy.
  setenv("PKEXEC_UID", "65534", 1);
  App::SetInvokingUsersFolders(
      App::UsersFolders{t.path("home"), t.path("home/.config"), t.path("home/.data"), t.path("home/.cache")});
  const auto restore = qScopeGuard([] {
    unsetenv("PKEXEC_UID");
    App::SetInvokingUsersFolders(App::UsersFolders{});
  });
  ASSERT_TRUE(App::RunsAsRoot());
  ASSERT_EQ(App::DesktopFolder(), t.path("home/Desktop"));
  const std::string path = Exceptions::writeErrorToFile("x", {});
  ASSERT_FALSE(path.empty());
  struct stat st {};
  // lstat looks at the entry itself and would not follow a link, so the owner compared here is
  // that of the folder.
  ASSERT_EQ(::lstat(t.path("home/Desktop").c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kUser);
  ASSERT_EQ(::lstat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_uid, kUser);

  std::filesystem::remove_all(t.path("home/Desktop"));
  t.link("home/Desktop", t.path("roots"));
  // lchown changes the link and not the folder it points to. Plain chown would give "roots" to the
  // user, and the write would then be allowed.
  ASSERT_EQ(::lchown(t.path("home/Desktop").c_str(), kUser, kUser), 0);
  // An empty path means that no report was written.
  EXPECT_TRUE(Exceptions::writeErrorToFile("x", {}).empty());
  EXPECT_TRUE(std::filesystem::is_empty(t.path("roots")));
}

// Two functions fail with the same message, so that a test can tell whether an ignored assertion
// is recognised by its text alone or also by where it came from.
void failingCheckA() { Exceptions::Assert(false, "running stopped task"); }
void failingCheckB() { Exceptions::Assert(false, "running stopped task"); }

TEST_F(ExceptionsTest, AHoldingAssertionDoesNothing) {
  Exceptions::Assert(true, "fine");
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(reports().empty());
}

TEST_F(ExceptionsTest, AnIgnoredAssertionIsOnlyLoggedFromThenOn) {
  int asked = 0;
  App::SetCrashDialogHook([&](const App::CrashDialogRequest& r) {
    ++asked;
    EXPECT_EQ(r.message, Tr::Internal_Error_failed_a());
    // The assertion's text comes first, and a blank line separates it from what the dialog adds
    // about the report.
    EXPECT_TRUE(r.explanation.startsWith(QStringLiteral("running stopped task\n\n")));
    EXPECT_EQ(r.quitCaption, QStringLiteral("&Quit"));
    // Escape does not count as Ignore for an assertion. The dialog for an unhandled exception sets
    // this the other way, as AnUnhandledExceptionIsReportedAndHandled checks.
    EXPECT_FALSE(r.escapeChoosesIgnore);
    return App::CrashChoice::Ignore;
  });
  failingCheckA();
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("Assertion error (running stopped task). Stack trace: ", 0), 0u);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(reports().size(), 1u);
  // The default is true here, so a missing key would fail as well: Ignore must really have stored
  // false.
  EXPECT_FALSE(App::Prefs().GetBool("HadCrash", true));  // cleared by Ignore

  failingCheckA();  // same message, same function: logged only
  EXPECT_EQ(errors.size(), 2u);
  EXPECT_EQ(asked, 1);
  // Still the one report from the first failure, because the repeat writes none.
  EXPECT_EQ(countDebug("Wrote crash report"), 1u);

  failingCheckB();  // same message from elsewhere asks again
  EXPECT_EQ(asked, 2);
}

TEST_F(ExceptionsTest, QuitInTheAssertionDialogKeepsHadCrash) {
  App::SetCrashDialogHook([](const App::CrashDialogRequest&) { return App::CrashChoice::Quit; });
  failingCheckA();
  // The quit hook is called once, with its dontQuit argument false.
  EXPECT_EQ(quits, std::vector<bool>{false});
  EXPECT_TRUE(App::Prefs().GetBool("HadCrash", false));
  // A second object on the same path reads the file, so it sees what reached the disk and not what
  // App::Prefs() holds in memory.
  SmartPreferences onDisk(SmartPreferences::FilePath{App::Prefs().Path()});
  EXPECT_TRUE(onDisk.GetBool("HadCrash", false));  // synchronised before the dialog
  // App::Prefs() outlives the test, so the flag is cleared for the tests that follow.
  App::Prefs().SetValue("HadCrash", PlistValue(false));
}

TEST_F(ExceptionsTest, QuitInTheAssertionDialogOpensNoQuietWindow) {
  App::SetCrashDialogHook([](const App::CrashDialogRequest&) { return App::CrashChoice::Quit; });
  failingCheckA();
  // Drops the assertion's own line, which leaves only what the exception logs.
  errors.clear();
  try {
    throw std::runtime_error("during quit");
  } catch (...) {
    Exceptions::HandleUnhandledException(std::current_exception());
  }
  ASSERT_FALSE(errors.empty());
  // After Quit in the exception dialog the next exception would give just "exc while quit ->
  // ignored". After Quit in the assertion dialog it must be handled in full.
  EXPECT_EQ(errors[0].rfind("Internal Error (exception). std::runtime_error (during quit)", 0), 0u) << errors[0];
  App::Prefs().SetValue("HadCrash", PlistValue(false));
}

// The GUI's dialog answers later, from its completion: "HadCrash" stays set
// (and on disk) while it is open; each answer then acts once, whatever the
// hook does with the answer function afterwards.
TEST_F(ExceptionsTest, TheAsynchronousDialogAnswersLater) {
  struct Case {
    App::CrashChoice choice;
    bool hadCrashAfter;
    std::vector<bool> quitsAfter;
  };
  // Ignore clears "HadCrash" and asks for no quit. Quit leaves the flag set and asks for one, with
  // the argument false.
  for (const Case& c : {Case{App::CrashChoice::Ignore, false, {}}, Case{App::CrashChoice::Quit, true, {false}}}) {
    // Both cases run inside one test, so the quit list and the handler's state have to be cleared
    // by hand between them.
    quits.clear();
    Exceptions::ResetForTesting();
    std::function<void(App::CrashChoice)> pending;
    App::SetCrashDialogAsyncHook([&](const App::CrashDialogRequest& r, std::function<void(App::CrashChoice)> answer) {
      EXPECT_EQ(r.message, Tr::Internal_Error_exceptio());
      // The hook only stores the answer function and returns, as a window that stays open would.
      // The handler must get back to its caller without an answer.
      pending = std::move(answer);
    });
    try {
      throw std::runtime_error("async");
    } catch (...) {
      EXPECT_TRUE(Exceptions::HandleUnhandledException(std::current_exception()));
    }
    ASSERT_TRUE(pending);  // on the event loop: asked at once, answered later
    EXPECT_TRUE(App::Prefs().GetBool("HadCrash", false));
    EXPECT_TRUE(SmartPreferences(SmartPreferences::FilePath{App::Prefs().Path()}).GetBool("HadCrash", false));
    // Nothing may be decided while the question is open: the flag is set, on disk too, and no quit
    // has been asked for.
    EXPECT_TRUE(quits.empty());
    pending(c.choice);
    pending(c.choice);  // a second answer is dropped
    EXPECT_EQ(App::Prefs().GetBool("HadCrash", false), c.hadCrashAfter);
    EXPECT_EQ(quits, c.quitsAfter);
  }
  App::Prefs().SetValue("HadCrash", PlistValue(false));
}

TEST_F(ExceptionsTest, TheDialogOpensOnTheEventLoopWhenAWorkerFails) {
  std::atomic<bool> shown{false};
  QThread* shownOn = nullptr;
  App::SetCrashDialogHook([&](const App::CrashDialogRequest&) {
    shownOn = QThread::currentThread();
    shown = true;
    return App::CrashChoice::Ignore;
  });
  std::thread worker([] { Exceptions::Assert(false, "from a worker"); });
  worker.join();  // the worker went on without waiting for the user
  // The event loop has not turned since the worker failed, so the dialog can only be waiting in
  // its queue.
  EXPECT_FALSE(shown);
  // The number of turns is limited, so a dialog that never comes fails the test instead of hanging
  // it.
  for (int i = 0; i < 1000 && !shown; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shownOn, QCoreApplication::instance()->thread());
  EXPECT_FALSE(App::Prefs().GetBool("HadCrash", true));
}

TEST_F(ExceptionsTest, AWorkerFailingAgainWhileTheDialogIsPendingOnlyLogs) {
  int asked = 0;
  App::SetCrashDialogHook([&](const App::CrashDialogRequest&) {
    ++asked;
    return App::CrashChoice::Ignore;
  });
  std::thread worker([] {
    // All fifty failures share one message and one place, and the event loop does not run in
    // between. The first one writes the report and queues the dialog; the other 49 only add a line
    // to the system log.
    for (int i = 0; i < 50; ++i) Exceptions::Assert(false, "per item check");
  });
  worker.join();
  EXPECT_EQ(errors.size(), 50u);  // every failure reaches the system log
  EXPECT_EQ(reports().size(), 1u);
  // The loop sits in a lambda that is called at once, so that pumping events and checking the
  // result form a single assertion.
  ASSERT_TRUE([&] {
    for (int i = 0; i < 1000 && asked == 0; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    return asked == 1;
  }());
  // One more turn gives a second dialog, wrongly queued, the chance to open before the count is
  // checked again.
  QCoreApplication::processEvents();
  EXPECT_EQ(asked, 1);
}

TEST_F(ExceptionsTest, AnUnhandledExceptionIsReportedAndHandled) {
  App::SetCrashDialogHook([](const App::CrashDialogRequest& r) {
    EXPECT_EQ(r.message, QStringLiteral("Internal Error (exception)"));
    EXPECT_TRUE(r.explanation.startsWith(QStringLiteral("Nil Object (no window)\n\n")));
    EXPECT_TRUE(r.escapeChoosesIgnore);
    return App::CrashChoice::Ignore;
  });
  bool handled = false;
  try {
    throw Exceptions::NilObjectException("no window");
  } catch (...) {
    handled = Exceptions::HandleUnhandledException(std::current_exception());
  }
  EXPECT_TRUE(handled);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].rfind("Internal Error (exception). Nil Object (no window). ", 0), 0u);
  ASSERT_EQ(reports().size(), 1u);
  const auto lines = readLines(reports()[0]);
  // Eight lines reach as far as the "Stack trace:" heading, so the indices used below are valid.
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[4], "Internal Error (exception)");
  EXPECT_EQ(lines[5], "Nil Object (no window)");
  EXPECT_FALSE(App::Prefs().GetBool("HadCrash", true));
}

// An exception's message can be anything (a path, a reply, a file's text):
// the dialog shows its first ten lines, each cut in its middle to 300
// characters, and the crash report keeps it whole.
TEST_F(ExceptionsTest, TheDialogShowsAnExceptionsMessageBounded) {
  // The marks at both ends show where a cut was made: if "start-" and "-end" both survive, the
  // text went missing from the middle.
  const std::string longLine = "start-" + std::string(100000, 'x') + "-end";
  std::string manyLines;
  for (int i = 0; i < 1000; ++i) manyLines += "line " + std::to_string(i) + "\n";
  // Here lines is the number expected in the dialog. A thousand lines give 11: the first ten, and
  // a last one that ends in an ellipsis, U+2026.
  struct Case {
    const char* name;
    std::string message;
    QString first, last;  // the shown text's first and last lines
    qsizetype lines;
  } cases[] = {
      {"a short message", "no window", "Nil Object (no window)", "Nil Object (no window)", 1},
      {"a thousand lines", manyLines, "Nil Object (line 0", QString(QChar(0x2026)), 11},
      {"one endless line", longLine, "Nil Object (start-", "-end)", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QString shown;
    App::SetCrashDialogHook([&](const App::CrashDialogRequest& r) {
      // The dialog's text ends with a blank line and the note about the report. Cutting off that
      // tail leaves just the shown message to be measured.
      const QString tail = QStringLiteral("\n\n") + Exceptions::textFileInfo();
      EXPECT_TRUE(r.explanation.endsWith(tail));
      shown = r.explanation.chopped(tail.size());
      return App::CrashChoice::Ignore;
    });
    try {
      throw Exceptions::NilObjectException(c.message);
    } catch (...) {
      Exceptions::HandleUnhandledException(std::current_exception());
    }
    const QStringList lines = shown.split('\n');
    EXPECT_EQ(lines.size(), c.lines);
    // The limit of 300 characters plus one, which leaves room for a mark at the cut.
    for (const QString& line : lines) EXPECT_LE(line.size(), 301);
    EXPECT_TRUE(lines.front().startsWith(c.first)) << lines.front().left(80).toStdString();
    EXPECT_TRUE(lines.back().endsWith(c.last)) << lines.back().right(80).toStdString();
  }
  // The report on the desktop has the whole message.
  bool whole = false;
  // Each of the cases above may have left a report, and directory order does not tell which is
  // which, so all of them are searched for the uncut line.
  for (const std::string& r : reports())
    for (const std::string& l : readLines(r)) whole = whole || l.find(longLine) != std::string::npos;
  EXPECT_TRUE(whole);
}

TEST_F(ExceptionsTest, ExceptionsJustAfterQuitAreOnlyLogged) {
  App::SetCrashDialogHook([](const App::CrashDialogRequest&) { return App::CrashChoice::Quit; });
  // Throws and catches within one call, so that each use hands the handler a fresh exception and
  // returns its answer.
  auto raise = [] {
    try {
      throw std::runtime_error("boom");
    } catch (...) {
      return Exceptions::HandleUnhandledException(std::current_exception());
    }
  };
  EXPECT_TRUE(raise());
  EXPECT_EQ(quits.size(), 1u);
  // Cleared before each further raise, so that index 0 is the first line of the new exception.
  errors.clear();
  EXPECT_TRUE(raise());
  EXPECT_EQ(errors, std::vector<std::string>{"exc while quit -> ignored"});
  // Declared before the clock is moved, so that real time returns even if an assertion leaves the
  // test early.
  auto realTime = qScopeGuard([] { Clock::ClearSteadyForTesting(); });
  Clock::AdvanceSteadyForTesting(std::chrono::milliseconds(1100));  // the second after Quit is over
  errors.clear();
  EXPECT_TRUE(raise());
  // The notice of the reset is followed by ordinary handling with its own line, and the dialog
  // asks to quit a second time.
  ASSERT_GE(errors.size(), 2u);
  EXPECT_EQ(errors[0], "exc after quit -> reset");
  EXPECT_EQ(quits.size(), 2u);
  App::Prefs().SetValue("HadCrash", PlistValue(false));
}

TEST_F(ExceptionsTest, AFailingDialogIsLoggedAndHandlingGoesOn) {
  // The hook itself throws, as a dialog might that cannot be opened.
  App::SetCrashDialogHook(
      [](const App::CrashDialogRequest&) -> App::CrashChoice { throw std::runtime_error("no dialog today"); });
  bool handled = false;
  try {
    throw Exceptions::KeyNotFoundException();
  } catch (...) {
    handled = Exceptions::HandleUnhandledException(std::current_exception());
  }
  EXPECT_TRUE(handled);
  // The first line is the original exception and the second is the failure of the dialog. With no
  // answer to go by, the handler goes on as after Ignore and clears the flag.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[1].rfind("Exc again!. ", 0), 0u) << errors[1];
  EXPECT_FALSE(App::Prefs().GetBool("HadCrash", true));
}

TEST_F(ExceptionsTest, TerminateWritesTheReportBeforeAborting) {
  GTEST_FLAG_SET(death_test_style, "fast");  // fork only: the child keeps this test's home
  // The block runs in a forked child, so what it changes in memory is lost to this process and
  // only files can carry its results back. The empty pattern accepts whatever the child prints.
  EXPECT_DEATH(
      {
        Exceptions::InstallTerminateHandler();
        try {
          throw Exceptions::TypeMismatchException("escaped");
        } catch (...) {
          // Called inside the handler, where the exception is still current and the terminate
          // handler can find and describe it.
          std::terminate();
        }
      },
      "");
  // The report was written by the child, into the desktop folder that both processes share.
  ASSERT_EQ(reports().size(), 1u);
  const auto lines = readLines(reports()[0]);
  ASSERT_GE(lines.size(), 6u);
  EXPECT_EQ(lines[4], "Internal Error (exception)");
  EXPECT_EQ(lines[5], "Type Mismatch (escaped)");
  App::Prefs().Sync(true);  // the child set "HadCrash" on disk
  EXPECT_TRUE(App::Prefs().GetBool("HadCrash", false));
  App::Prefs().SetValue("HadCrash", PlistValue(false));
  // Writes the cleared flag out too, since the child had left it set in the file and not just in
  // its memory.
  App::Prefs().Sync(false);
}

TEST_F(ExceptionsTest, GuardHandsExceptionsOn) {
  // Guard must let nothing out. The exception goes to the same handling as an unhandled one, which
  // is why a line appears in errors.
  EXPECT_NO_THROW(Exceptions::Guard([] { throw Exceptions::OutOfBoundsException("7"); }));
  ASSERT_FALSE(errors.empty());
  EXPECT_NE(errors[0].find("Out Of Bounds (7)"), std::string::npos);
}

TEST(ExceptionsDescription, KindTable) {
  struct Row {
    const char* name;
    std::exception_ptr e;
    const char* expected;
  };
  // A class name loses its "Exception" or "exception" ending, and some standard types are named by
  // kind: std::out_of_range becomes "Out Of Bounds". A message follows in brackets, except for
  // std::bad_cast and std::bad_alloc, whose built-in text is left out. std::bad_array_new_length
  // derives from std::bad_alloc and shares its name. Other classes keep their full name.
  const Row rows[] = {
      {"absent", nullptr, "<null>"},
      {"nil object", std::make_exception_ptr(Exceptions::NilObjectException()), "Nil Object"},
      {"nil object with message", std::make_exception_ptr(Exceptions::NilObjectException("m")), "Nil Object (m)"},
      {"key not found", std::make_exception_ptr(Exceptions::KeyNotFoundException()), "Key Not Found"},
      {"illegal cast", std::make_exception_ptr(std::bad_cast()), "Illegal Cast"},
      {"out of bounds", std::make_exception_ptr(std::out_of_range("i")), "Out Of Bounds (i)"},
      {"out of memory", std::make_exception_ptr(std::bad_alloc()), "Out Of Memory"},
      {"out of memory, array size", std::make_exception_ptr(std::bad_array_new_length()), "Out Of Memory"},
      {"plain runtime", std::make_exception_ptr(Exceptions::RuntimeException()), "Runtime"},
      {"only the suffix", std::make_exception_ptr(::Exception()), "Unknown exc type"},
      {"lower-case suffix", std::make_exception_ptr(IOexception("disk")), "IO (disk)"},
      {"other class", std::make_exception_ptr(std::runtime_error("r")), "std::runtime_error (r)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(Exceptions::Description(r.e), r.expected);
  }
  // The cast picks the overload for exception pointers. Asking for a stack must do no harm when
  // there is no exception.
  EXPECT_EQ(Exceptions::Description(static_cast<const std::exception*>(nullptr), true), "<null>");
}

TEST(ExceptionsStack, TrimTable) {
  struct Row {
    const char* name;
    std::vector<std::string> in, out;
  };
  // Of the run "_x", "_y", "_z" only "_z" stays. "frame" and "FRAME" differ just in case and
  // become the later one, while two equal "f%%" remain as two "f". In the signature row each
  // o<Type> becomes a name in the bracketed list, and the rest, "b&b&b", follows it unchanged.
  // Names without percent signs pass through as they are.
  const Row rows[] = {
      {"underscore run keeps its last", {"A%%", "_x", "_y", "_z", "B%%"}, {"A", "_z", "B"}},
      {"adjacent repeats merge, the later one stays", {"frame", "FRAME"}, {"FRAME"}},
      {"recursion stays", {"f%%", "f%%"}, {"f", "f"}},
      {"last percent frame goes", {"a", "%b"}, {"a"}},
      {"empty", {}, {}},
      {"signature",
       {"SearchSpec.SetParams2%b%o<SearchSpec>o<MacFS.SearchParams>o<Date>b&b&b"},
       {"SearchSpec.SetParams2 (SearchSpec,MacFS.SearchParams,Date)b&b&b"}},
      {"no parameters", {"App.!MyAppFolder%o<FolderItem>%"}, {"App.!MyAppFolder"}},
      {"demangled names stay", {"std::vector<int>::at(unsigned long)"}, {"std::vector<int>::at(unsigned long)"}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // TrimStackTrace works in place, so it gets a copy and the row stays constant.
    std::vector<std::string> f = r.in;
    Exceptions::TrimStackTrace(f);
    EXPECT_EQ(f, r.out);
  }
}

}  // namespace

// Outside the anonymous namespace: only functions with external linkage have
// names in the executable's exported symbols. The exception is made one call
// below the recursion, so the throwing frame (named, or an unnamed cold part
// of it, as the optimiser chooses) is never a frame of recurse itself.
[[gnu::noinline]] void throwDeep() { throw Exceptions::RuntimeException("deep"); }

// Calls itself until n is 0, then throws one level further down: recurse(12) leaves thirteen
// frames of its own, more than the five a description shows. It must not be inlined, or those
// frames would be missing from the trace.
[[gnu::noinline]] void recurse(int n) {
  if (n > 0)
    recurse(n - 1);
  else
    throwDeep();
  asm volatile("");  // not a tail call: keep the frames
}

TEST(ExceptionsDescription, WithStackAtMostFiveFrames) {
  try {
    recurse(12);
  } catch (const Exceptions::RuntimeException& e) {
    const std::string d = Exceptions::Description(&e, true);
    // Takes the trimmed trace of the same exception, so the expected text follows from the real
    // frames and not from names that depend on the build.
    std::vector<std::string> trimmed = Exceptions::StackTrace(true, &e);
    ASSERT_GT(trimmed.size(), 5u);  // the test's own frames, gtest's, main's
    std::string five;
    for (size_t i = 0; i < 5; ++i) five += (i ? ", " : "") + trimmed[i];
    EXPECT_EQ(d, "Runtime (deep) -- " + five);
    // The description holds just five frames, so the recursion must show up among the innermost
    // ones.
    EXPECT_NE(d.find("recurse(int)"), std::string::npos) << d;
  }
}

TEST(ExceptionsStack, FramesHaveReadableNames) {
  const auto frames = Exceptions::StackTrace(false);
  ASSERT_FALSE(frames.empty());
  // The first frame has to be the function that asked for the trace. The frames of Exceptions
  // itself are left out, and the loop below checks that none remains further down.
  EXPECT_NE(frames[0].find("FramesHaveReadableNames"), std::string::npos) << frames[0];
  for (const auto& f : frames) EXPECT_NE(f.rfind("Exceptions::", 0), 0u) << f;
}

namespace {

TEST_F(ExceptionsTest, LogExceptionLineForm) {
  try {
    recurse(3);
  } catch (const std::exception& e) {
    // The first argument is what the program was doing. In the line it stands between the
    // description in square brackets and the frames in round ones.
    Exceptions::LogException("searching /x", e);
  }
  const auto lines = readLines(logPath());
  ASSERT_EQ(lines.size(), 1u);
  const std::string& l = lines[0];
  // Three frames after the first; recursion merges into one entry.
  EXPECT_NE(l.find(") Error [Runtime (deep)]: searching /x ("), std::string::npos) << l;
  EXPECT_NE(l.find("recurse(int)"), std::string::npos) << l;
  // The bracket closes the list of frames, so nothing may follow it on the line.
  EXPECT_TRUE(l.ends_with(")")) << l;
}

}  // namespace
