// Find All in both copies. The user's copy starts pkexec — here a fake one
// on PATH that records its argument vector and standard input and answers
// as told — and closes the asking window or quits once the root copy is up;
// a denied authentication leaves everything as it was. The root copy (as
// root with PKEXEC_UID naming user 65534: these tests need root and skip
// otherwise) reads its search from standard input, answers the handshake,
// runs the search in a window of its own and writes its files as the user,
// never through a planted link.
#include <gtest/gtest.h>

#include "zvgui/Wait.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/RootRelaunch.h"
#include "core/AppServices.h"
#include "core/QuarantineHandling.h"
#include "core/SmartPreferences.h"
#include "core/Tr.h"
#include "platform/Privileges.h"
#include "search/AuthorizationShell.h"
#include "search/ImportArgument.h"
#include "search/SaveableSearchInfo.h"
#include "ui/AppShell.h"
#include "ui/AsyncDialog.h"
#include "ui/PrintedText.h"
#include "windows/find/FindServices.h"
#include "windows/find/FindWin.h"
#include "zvtest/Environment.h"
#include "zvtest/TempTree.h"

namespace {

using Lines = std::vector<std::string>;

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

Lines linesOf(const std::string& text) {
  Lines out;
  std::stringstream s(text);
  for (std::string line; std::getline(s, line);) out.push_back(line);
  return out;
}

uid_t ownerOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_uid : uid_t(-1);
}

class RootRelaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin";
    ::setenv("PATH", (fake.path("bin") + ":" + path).c_str(), 1);
    ::setenv("DISPLAY", ":0", 1);
    fake.dir("bin");
    App::SetQuitOrderlyHook([this](bool) { ++quits; });
    UI::SetDialogResponderForTesting([this](QDialog* d) -> std::optional<int> {
      dialogs.push_back(d->objectName());
      return QDialog::Rejected;
    });
  }
  void TearDown() override {
    ZV_TRY_VERIFY(!RootRelaunch::RelaunchPending());
    for (FindWin* w : FindWin::OpenWindows()) delete w;
    QCoreApplication::sendPostedEvents();
    UI::SetDialogResponderForTesting({});
    App::SetQuitOrderlyHook(nullptr);
    App::Prefs().RemoveAll();
  }

  /// A fake pkexec: records its arguments (one a line) and its standard
  /// input, then runs `answer` (shell commands).
  void fakePkexec(const std::string& answer) {
    fake.text("bin/pkexec", "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > '" + fake.path("argv") +
                                "'\ncat > '" + fake.path("stdin") + "'\n" + answer + "\n");
    fake.chmod("bin/pkexec", 0755);
  }

  /// A visible find window whose search has the file `savedFile` ("" none).
  FindWin* window(const std::string& savedFile, bool touched = false) {
    auto* w = new FindWin;
    auto doc = std::make_shared<SaveableSearchInfo>();
    doc->SetTitleAndArgs("", {fake.root(), "-", "0\t9\treport", "-", "NoAutoStart"});
    doc->SavedSearchFile = savedFile;
    w->DoFindFromSavedInfo(doc, true, false, false);
    if (touched) w->SetUserEnteredData(true);
    return w;
  }

  zvtest::SavedEnvironment env{"PATH", "DISPLAY"};
  zvtest::TempTree fake;
  int quits = 0;
  std::vector<QString> dialogs;
  const Lines lines{"/srv", "-", "0\t9\treport", "-"};
};

TEST_F(RootRelaunchTest, FindAllHandsTheSearchOverOnStandardInputAndQuitsWhenNothingElseIsOpen) {
  fakePkexec("echo zelvane-ready");
  FindWin* w = window(fake.path("My Search.zvn"));
  ASSERT_EQ(w->SavedSearchFile(), fake.path("My Search.zvn"));
  EXPECT_TRUE(RootRelaunch::Available());
  EXPECT_EQ(RootRelaunch::RelaunchAsRoot(w, lines, RootRelaunch::GetUnpw()), App::RelaunchResult::Pending);
  // One authentication at a time.
  EXPECT_EQ(RootRelaunch::RelaunchAsRoot(w, lines, std::nullopt), App::RelaunchResult::NotStarted);
  ZV_TRY_EQ(quits, 1);
  EXPECT_FALSE(RootRelaunch::RelaunchPending());
  // No shell, no password, no search on the command line.
  EXPECT_EQ(linesOf(readFile(fake.path("argv"))),
            (Lines{"--disable-internal-agent", QuarantineHandling::AppExecutable(), "-import:"}));
  EXPECT_EQ(readFile(fake.path("stdin")),
            ImportArgument::Join({"/srv", "-", "0\t9\treport", "-", "SavedPath " + fake.path("My Search.zvn")}));
  EXPECT_TRUE(dialogs.empty());
}

TEST_F(RootRelaunchTest, WithAnotherWindowInUseOnlyTheAskingWindowCloses) {
  fakePkexec("echo 'some warning'; echo zelvane-ready");
  FindWin* w = window("");
  window("", true);  // touched: the user's copy stays
  QPointer<FindWin> asking(w);
  EXPECT_FALSE(RootRelaunch::IsVirgin(w));
  ASSERT_EQ(RootRelaunch::RelaunchAsRoot(w, lines, std::nullopt), App::RelaunchResult::Pending);
  ZV_TRY_VERIFY(!asking || !asking->isVisible());
  EXPECT_EQ(quits, 0);
  EXPECT_EQ(readFile(fake.path("stdin")), ImportArgument::Join(lines)) << "no file: no SavedPath line";
}

TEST_F(RootRelaunchTest, ADeniedAuthenticationLeavesTheWindowAsItWas) {
  fakePkexec("echo 'Error executing command as another user: Not authorized' >&2; exit 126");
  FindWin* w = window("");
  QPointer<FindWin> asking(w);
  const Lines before = w->CurrentSearchInfo()->Args();
  ASSERT_EQ(RootRelaunch::RelaunchAsRoot(w, lines, std::nullopt), App::RelaunchResult::Pending);
  ZV_TRY_VERIFY(!RootRelaunch::RelaunchPending());
  ASSERT_TRUE(asking);
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(w->IsVirgin());
  EXPECT_FALSE(w->Searching());
  EXPECT_EQ(w->CurrentSearchInfo()->Args(), before);
  EXPECT_EQ(quits, 0);
  EXPECT_TRUE(dialogs.empty()) << "nothing is shown";
  // And the user may press Find All again.
  fakePkexec("echo zelvane-ready");
  EXPECT_EQ(RootRelaunch::RelaunchAsRoot(w, lines, std::nullopt), App::RelaunchResult::Pending);
  ZV_TRY_EQ(quits, 1);
}

TEST_F(RootRelaunchTest, AProgramThatEndsWithoutTheHandshakeCountsAsNotStarted) {
  // pkexec gone after a crash of the started copy: output ends, no line.
  fakePkexec("echo 'could not connect to display'; exit 1");
  FindWin* w = window("");
  QPointer<FindWin> asking(w);
  ASSERT_EQ(RootRelaunch::RelaunchAsRoot(w, lines, std::nullopt), App::RelaunchResult::Pending);
  ZV_TRY_VERIFY(!RootRelaunch::RelaunchPending());
  EXPECT_TRUE(asking && asking->isVisible());
  EXPECT_EQ(quits, 0);
}

// A Find All whose root copy cannot be started says so once, in an alert on
// the asking window, with what pkexec or the copy printed (plain text); the
// user who dismissed the authentication (pkexec's 126) is told nothing. The
// window stays as it was either way.
TEST_F(RootRelaunchTest, EveryFailedStartButADismissedAuthenticationIsSaidOnceInAnAlert) {
  struct Case {
    const char* name;
    std::string pkexec;  // the fake's answer; empty: no pkexec on PATH
    QString why;         // empty: nothing is shown
    QString printed;     // a part of what it printed, shown with it
  };
  const Case cases[] = {
      {"dismissed", "echo 'Error executing command as another user: Request dismissed' >&2; exit 126", {}, {}},
      {"not authorized",
       "echo 'Error executing command as another user: Not authorized' >&2; echo 'This incident has been reported.' "
       ">&2; exit 127",
       Tr::Find_All_not_authorized(), "This incident has been reported."},
      {"the program not found", "echo \"Cannot run program $2: No such file or directory\" >&2; exit 127",
       Tr::Find_All_not_authorized(), "Cannot run program"},
      {"the copy exits at once", "echo 'zelvane: PKEXEC_UID names no user id' >&2; exit 1",
       Tr::Find_All_exited_0().replace("$0", "1"), "names no user id"},
      {"the copy killed", "kill -TERM $$", Tr::Find_All_killed_0().replace("$0", QString::number(SIGTERM)), {}},
      {"pkexec cannot be started", "#!/no/such/interpreter", {}, {}},
      {"no pkexec", "", Tr::Find_All_needs_X11(), {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(fake.path("bin/pkexec"));
    QString why = c.why;
    if (c.pkexec.rfind("#!", 0) == 0) {
      // A pkexec that exists but cannot be run.
      fake.text("bin/pkexec", c.pkexec + "\n").chmod("bin/pkexec", 0755);
      why = Tr::Find_All_pkexec_failed_0().replace("$0", QString::fromLocal8Bit(std::strerror(ENOENT)));
    } else if (!c.pkexec.empty()) {
      fakePkexec(c.pkexec);
    }
    std::vector<std::pair<QString, QString>> shown;
    std::vector<bool> onWindow;
    FindWin* w = window("");
    QPointer<FindWin> asking(w);
    UI::SetDialogResponderForTesting([&](QDialog* d) -> std::optional<int> {
      if (auto* box = qobject_cast<QMessageBox*>(d)) {
        shown.emplace_back(box->text(), box->informativeText());
        onWindow.push_back(box->parentWidget() == w);
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
      }
      return QDialog::Rejected;
    });
    const App::RelaunchResult r = RootRelaunch::RelaunchAsRoot(w, lines, std::nullopt);
    ZV_TRY_VERIFY(!RootRelaunch::RelaunchPending());
    if (!why.isEmpty()) {
      ZV_TRY_EQ(shown.size(), 1u);
    } else {
      EXPECT_EQ(r, App::RelaunchResult::Pending);
    }
    // The answer has come (the relaunch no longer waits): nothing more follows.
    QCoreApplication::sendPostedEvents();
    if (why.isEmpty()) {
      EXPECT_TRUE(shown.empty());
    } else {
      ASSERT_EQ(shown.size(), 1u);
      EXPECT_EQ(shown[0].first, Tr::Find_All_not_started());
      EXPECT_TRUE(shown[0].second.startsWith(why)) << shown[0].second.toStdString();
      // Printed blanks are no-break spaces.
      if (!c.printed.isEmpty())
        EXPECT_TRUE(QString(shown[0].second).replace(QChar(0xA0), ' ').contains(c.printed))
            << shown[0].second.toStdString();
      EXPECT_TRUE(onWindow[0]) << "on the asking window";
    }
    ASSERT_TRUE(asking);
    EXPECT_TRUE(w->isVisible());
    EXPECT_FALSE(w->Searching());
    EXPECT_EQ(quits, 0);
    delete w;
  }
}

// What pkexec or the copy printed is shown as its output, set apart: no
// direction override turns a name around, no control character reaches the
// alert, a run of blank lines cannot set a made-up line apart as the
// program's own, and a flood of lines or one endless line neither makes the
// alert taller than the screen nor goes unsaid.
TEST_F(RootRelaunchTest, TheAlertShowsWhatWasPrintedAsPrintedText) {
  // abc <RLO>txt.exe<PDF> def, a bell and an escape, blank lines and a
  // made-up message, a line of 4,000 characters, then 100 long lines: more
  // than the shell keeps.
  fakePkexec(
      "printf 'abc \\342\\200\\256txt.exe\\342\\200\\254 def\\a\\033[2J\\n\\n\\n\\n\\nAuthentication succeeded.\\n' "
      ">&2\n"
      "head -c 4000 /dev/zero | tr '\\0' x >&2; echo >&2\n"
      "i=0; while [ $i -lt 100 ]; do i=$((i+1)); "
      "echo \"line $i ..........................................................................................\" "
      ">&2; done\n"
      "exit 127");
  FindWin* w = window("");
  QString explanation;
  UI::SetDialogResponderForTesting([&](QDialog* d) -> std::optional<int> {
    if (auto* box = qobject_cast<QMessageBox*>(d)) explanation = box->informativeText();
    return QDialog::Rejected;
  });
  ASSERT_EQ(RootRelaunch::RelaunchAsRoot(w, lines, std::nullopt), App::RelaunchResult::Pending);
  ZV_TRY_VERIFY(!explanation.isEmpty());
  const QString mark = QString::fromUtf16(UITools::kPrintedMark);
  // Printed blanks are no-break spaces (a printed line is never wrapped).
  const QStringList shown = QString(explanation).replace(QChar(0xA0), ' ').split('\n');
  ASSERT_GE(shown.size(), 3);
  EXPECT_EQ(shown[0], Tr::Find_All_not_authorized());
  EXPECT_EQ(shown[1], "");
  EXPECT_TRUE(shown[2].startsWith(mark.front() + QString(" abc \\u202Etxt.exe\\u202C def\\u0007\\u001B[2J")))
      << shown[2].toStdString();
  EXPECT_EQ(shown[3], QString(mark.front())) << "one blank line of the five";
  EXPECT_EQ(shown[4], mark.front() + QString(" Authentication succeeded.")) << "the made-up line is marked as printed";
  EXPECT_TRUE(shown[5].startsWith(mark.front() + QString(" xxx"))) << shown[5].toStdString();
  // The 4,000 characters cut to a line's bound (and fitted to the alert).
  EXPECT_LE(shown[5].size(), UITools::kPrintedLineChars + mark.size() + 1);
  // The shell keeps the first 4 KiB (up to the first line of the hundred);
  // the lines it left out are counted with the rest: of the 103 lines
  // printed that are not blank, 4 are shown.
  ASSERT_EQ(shown.size(), 2 + 5 + 1);
  EXPECT_EQ(shown[6], mark.front() + QString(" line 1 ") + QString(90, '.'));
  EXPECT_EQ(shown.back(), Tr::And_0_more_lines().replace("^0", QString::number(103 - 4)));
  for (const QChar c : explanation) {
    const QChar::Category cat = c.category();
    EXPECT_TRUE(c == '\n' || (cat != QChar::Other_Control && cat != QChar::Other_Format)) << "U+" << int(c.unicode());
  }
}

TEST_F(RootRelaunchTest, NoX11DisplayOrNoPkexecMeansNoRootCopy) {
  fakePkexec("echo zelvane-ready");
  FindWin* w = window("");
  ::unsetenv("DISPLAY");  // a pure Wayland session
  EXPECT_FALSE(RootRelaunch::Available());
  EXPECT_EQ(RootRelaunch::RelaunchAsRoot(w, lines, std::nullopt), App::RelaunchResult::NotStarted);
  ::setenv("DISPLAY", ":0", 1);
  ::setenv("PATH", fake.path("empty").c_str(), 1);
  EXPECT_FALSE(RootRelaunch::Available());
  EXPECT_EQ(RootRelaunch::RelaunchAsRoot(w, lines, std::nullopt), App::RelaunchResult::NotStarted);
  EXPECT_FALSE(std::filesystem::exists(fake.path("argv")));
  EXPECT_FALSE(RootRelaunch::GetUnpw().has_value()) << "no credentials are ever kept";
}

TEST_F(RootRelaunchTest, AShellStartsOneProgramAtMost) {
  fakePkexec("echo zelvane-ready");
  AuthorizationShell shell("admin", "not kept");
  int answers = 0;
  bool ready = false;
  ASSERT_TRUE(shell.AuthorizeAndExecute("/bin/true", {}, "", [&](const AuthorizationShell::Answer& a) {
    ++answers;
    ready = a.Ready();
  }));
  EXPECT_TRUE(shell.IsLive());
  EXPECT_FALSE(shell.AuthorizeAndExecute("/bin/true", {}, "", nullptr));
  EXPECT_FALSE(shell.Authorize());
  ZV_TRY_EQ(answers, 1);
  EXPECT_TRUE(ready);
  EXPECT_EQ(linesOf(readFile(fake.path("argv"))), (Lines{"--disable-internal-agent", "/bin/true"}));
  EXPECT_EQ(readFile(fake.path("stdin")), "");
  AuthorizationShell relative("", "");
  EXPECT_FALSE(relative.AuthorizeAndExecute("bin/zelvane", {}, "", nullptr)) << "pkexec wants an absolute path";
}

// ------------------------------------------------------------ the root copy

constexpr uid_t kUser = 65534;

class RootCopyTest : public RootRelaunchTest {
 protected:
  void SetUp() override {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root";
    RootRelaunchTest::SetUp();
    ::setenv("PKEXEC_UID", "65534", 1);
    // The user's own folders.
    for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
      const std::string dir = std::getenv(var);
      std::filesystem::create_directories(dir);
      ASSERT_EQ(::chown(dir.c_str(), kUser, kUser), 0);
      // The user can reach them, as a home's folders are reached (the root
      // copy writes there as the user).
      for (std::filesystem::path p = std::filesystem::path(dir).parent_path(); p != p.root_path(); p = p.parent_path())
        std::filesystem::permissions(p, std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
      // And the files in them are the user's (the preference file the earlier
      // tests wrote as a normal copy, say): the root copy writes them as the user.
      for (const auto& entry : std::filesystem::directory_iterator(dir))
        ASSERT_EQ(::lchown(entry.path().c_str(), kUser, kUser), 0);
    }
    SaveableSearchInfo::ResetRecentsDirForTesting();
    FindServices::SetOpenResultsHook(
        [this](std::shared_ptr<FindResults>, std::shared_ptr<SaveableSearchInfo>) { ++resultsWindows; });
  }
  void TearDown() override {
    if (::geteuid() != 0) return;
    RootRelaunchTest::TearDown();
    FindServices::SetOpenResultsHook({});
    RootRelaunch::SetImportedLines({});
    SaveableSearchInfo::ClearRecents();
    ::unsetenv("PKEXEC_UID");
    App::SetInvokingUsersDataFolder(std::string());
    SaveableSearchInfo::ResetRecentsDirForTesting();
  }
  int resultsWindows = 0;
  zvtest::SavedEnvironment rootEnv{"HOME",
                                   "XDG_CONFIG_HOME",
                                   "XDG_CONFIG_DIRS",
                                   "XDG_CACHE_HOME",
                                   "XDG_STATE_HOME",
                                   "XDG_RUNTIME_DIR",
                                   "XDG_DATA_HOME",
                                   "XDG_DATA_DIRS",
                                   "DBUS_SESSION_BUS_ADDRESS",
                                   "XCURSOR_PATH",
                                   "XCURSOR_THEME",
                                   "XCOMPOSEFILE",
                                   "XLOCALEDIR",
                                   "FONTCONFIG_FILE",
                                   "FONTCONFIG_PATH",
                                   "FONTCONFIG_SYSROOT"};
};

TEST_F(RootCopyTest, TheSearchComesOnStandardInputAndTheHandshakeFreesThePipes) {
  const Lines piped{"/srv", "-", "0\t9\treport", "-", "SavedPath /srv/x.zvn"};
  const int saved[3] = {::dup(0), ::dup(1), ::dup(2)};
  int in[2], out[2];
  ASSERT_EQ(::pipe(in), 0);
  ASSERT_EQ(::pipe(out), 0);
  const std::string joined = ImportArgument::Join(piped);
  ASSERT_EQ(::write(in[1], joined.data(), joined.size()), ssize_t(joined.size()));
  ::close(in[1]);
  ::dup2(in[0], 0);
  ::dup2(out[1], 1);
  ::close(in[0]);
  ::close(out[1]);
  const Lines args{"/usr/bin/zelvane", "-import:"};
  RootRelaunch::ReadStandardInput(args);
  RootRelaunch::SignalReady(args);
  struct stat one {
  }, null{};
  ::fstat(1, &one);
  ::stat("/dev/null", &null);
  for (int fd = 0; fd < 3; ++fd) {
    ::dup2(saved[fd], fd);
    ::close(saved[fd]);
  }
  EXPECT_EQ(RootRelaunch::ImportedLines(), piped);
  char buf[64] = {};
  const ssize_t n = ::read(out[0], buf, sizeof buf - 1);
  ::close(out[0]);
  EXPECT_EQ(std::string(buf, n > 0 ? size_t(n) : 0), "zelvane-ready\n");
  EXPECT_EQ(one.st_rdev, null.st_rdev) << "standard output now goes to /dev/null";
}

// The root copy's toolkit sees root's environment, as pkexec hands it over
// (root's home, no runtime folder, the system's cursors, no compose or font
// file named): nothing it loads along the way is named by the user. What
// the copy keeps for the user is still the user's, named from the password
// database, and a program started as the user gets the user's home.
TEST_F(RootCopyTest, TheToolkitSeesRootsEnvironmentAndTheUsersFoldersStayTheUsers) {
  zvtest::TempTree rootHome;
  const std::string userConfig = std::getenv("XDG_CONFIG_HOME");
  const std::string userData = std::getenv("XDG_DATA_HOME");
  ::setenv("XDG_CACHE_HOME", fake.path("user-cache").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", fake.path("runtime").c_str(), 1);
  // What a user's session may name (sudo keeps some of it).
  ::setenv("XCURSOR_PATH", fake.path("user-icons").c_str(), 1);
  ::setenv("XCURSOR_THEME", "../../../tmp/user-theme", 1);
  ::setenv("XCOMPOSEFILE", fake.path("XCompose").c_str(), 1);
  ::setenv("FONTCONFIG_FILE", fake.path("fonts.conf").c_str(), 1);
  Privileges::SetRootChildEnvironment({"PATH=/usr/bin", "HOME=/root"});
  RootRelaunch::PrepareRootEnvironment(rootHome.root());
  const passwd* user = ::getpwuid(kUser);
  ASSERT_NE(user, nullptr);
  auto value = [](const char* name) {
    const char* v = std::getenv(name);
    return v ? std::string(v) : std::string("(none)");
  };
  EXPECT_EQ(value("HOME"), rootHome.root());
  for (const char* name : {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR", "XCOMPOSEFILE",
                           "XLOCALEDIR", "FONTCONFIG_FILE", "FONTCONFIG_PATH"})
    EXPECT_EQ(value(name), "(none)") << name;
  EXPECT_EQ(value("XCURSOR_PATH").find(fake.root()), std::string::npos) << value("XCURSOR_PATH");
  EXPECT_NE(value("XCURSOR_PATH").find("/usr/share/icons"), std::string::npos) << value("XCURSOR_PATH");
  EXPECT_EQ(value("XCURSOR_THEME"), "default");
  EXPECT_NE(value("DBUS_SESSION_BUS_ADDRESS").find("/dev/null/"), std::string::npos);
  // The copy's own files: the user's.
  EXPECT_EQ(App::HomeFolder(), user->pw_dir);
  EXPECT_EQ(App::ConfigFolder(), userConfig);
  EXPECT_EQ(App::DataFolder(), userData);
  EXPECT_EQ(App::MyAppFolder(), userData + "/Zelvane");
  EXPECT_EQ(App::CacheFolder(), fake.path("user-cache"));
  SaveableSearchInfo search;
  search.SetTitleAndArgs("", {"~/Documents", "-", "0\t9\treport", "-"});
  search.ParseArgs(false, false);
  EXPECT_EQ(search.ArgsSearchPaths, (Lines{std::string(user->pw_dir) + "/Documents"}));
  std::vector<std::string> children;
  for (char* const* e = Privileges::RootChildEnvironment(); e && *e; ++e) children.push_back(*e);
  EXPECT_EQ(children, (std::vector<std::string>{"PATH=/usr/bin", "HOME=" + rootHome.root()}));
  std::vector<std::string> usersChildren;
  for (char* const* e = Privileges::UserChildEnvironment(); e && *e; ++e) usersChildren.push_back(*e);
  for (const std::string& v : {"HOME=" + std::string(user->pw_dir), "XDG_CONFIG_HOME=" + userConfig,
                               "XDG_DATA_HOME=" + userData, "XDG_CACHE_HOME=" + fake.path("user-cache"),
                               std::string("DBUS_SESSION_BUS_ADDRESS=unix:path=/dev/null/no-session-bus")})
    EXPECT_NE(std::find(usersChildren.begin(), usersChildren.end(), v), usersChildren.end()) << v;
  Privileges::SetRootChildEnvironment({});
  Privileges::SetUserChildEnvironment({});
  std::signal(SIGPIPE, SIG_DFL);
}

TEST_F(RootCopyTest, TheHandedOverSearchRunsInItsOwnWindowAndItsFilesGoToTheUser) {
  zvtest::TempTree tree;
  tree.file("report.txt").file("other.txt");
  ASSERT_EQ(::chown(tree.root().c_str(), kUser, kUser), 0);  // the user's folder, where the search was saved
  RootRelaunch::SetImportedLines({tree.root(), "-", "0\t9\treport", "-", "SavedPath " + tree.path("x.zvn")});
  EXPECT_FALSE(RootRelaunch::SearchAsRoot({"/usr/bin/zelvane"}));
  ASSERT_TRUE(RootRelaunch::SearchAsRoot({"/usr/bin/zelvane", "-import:"}));
  ASSERT_EQ(FindWin::OpenWindows().size(), 1u);
  FindWin* w = FindWin::OpenWindows().front();
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->SavedSearchFile(), tree.path("x.zvn")) << "the window takes the file as its own";
  ZV_TRY_EQ(resultsWindows, 1);
  App::Prefs().SetValue("written by the root copy", PlistValue(true));
  ASSERT_TRUE(App::Prefs().Sync(false));

  const std::string recents = App::MyAppFolder() + "/Recent Searches";
  ASSERT_FALSE(SaveableSearchInfo::AllRecentItems(false).empty());
  for (const auto& item : SaveableSearchInfo::AllRecentItems(false)) EXPECT_EQ(ownerOf(item->SavedSearchFile), kUser);
  EXPECT_EQ(ownerOf(recents), kUser);
  EXPECT_EQ(ownerOf(App::MyAppFolder()), kUser);
  EXPECT_EQ(ownerOf(App::ConfigFolder() + "/org.zelvane.Zelvane.plist"), kUser);
}

TEST_F(RootCopyTest, APlantedLinkIsNeverWrittenThrough) {
  zvtest::TempTree tree;
  tree.file("report.txt");
  zvtest::TempTree elsewhere;  // root's own folder
  std::filesystem::create_directories(App::MyAppFolder());
  const std::string recents = App::MyAppFolder() + "/Recent Searches";
  std::filesystem::remove_all(recents);
  std::filesystem::create_directory_symlink(elsewhere.root(), recents);
  SaveableSearchInfo::ResetRecentsDirForTesting();
  RootRelaunch::SetImportedLines({tree.root(), "-", "0\t9\treport", "-"});
  ASSERT_TRUE(RootRelaunch::SearchAsRoot({"/usr/bin/zelvane", "-import:"}));
  ZV_TRY_EQ(resultsWindows, 1);
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere.root()));
  EXPECT_TRUE(std::filesystem::is_symlink(recents));
  std::filesystem::remove(recents);
}

}  // namespace
