// The application services core needs, and the hooks the shell fills in.
//
// The root copy is recognised by its effective user 0 together with the
// variable pkexec or sudo leaves behind (PKEXEC_UID, SUDO_UID), and, once it
// has become the invoking user at its start, by that drop
// (platform/Privileges): a plain root shell, as in development and CI,
// behaves as a normal copy. The root copy
// finds the invoking user's folders through getpwuid of that id and hands
// every file it creates there back to the user.
#include "core/AppServices.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <QCoreApplication>
#include <QStandardPaths>
#include <QThread>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/AppServicesInternal.h"
#include "core/AsInvokingUser.h"
#include "core/Config.h"
#include "core/FileIO.h"
#include "core/HookSlot.h"
#include "core/PrefKeys.h"
#include "core/SmartPreferences.h"
#include "core/Tr.h"
#include "core/UserPlaces.h"
#include "platform/Privileges.h"
#include "zv/Version.h"

namespace App {
namespace {

struct Hooks {
  HookSlot<CrashDialogHook> crashDialog;
  HookSlot<CrashDialogAsyncHook> crashDialogAsync;
  HookSlot<std::function<void()>> stopNewDocTimer;
  HookSlot<QuitOrderlyHook> quitOrderly;
  HookSlot<std::function<void()>> volsListChanged;
  HookSlot<std::function<Color(int)>> themeColor;
  HookSlot<std::function<int()>> smallFontSize;
};

Hooks& hooks() {
  static Hooks* h = new Hooks;  // never destroyed: used from exit-time code
  return *h;
}

bool parseId(const char* s, unsigned long& out) {
  if (!s || !*s) return false;
  char* end = nullptr;
  errno = 0;
  out = std::strtoul(s, &end, 10);
  return errno == 0 && end && *end == '\0';
}

// The invoking user's id from the environment, when there is one.
bool invokingFromEnv(uid_t& uid) {
  unsigned long v = 0;
  if (parseId(std::getenv("PKEXEC_UID"), v) || parseId(std::getenv("SUDO_UID"), v)) {
    uid = uid_t(v);
    return true;
  }
  return false;
}

std::string homeOf(uid_t uid) {
  struct passwd pw {};
  struct passwd* res = nullptr;
  char buf[4096];
  if (getpwuid_r(uid, &pw, buf, sizeof buf, &res) == 0 && res && res->pw_dir) return res->pw_dir;
  return std::string();
}

std::string envOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return (v && *v) ? std::string(v) : fallback;
}

std::string qtLocation(QStandardPaths::StandardLocation loc) {
  return QStandardPaths::writableLocation(loc).toStdString();
}

}  // namespace

bool RunsAsRoot() {
  if (Privileges::Dropped()) return true;  // root's copy, now the invoking user
  uid_t uid = 0;
  return ::geteuid() == 0 && invokingFromEnv(uid);
}

uid_t InvokingUid() {
  uid_t uid = 0;
  if (::geteuid() == 0 && invokingFromEnv(uid)) return uid;
  return ::getuid();
}

gid_t InvokingGid() {
  if (!RunsAsRoot()) return ::getgid();
  unsigned long v = 0;
  if (!std::getenv("PKEXEC_UID") && parseId(std::getenv("SUDO_GID"), v)) return gid_t(v);
  struct passwd pw {};
  struct passwd* res = nullptr;
  char buf[4096];
  if (getpwuid_r(InvokingUid(), &pw, buf, sizeof buf, &res) == 0 && res) return res->pw_gid;
  return gid_t(InvokingUid());
}

namespace {

std::mutex gUsersFoldersMutex;
UsersFolders gUsersFolders;

// One of the invoking user's folders as noted at the root copy's start;
// else what the environment names, else the default below the user's home.
std::string usersFolder(std::string UsersFolders::*which, const char* variable, const char* below) {
  {
    std::lock_guard<std::mutex> lock(gUsersFoldersMutex);
    if (!(gUsersFolders.*which).empty()) return gUsersFolders.*which;
  }
  const std::string home = HomeFolder();
  return envOr(variable, home.empty() || home == "/" ? std::string() : home + below);
}

}  // namespace

void SetInvokingUsersFolders(const UsersFolders& folders) {
  std::lock_guard<std::mutex> lock(gUsersFoldersMutex);
  gUsersFolders = folders;
}

void SetInvokingUsersDataFolder(const std::string& folder) {
  std::lock_guard<std::mutex> lock(gUsersFoldersMutex);
  gUsersFolders = UsersFolders{};
  gUsersFolders.data = folder;
}

std::string HomeFolder() {
  if (!RunsAsRoot()) return QFile::encodeName(QDir::homePath()).toStdString();
  {
    std::lock_guard<std::mutex> lock(gUsersFoldersMutex);
    if (!gUsersFolders.home.empty()) return gUsersFolders.home;
  }
  return homeOf(InvokingUid());
}

std::string ConfigFolder() {
  if (RunsAsRoot()) return usersFolder(&UsersFolders::config, "XDG_CONFIG_HOME", "/.config");
  return qtLocation(QStandardPaths::GenericConfigLocation);
}

std::string CacheFolder() {
  if (RunsAsRoot()) return usersFolder(&UsersFolders::cache, "XDG_CACHE_HOME", "/.cache");
  return qtLocation(QStandardPaths::GenericCacheLocation);
}

std::string DesktopFolder() {
  if (RunsAsRoot()) return HomeFolder() + "/Desktop";
  return qtLocation(QStandardPaths::DesktopLocation);
}

std::string DocumentsFolder() {
  if (!RunsAsRoot()) {
    const QString docs = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFile::encodeName(!docs.isEmpty() && QFileInfo(docs).isDir() ? docs : QDir::homePath()).toStdString();
  }
  // Root's own folders mean nothing to the user, whose files the root copy
  // saves with the user's identity: the user's list and folders, read as
  // the user.
  const std::string home = HomeFolder();
  std::string text;
  const CoreFileIO::UserFolder config = CoreFileIO::UserFolder::Open(ConfigFolder(), false);
  // The list names a dozen folders: a file far larger is no list of them.
  constexpr size_t kMaxUserDirsBytes = 64 * 1024;
  const std::string docs = CoreFileIO::ReadWholeFile(config, "user-dirs.dirs", text, kMaxUserDirsBytes) == 0
                               ? UserDirOf(text, "XDG_DOCUMENTS_DIR", home)
                               : std::string();
  AsInvokingUser asUser;
  struct stat st {};
  if (asUser.ok() && !docs.empty() && ::stat(docs.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return docs;
  return home;
}

std::string DataFolder() {
  if (!RunsAsRoot()) return qtLocation(QStandardPaths::GenericDataLocation);
  return usersFolder(&UsersFolders::data, "XDG_DATA_HOME", "/.local/share");
}

std::string MyAppFolder() {
  std::string data = DataFolder();
  if (data.empty()) return std::string();
  std::string folder = data + "/Zelvane";
  // For the root copy this also refuses a folder that is not the user's own.
  if (!CoreFileIO::UserFolder::Open(folder, true).ok()) return std::string();
  return folder;
}

bool FixFileOwnerFd(int fd) {
  if (!RunsAsRoot()) return true;
  return ::fchown(fd, InvokingUid(), InvokingGid()) == 0;
}

bool FixFileOwner(const std::string& path) {
  if (!RunsAsRoot()) return true;
  // O_NOFOLLOW: a symbolic link planted at the path is refused, never followed.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  const bool ok = FixFileOwnerFd(fd);
  ::close(fd);
  return ok;
}

bool OSUsesBinaryUnits() { return false; }

QString LangCode() { return Tr::Lookup("App.LangCode", "en"); }

QString ExecutableNear(const QString& executable, std::initializer_list<const char*> relativePaths) {
  const QDir dir = QFileInfo(executable).absoluteDir();
  for (const char* rel : relativePaths) {
    const QFileInfo f(dir.filePath(QString::fromUtf8(rel)));
    if (f.isFile() && f.isExecutable()) return f.canonicalFilePath();
  }
  return QString();
}

bool IsMainThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

SmartPreferences& Prefs() {
  static SmartPreferences* store = [] {
    // Never destroyed with the other statics (code running at exit may still
    // read settings); pending changes are written by an exit handler.
    auto* p = RunsAsRoot()
                  ? new SmartPreferences(SmartPreferences::FilePath{ConfigFolder() + "/" ZV_BUNDLE_ID ".plist"})
                  : new SmartPreferences(std::string(ZV_BUNDLE_ID));
    p->SetValue(PrefKey::WrittenByVersion, PlistValue(ZV_BUNDLE_VERSION));
    // Presets: the old "ExpertMode" key moves to "Mode.Expert".
    if (p->HasKey(PrefKey::ExpertMode)) {
      p->SetValue(PrefKey::ModeExpert, PlistValue(p->GetBool(PrefKey::ExpertMode, false)));
      p->Remove(PrefKey::ExpertMode);
    } else if (!p->HasKey(PrefKey::ModeExpert)) {
      p->SetValue(PrefKey::ModeExpert, PlistValue(false));
    }
    p->Sync(false);
    // The last save, after the event loop: ends the writer thread and writes
    // what is still pending.
    std::atexit([] { Prefs().Flush(); });
    return p;
  }();
  return *store;
}

CrashDialogHook detail::CurrentCrashDialogHook() {
  auto hook = hooks().crashDialog.Get();
  return hook ? *hook : CrashDialogHook();
}

CrashDialogAsyncHook detail::CurrentCrashDialogAsyncHook() {
  auto hook = hooks().crashDialogAsync.Get();
  return hook ? *hook : CrashDialogAsyncHook();
}

void SetCrashDialogAsyncHook(CrashDialogAsyncHook hook) { hooks().crashDialogAsync.Set(std::move(hook)); }

namespace {
std::atomic<bool> gQuitting{false};
}  // namespace

bool IsQuitting() { return gQuitting.load(); }
void SetQuitting() { gQuitting.store(true); }

QString BundleVersion() { return QStringLiteral(ZV_BUNDLE_VERSION); }

void KillPrefsDaemon() {}

void SetStopNewDocTimerHook(std::function<void()> hook) { hooks().stopNewDocTimer.Set(std::move(hook)); }

void stopNewDocTimer() { hooks().stopNewDocTimer.Call(); }

void SetCrashDialogHook(CrashDialogHook hook) { hooks().crashDialog.Set(std::move(hook)); }

void SetQuitOrderlyHook(QuitOrderlyHook hook) { hooks().quitOrderly.Set(std::move(hook)); }

void QuitOrderly(bool dontQuit) {
  if (hooks().quitOrderly.Call(dontQuit)) return;
  Config::Quit();
  Prefs().SaveSoon();  // the exit handler's flush finishes it
  if (!dontQuit)
    if (QCoreApplication* app = QCoreApplication::instance())
      QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}

void SetVolsListHasChangedHook(std::function<void()> hook) { hooks().volsListChanged.Set(std::move(hook)); }

void VolsListHasChanged() { hooks().volsListChanged.Call(); }

void SetThemeColorHook(std::function<Color(int)> hook) { hooks().themeColor.Set(std::move(hook)); }

Color ThemeColor(int brush) { return hooks().themeColor.CallOr(Color::FromRGB(255, 0, 0), brush); }

void SetSmallFontSizeHook(std::function<int()> hook) { hooks().smallFontSize.Set(std::move(hook)); }

int SmallSystemFontSize() { return hooks().smallFontSize.CallOr(11); }

}  // namespace App
