#pragma once
// App: the few services of the application object that the lower layers use,
// and the hooks by which the application shell fills in what only it can do
// (the crash dialog, the orderly quit, the find windows' volume lists, theme
// colours and fonts). Until the shell registers a hook, a neutral stand-in
// answers (documented at each hook). Every function here may be called from
// any thread unless stated otherwise.
#include <QString>
#include <functional>
#include <initializer_list>
#include <string>
#include <sys/types.h>

#include "core/Color.h"

class SmartPreferences;

namespace App {

/// The one preference store, created on first use and kept for the life of
/// the process. Over $XDG_CONFIG_HOME/<bundle id>.plist; for the root copy
/// over the same file in the invoking user's config folder. Right after
/// creating it stores "WrittenByVersion", moves "ExpertMode" to "Mode.Expert"
/// (or presets "Mode.Expert" = false) and synchronises.
SmartPreferences& Prefs();

/// The user's data folder ($XDG_DATA_HOME, else ~/.local/share;
/// QStandardPaths::GenericDataLocation; for the root copy the invoking
/// user's). Not created. Raw bytes; empty when unknown.
std::string DataFolder();

/// The invoking user's own folders in the root copy. The copy's
/// environment is root's (what the toolkit reads through it is root's), so
/// the folders the copy itself keeps for the user are noted here before
/// that: the home from the password database, the others the user's
/// defaults below it (or what the start's environment named for the user).
struct UsersFolders {
  std::string home;
  std::string config;
  std::string data;
  std::string cache;
};
void SetInvokingUsersFolders(const UsersFolders& folders);
/// Only the data folder (for tests). Empty: every folder is looked up again.
void SetInvokingUsersDataFolder(const std::string& folder);

/// The user's home folder (QDir::homePath; for the root copy the invoking
/// user's, never root's HOME). Raw bytes; empty when unknown.
std::string HomeFolder();

/// The user's cache folder ($XDG_CACHE_HOME, else ~/.cache; for the root
/// copy the invoking user's). Not created. Raw bytes.
std::string CacheFolder();

/// The application's support folder, $XDG_DATA_HOME/Zelvane
/// (QStandardPaths::GenericDataLocation + "/Zelvane"; for the root copy the
/// invoking user's), created when missing. Empty when it cannot be made or is
/// not a folder. Raw bytes, no trailing "/".
std::string MyAppFolder();

/// The user's desktop folder (QStandardPaths::DesktopLocation; for the root
/// copy the invoking user's ~/Desktop). Not created. Raw bytes.
std::string DesktopFolder();

/// The folder a Save dialog first shows: the user's documents folder when
/// it is a folder (for the root copy the invoking user's: XDG_DOCUMENTS_DIR
/// of that user's "user-dirs.dirs", read with that user's identity), else the
/// user's home folder. Raw bytes.
std::string DocumentsFolder();

/// The user's config folder ($XDG_CONFIG_HOME, else ~/.config; for the root
/// copy the invoking user's). Raw bytes.
std::string ConfigFolder();

/// True for the copy relaunched with administrator rights: effective user 0
/// AND PKEXEC_UID or SUDO_UID set, or the process that became the invoking
/// user at its start (Privileges::Dropped). A plain root shell (development,
/// CI) is a normal copy.
bool RunsAsRoot();

/// The user who started the root copy (from PKEXEC_UID, else SUDO_UID), and
/// that user's primary group (SUDO_GID, else from getpwuid). Only meaningful
/// when RunsAsRoot(); otherwise the process's real ids.
uid_t InvokingUid();
gid_t InvokingGid();

/// When RunsAsRoot(): gives the file to the invoking user. Opens the path
/// with O_NOFOLLOW (a symbolic link is left alone) and fchowns the
/// descriptor; never chowns by path. Does nothing otherwise. Returns false
/// when the owner could not be changed.
bool FixFileOwner(const std::string& path);
/// The same on an open descriptor the caller holds.
bool FixFileOwnerFd(int fd);

/// Whether sizes use binary units by default: false (a current system).
bool OSUsesBinaryUnits();

/// The language code of the translation in force ("en" without one).
QString LangCode();

/// The first of `relativePaths` (relative to the folder of `executable`)
/// that is an executable file, as a canonical path; empty when none is. How
/// the programs find each other in an installation (bin/, libexec/zelvane/)
/// and in a build tree.
QString ExecutableNear(const QString& executable, std::initializer_list<const char*> relativePaths);

/// True on the thread that runs the event loop (the QCoreApplication's).
bool IsMainThread();

/// True once the orderly quit has begun (never false again afterwards).
bool IsQuitting();
/// Marks the orderly quit as begun; the shell's quit step calls it first.
void SetQuitting();

/// The bundle version ("CFBundleVersion"), from the build's version.
QString BundleVersion();

/// Stopping the user's preference daemon after a root copy's quit: nothing
/// to stop here (the preference file is re-read at every synchronisation),
/// so this does nothing. Never runs a shell command.
void KillPrefsDaemon();

/// Cancels the pending first-window decision of start-up (its zero-delay
/// timer), as a Services request or an opened document does. Without a hook:
/// nothing. Event-loop thread only.
void SetStopNewDocTimerHook(std::function<void()> hook);
void stopNewDocTimer();

// ---------------------------------------------------------------- hooks

/// What the failure dialog shows. Buttons: `quitCaption` (the default
/// button) and `ignoreCaption`; `escapeChoosesIgnore` tells whether Escape
/// answers Ignore.
struct CrashDialogRequest {
  QString message;
  QString explanation;
  QString quitCaption;
  QString ignoreCaption;
  bool escapeChoosesIgnore = false;
};
enum class CrashChoice { Ignore, Quit };

/// Shows the dialog modally and returns the choice. Always called on the
/// event-loop thread: a failure on another thread posts the request there and
/// the failing thread goes on as if Ignore had been chosen. Without a hook
/// (tools, tests) no dialog is shown and the answer is Ignore.
using CrashDialogHook = std::function<CrashChoice(const CrashDialogRequest&)>;
void SetCrashDialogHook(CrashDialogHook hook);

/// The form the GUI registers, since a dialog may not wait in a nested event
/// loop: shows the dialog and returns at once; `answer` is called once, later,
/// on the event loop, with the user's choice ("HadCrash" stays set until
/// then). Called on the event-loop thread only. When both forms are set this
/// one wins.
using CrashDialogAsyncHook = std::function<void(const CrashDialogRequest&, std::function<void(CrashChoice)> answer)>;
void SetCrashDialogAsyncHook(CrashDialogAsyncHook hook);

/// The application's orderly quit (`dontQuit` false: quit afterwards).
/// Without a hook: synchronises the preferences and, unless `dontQuit`,
/// asks the QCoreApplication to quit.
using QuitOrderlyHook = std::function<void(bool dontQuit)>;
void SetQuitOrderlyHook(QuitOrderlyHook hook);
void QuitOrderly(bool dontQuit);

/// Tells every find window that the volume list or the special folders
/// changed, so that each rebuilds its where menu. Without a hook: nothing.
void SetVolsListHasChangedHook(std::function<void()> hook);
void VolsListHasChanged();

/// A theme colour by its brush number (57: the alternating row colour of
/// lists). Without a hook, or when the hook cannot tell: pure red, as when a
/// theme brush cannot be read.
void SetThemeColorHook(std::function<Color(int brush)> hook);
Color ThemeColor(int brush);

/// The system's small font size in points, rounded. Without a hook: 11.
void SetSmallFontSizeHook(std::function<int()> hook);
int SmallSystemFontSize();

}  // namespace App
