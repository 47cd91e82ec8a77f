#include "app/RootRelaunch.h"

#include <QApplication>
#include <QPointer>
#include <QSettings>
#include <QStandardPaths>
#include <QWidget>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <memory>
#include <pwd.h>
#include <unistd.h>

#include "core/AppServices.h"
#include "core/Exceptions.h"
#include "core/QuarantineHandling.h"
#include "search/AuthorizationShell.h"
#include "search/ImportArgument.h"
#include "search/KeychainServices.h"
#include "search/SaveableSearchInfo.h"
#include "windows/find/FindWin.h"

namespace RootRelaunch {
namespace {

bool gPending = false;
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

App::RelaunchResult RelaunchAsRoot(QWidget* findWindow, const std::vector<std::string>& lines,
                                   const std::optional<App::Credentials>& credentials) {
  if (gPending || !Available()) return App::RelaunchResult::NotStarted;
  if (!QuarantineHandling::MakeSureAppIsNotTranslocated()) return App::RelaunchResult::NotStarted;
  std::string savedFile;
  if (auto* find = qobject_cast<FindWin*>(findWindow)) savedFile = find->SavedSearchFile();
  const std::vector<std::string> all = ImportArgument::WithSavedPath(lines, savedFile);
  // pkexec takes no credentials; the shell keeps none.
  AuthorizationShell shell(credentials ? credentials->user.toStdString() : std::string(), std::string());
  QPointer<QWidget> window(findWindow);
  const bool started =
      shell.AuthorizeAndExecute(toolPath(), {ImportArgument::kPrefix}, ImportArgument::Join(all), [window](bool ready) {
        gPending = false;
        if (!ready || !window) return;  // denied or cancelled: the window stays as it was
        if (IsVirgin(window))
          App::QuitOrderly(false);
        else
          window->close();
      });
  if (!started) return App::RelaunchResult::NotStarted;
  gPending = true;
  return App::RelaunchResult::Pending;
}

// ------------------------------------------------------------- the root copy

void PrepareRootEnvironment(const std::string& rootHome) {
  if (!App::RunsAsRoot()) return;
  std::signal(SIGPIPE, SIG_IGN);
  // An address that cannot exist: no bus, and none started for root.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/dev/null/no-session-bus", 1);
  const std::string home = rootHome.empty() ? rootsHome() : rootHome;
  ::setenv("HOME", home.c_str(), 1);
  ::unsetenv("XDG_CACHE_HOME");
  ::unsetenv("XDG_STATE_HOME");
  ::unsetenv("XDG_RUNTIME_DIR");
  // The toolkit's own settings (the file dialogs' history) go to root's
  // config folder even when XDG_CONFIG_HOME still names the user's, which
  // the preference store reads on purpose.
  const QString conf = QString::fromStdString(home + "/.config");
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, conf);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, conf);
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
