#include "app/RootRelaunch.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QStandardPaths>
#include <QWidget>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <memory>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/AppServices.h"
#include "core/Exceptions.h"
#include "core/QuarantineHandling.h"
#include "core/Tr.h"
#include "platform/OwnLimits.h"
#include "platform/Privileges.h"
#include "search/AuthorizationShell.h"
#include "search/ImportArgument.h"
#include "search/KeychainServices.h"
#include "search/SaveableSearchInfo.h"
#include "ui/AsyncDialog.h"
#include "ui/MessageDialogs.h"
#include "ui/PrintedText.h"
#include "windows/find/FindWin.h"

namespace RootRelaunch {
namespace {

bool gPending = false;
// A data folder that cannot exist: nothing is ever below /dev/null.
constexpr const char* kNoDataHome = "/dev/null/no-data-home";
// A session bus address that cannot exist.
constexpr const char* kNoSessionBus = "unix:path=/dev/null/no-session-bus";
std::string gToolPath;
std::vector<std::string> gImportedLines;

std::string toolPath() { return gToolPath.empty() ? QuarantineHandling::AppExecutable() : gToolPath; }

std::string rootsHome() {
  struct passwd pw {};
  struct passwd* res = nullptr;
  char buf[4096];
  if (getpwuid_r(0, &pw, buf, sizeof buf, &res) == 0 && res && res->pw_dir && *res->pw_dir) return res->pw_dir;
  return "/root";
}

}  // namespace

std::optional<App::Credentials> GetUnpw() {
  try {
    KeychainServices::Keychain keychain;
    std::unique_ptr<KeychainServices::KeychainItem> item = keychain.FindGenericPasswordItem("Zelvane", "");
    if (!item) return std::nullopt;
    App::Credentials c;
    c.user = QString::fromUtf8(item->Attribute(KeychainServices::kAccountTag));
    c.password = QString::fromUtf8(item->Data());
    return c;
  } catch (...) {
    return std::nullopt;
  }
}

bool Available() {
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return false;
  return !QStandardPaths::findExecutable(QStringLiteral("pkexec")).isEmpty();
}

bool IsVirgin(QWidget* findWindow) {
  try {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (!w->isVisible() || !w->isWindow()) continue;
      const Qt::WindowType t = w->windowType();
      if (t != Qt::Window && t != Qt::Dialog) continue;
      auto* find = qobject_cast<FindWin*>(w);
      if (!find) return false;
      if (find != findWindow && !find->IsVirgin()) return false;
    }
    return true;
  } catch (...) {
    return false;
  }
}

bool RelaunchPending() { return gPending; }

void SetToolPathForTesting(const std::string& path) { gToolPath = path; }

namespace {

// A Find All that could not start its root copy says so once, in an alert
// on the asking window (window-modal; the application's when the window is
// gone): `why` and what pkexec or the copy printed, as printed text (the
// lines the shell left out of `output` counted with those not shown).
void tellNotStarted(QWidget* window, const QString& why, const std::string& output, size_t linesLeftOut = 0) {
  QString explanation = why;
  const QString printed = UITools::PrintedText(output, qsizetype(linesLeftOut));
  if (!printed.isEmpty()) explanation += QStringLiteral("\n\n") + printed;
  QMessageBox* box = UITools::MakeMessageDialog(window, QStringLiteral("stop"), QStringLiteral("*"), QString(),
                                                QString(), Tr::Find_All_not_started(), explanation);
  box->setObjectName(QStringLiteral("RootCopyNotStarted"));
  UI::Show(box, window, [](int) {});
}

// What the end of a start that did not become ready says.
QString whyNotStarted(const AuthorizationShell::Answer& a) {
  using O = AuthorizationShell::Outcome;
  switch (a.outcome) {
    case O::NotAuthorized: return Tr::Find_All_not_authorized();
    case O::Silent: return Tr::Find_All_no_answer();
    case O::Ended:
      if (a.signal != 0) return Tr::Find_All_killed_0().replace(QLatin1String("$0"), QString::number(a.signal));
      return Tr::Find_All_exited_0().replace(QLatin1String("$0"), QString::number(a.exitStatus));
    case O::Ready:
    case O::Dismissed: break;
  }
  return QString();
}

// The alert for a start that ended without the copy being ready.
void tellNotStarted(QWidget* window, const AuthorizationShell::Answer& a) {
  tellNotStarted(window, whyNotStarted(a), a.output, a.linesLeftOut);
}

}  // namespace

App::RelaunchResult RelaunchAsRoot(QWidget* findWindow, const std::vector<std::string>& lines,
                                   const std::optional<App::Credentials>& credentials) {
  // A relaunch that waits for its authentication answers for itself.
  if (gPending) return App::RelaunchResult::NotStarted;
  if (!Available()) {
    tellNotStarted(findWindow, Tr::Find_All_needs_X11(), std::string());
    return App::RelaunchResult::NotStarted;
  }
  // A translocated copy has told the user itself.
  if (!QuarantineHandling::MakeSureAppIsNotTranslocated()) return App::RelaunchResult::NotStarted;
  std::string savedFile;
  if (auto* find = qobject_cast<FindWin*>(findWindow)) savedFile = find->SavedSearchFile();
  const std::vector<std::string> all = ImportArgument::WithSavedPath(lines, savedFile);
  // pkexec takes no credentials; the shell keeps none.
  AuthorizationShell shell(credentials ? credentials->user.toStdString() : std::string(), std::string());
  QPointer<QWidget> window(findWindow);
  const bool started = shell.AuthorizeAndExecute(toolPath(), {ImportArgument::kPrefix}, ImportArgument::Join(all),
                                                 [window](const AuthorizationShell::Answer& answer) {
                                                   gPending = false;
                                                   if (!answer.Ready()) {
                                                     // The window stays as it was. The user who dismissed the
                                                     // authentication knows; every other failure is said.
                                                     if (answer.outcome != AuthorizationShell::Outcome::Dismissed)
                                                       tellNotStarted(window, answer);
                                                     return;
                                                   }
                                                   if (!window) return;
                                                   if (IsVirgin(window))
                                                     App::QuitOrderly(false);
                                                   else
                                                     window->close();
                                                 });
  if (!started) {
    if (const int err = shell.StartError())
      tellNotStarted(
          findWindow,
          Tr::Find_All_pkexec_failed_0().replace(QLatin1String("$0"), QString::fromLocal8Bit(std::strerror(err))),
          std::string());
    else
      tellNotStarted(findWindow, QString(), std::string());
    return App::RelaunchResult::NotStarted;
  }
  gPending = true;
  return App::RelaunchResult::Pending;
}

// ------------------------------------------------------------- the root copy

bool BecomeInvokingUser(std::string& why) {
  if (::geteuid() != 0) return true;
  const char* pkexec = std::getenv("PKEXEC_UID");
  const char* sudo = std::getenv("SUDO_UID");
  if (!pkexec && !sudo) return true;  // a root shell: a normal copy
  const char* name = pkexec ? "PKEXEC_UID" : "SUDO_UID";
  const char* text = pkexec ? pkexec : sudo;
  char* end = nullptr;
  errno = 0;
  const unsigned long id = std::strtoul(text, &end, 10);
  if (!*text || *text == '-' || errno != 0 || !end || *end != '\0' || id >= (unsigned long)uid_t(-1)) {
    why = std::string(name) + " names no user id";
    return false;
  }
  const uid_t uid = uid_t(id);
  struct passwd pw {};
  struct passwd* res = nullptr;
  char buf[4096];
  if (getpwuid_r(uid, &pw, buf, sizeof buf, &res) != 0 || !res) {
    why = "no user has the id " + std::to_string(uid);
    return false;
  }
  gid_t gid = res->pw_gid;
  unsigned long sudoGid = 0;
  const char* sudoGidText = std::getenv("SUDO_GID");
  if (!pkexec && sudoGidText && *sudoGidText) {
    sudoGid = std::strtoul(sudoGidText, &end, 10);
    if (*end == '\0') gid = gid_t(sudoGid);
  }
  int count = 0;
  ::getgrouplist(res->pw_name, gid, nullptr, &count);
  std::vector<gid_t> groups(size_t(count > 0 ? count : 1), gid);
  if (count <= 0 || ::getgrouplist(res->pw_name, gid, groups.data(), &count) < 0) groups = {gid};
  groups.resize(std::min(groups.size(), size_t(count > 0 ? count : 1)));
  // What a program started as root gets (Open, Open With): root's home and
  // none of the user's folders, as the environment pkexec made.
  std::vector<std::string> rootEnv;
  for (char** e = environ; e && *e; ++e) {
    const std::string v = *e;
    const std::string key = v.substr(0, v.find('='));
    if (key == "HOME" || key.rfind("XDG_", 0) == 0 || key == "DBUS_SESSION_BUS_ADDRESS") continue;
    rootEnv.push_back(v);
  }
  rootEnv.push_back("HOME=" + rootsHome());
  rootEnv.push_back(std::string("DBUS_SESSION_BUS_ADDRESS=") + kNoSessionBus);
  Privileges::SetRootChildEnvironment(std::move(rootEnv));
  // The descriptor limit and the cores are the copy's own, not what the
  // user handed over, set while root's right to raise a hard limit is
  // still there. Short of them the copy still runs, on less.
  if (const std::string notSet = Platform::TakeOwnLimits(); !notSet.empty())
    std::fprintf(stderr, "zelvane: %s\n", notSet.c_str());
  if (!Privileges::DropToUser(uid, gid, groups, why)) {
    why = "could not give up root's rights (" + why + ")";
    return false;
  }
  return true;
}

namespace {

// The value of `name` in the environment when it is an absolute path.
std::string absoluteVariable(const char* name) {
  const char* v = std::getenv(name);
  return v && *v == '/' ? std::string(v) : std::string();
}

// Root's value of an XDG home when root's environment names one, else
// none, so that the default below root's HOME counts.
void rootsOrNone(const char* name) {
  const std::string v = Privileges::RootChildVariable(name);
  if (!v.empty() && v[0] == '/')
    ::setenv(name, v.c_str(), 1);
  else
    ::unsetenv(name);
}

std::vector<std::string> splitColons(const std::string& text) {
  std::vector<std::string> out;
  size_t from = 0;
  while (from <= text.size()) {
    size_t to = text.find(':', from);
    if (to == std::string::npos) to = text.size();
    if (to > from && text[from] == '/') out.push_back(text.substr(from, to - from));
    from = to + 1;
  }
  return out;
}

}  // namespace

void PrepareRootEnvironment(const std::string& rootHome) {
  if (!App::RunsAsRoot()) return;
  std::signal(SIGPIPE, SIG_IGN);
  if (!rootHome.empty()) {
    std::vector<std::string> env;
    if (char* const* e = Privileges::RootChildEnvironment())
      for (; *e; ++e)
        if (std::string(*e).rfind("HOME=", 0) != 0) env.push_back(*e);
    env.push_back("HOME=" + rootHome);
    Privileges::SetRootChildEnvironment(std::move(env));
  }
  // The invoking user's own folders, named from the password database (and
  // the folders the start's environment names for the user, as under sudo):
  // the copy's support folder, preference file and trash, "~" in a saved
  // search and the chooser's first folder are the user's, whatever HOME
  // says below.
  const uid_t user = App::InvokingUid();
  struct passwd pw {};
  struct passwd* res = nullptr;
  char buf[4096];
  const std::string home =
      getpwuid_r(user, &pw, buf, sizeof buf, &res) == 0 && res && res->pw_dir && *res->pw_dir ? res->pw_dir : "/";
  const std::string below = home == "/" ? std::string() : home;
  App::UsersFolders users;
  users.home = home;
  users.config = absoluteVariable("XDG_CONFIG_HOME");
  if (users.config.empty()) users.config = below + "/.config";
  users.data = absoluteVariable("XDG_DATA_HOME");
  if (users.data.empty()) users.data = below + "/.local/share";
  users.cache = absoluteVariable("XDG_CACHE_HOME");
  if (users.cache.empty()) users.cache = below + "/.cache";
  App::SetInvokingUsersFolders(users);
  // The session's runtime folder, when the user has one of their own.
  const std::string runtime = "/run/user/" + std::to_string(user);
  struct stat st {};
  const bool ownRuntime =
      ::lstat(runtime.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == user && (st.st_mode & 0777) == 0700;
  // A program started as the user (where a path the user may change goes)
  // gets the user's home and folders, as in the user's own session.
  {
    static const char* const kUsersOwn[] = {"HOME=",           "XDG_CONFIG_HOME=", "XDG_DATA_HOME=",  "XDG_CACHE_HOME=",
                                            "XDG_STATE_HOME=", "XDG_DATA_DIRS=",   "XDG_RUNTIME_DIR="};
    std::vector<std::string> env;
    for (char** e = environ; e && *e; ++e) {
      bool replaced = false;
      for (const char* key : kUsersOwn) replaced = replaced || std::strncmp(*e, key, std::strlen(key)) == 0;
      if (!replaced) env.push_back(*e);
    }
    env.push_back("HOME=" + home);
    env.push_back("XDG_CONFIG_HOME=" + users.config);
    env.push_back("XDG_DATA_HOME=" + users.data);
    env.push_back("XDG_CACHE_HOME=" + users.cache);
    if (ownRuntime) env.push_back("XDG_RUNTIME_DIR=" + runtime);
    // No bus, as for the copy itself (below).
    env.push_back(std::string("DBUS_SESSION_BUS_ADDRESS=") + kNoSessionBus);
    Privileges::SetUserChildEnvironment(std::move(env));
  }
  // An address that cannot exist: the user's bus is not for this copy (what
  // comes over it comes from whatever the user runs), and none is started.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", kNoSessionBus, 1);
  // The toolkit reads what it needs along the way (cursors, the compose
  // table, fonts, its settings, the file dialogs' state, the MIME data that
  // picks the program root runs on an item) through HOME and the XDG homes,
  // some of it on the GUI thread at moments no one chooses. The copy's
  // environment is root's, as pkexec hands it over: those are root's files
  // (read, if at all, as the user, who may not read them: then the
  // system's count). Nothing the user names is read there.
  std::string rootHomeNow = Privileges::RootChildVariable("HOME");
  if (rootHomeNow.empty() || rootHomeNow[0] != '/') rootHomeNow = rootsHome();
  ::setenv("HOME", rootHomeNow.c_str(), 1);
  rootsOrNone("XDG_CONFIG_HOME");
  rootsOrNone("XDG_CACHE_HOME");
  rootsOrNone("XDG_STATE_HOME");
  rootsOrNone("XDG_CONFIG_DIRS");
  // pkexec hands over no runtime folder; Qt makes its own when it needs one.
  ::unsetenv("XDG_RUNTIME_DIR");
  // The MIME data names the type that picks the program root runs on an
  // item (and the kind shown for it): the system's data folders, as root's
  // programs get them, and root's own data folder when the user can read its
  // MIME data too (every thread then sees the same types; root's home is
  // closed to the user on most systems). Never the user's: a package there
  // could make a text file the type of anything root has a program for.
  std::string rootData = Privileges::RootChildVariable("XDG_DATA_HOME");
  if (rootData.empty() || rootData[0] != '/')
    rootData = (rootHomeNow == "/" ? std::string() : rootHomeNow) + "/.local/share";
  ::setenv("XDG_DATA_HOME", ::access((rootData + "/mime").c_str(), R_OK | X_OK) == 0 ? rootData.c_str() : kNoDataHome,
           1);
  const std::string rootDataDirs = Privileges::RootChildVariable("XDG_DATA_DIRS");
  if (rootDataDirs.empty())
    ::unsetenv("XDG_DATA_DIRS");
  else
    ::setenv("XDG_DATA_DIRS", rootDataDirs.c_str(), 1);
  // Cursors: the system's theme folders alone, and the system's default
  // theme, never one the user's session names (the X resources' theme is
  // the user's; this variable goes before it).
  std::string cursorPath;
  for (const std::string& d : splitColons(rootDataDirs.empty() ? "/usr/local/share:/usr/share" : rootDataDirs))
    cursorPath += d + "/icons:";
  cursorPath += "/usr/share/pixmaps";
  ::setenv("XCURSOR_PATH", cursorPath.c_str(), 1);
  ::setenv("XCURSOR_THEME", "default", 1);
  // The compose table and the fonts: the library's defaults below root's
  // HOME and the system's, never a file the user's session names.
  for (const char* name : {"XCOMPOSEFILE", "XLOCALEDIR", "FONTCONFIG_FILE", "FONTCONFIG_PATH", "FONTCONFIG_SYSROOT"})
    ::unsetenv(name);
}

void ReadStandardInput(const std::vector<std::string>& args) {
  if (!App::RunsAsRoot() || !ImportArgument::WantsStandardInput(args)) return;
  std::vector<std::string> lines;
  if (!ImportArgument::ReadLines(STDIN_FILENO, lines)) {
    Exceptions::SystemDebugLog("root copy: the search on standard input could not be read");
    lines.clear();
  }
  gImportedLines = std::move(lines);
}

const std::vector<std::string>& ImportedLines() { return gImportedLines; }
void SetImportedLines(std::vector<std::string> lines) { gImportedLines = std::move(lines); }

void SignalReady(const std::vector<std::string>& args) {
  if (!App::RunsAsRoot() || !ImportArgument::WantsStandardInput(args)) return;
  const std::string line = std::string(AuthorizationShell::kReadyLine) + "\n";
  ssize_t ignored = ::write(STDOUT_FILENO, line.data(), line.size());
  (void)ignored;
  const int devnull = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (devnull < 0) return;
  ::dup2(devnull, STDIN_FILENO);
  ::dup2(devnull, STDOUT_FILENO);
  ::dup2(devnull, STDERR_FILENO);
  ::close(devnull);
}

bool SearchAsRoot(const std::vector<std::string>& args) {
  const std::vector<std::string> lines = ImportArgument::LinesFromArgs(args, gImportedLines);
  if (lines.empty()) return false;
  auto doc = std::make_shared<SaveableSearchInfo>();
  doc->SetTitleAndArgs("", lines);
  auto* window = new FindWin;
  window->DoFindFromSavedInfo(doc, true, true, false);
  return true;
}

}  // namespace RootRelaunch
