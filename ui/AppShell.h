#pragma once
// The application as the windows see it. The find, results and preferences
// windows (and the menus) call these functions; the application shell (app/)
// fills them in at start by setting the members of App::Shell(). Until it
// does (in widget tests, say), each answers neutrally, as documented at its
// member: nothing happens, false, zero, an empty answer. Whatever owns one
// of these (the relaunch as root, the about or preferences window, the
// hot-key recorder, the update bridge) has its member set at start.
//
// The names are the application object's: callers write App::CheckToQuit(),
// App::PositionWindow(this, "FindWin", title) and so on. The services core
// already has (App::Prefs, App::RunsAsRoot, App::MyAppFolder, App::IsQuitting
// ...) are in core/AppServices.h, which this header includes.
//
// GUI thread only, all of it.
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/AppServices.h"
#include "ui/NotificationCenter.h"

class QObject;
class QWidget;
class SaveableSearchInfo;

namespace App {

// ------------------------------------------------------------ find windows

/// What the application asks of the find window's side when it opens a find
/// window (the first window at start, File > New Find Window, an opened
/// document, a search handed over by a second start or the hot key).
struct FindWindowRequest {
  /// The search to show; null: an empty new find window.
  std::shared_ptr<SaveableSearchInfo> search;
  /// The search was loaded as a template: it is detached from its file and
  /// does not start by itself (the application has already cleared
  /// SavedSearchFile and SavedAutoStart). With asTemplate and !inNewWindow
  /// the window marks the search as changed after loading it
  /// (IncreaseDefaultsSeed), so it no longer counts as the unchanged defaults.
  bool asTemplate = false;
  /// True: always a new window. False: the frontmost find window the user has
  /// not touched (reset first), else a new one.
  bool inNewWindow = true;
};

/// Opens (and shows) a find window for the request and returns it; the
/// search starts when its SavedAutoStart is set. Registered by the find
/// window's side with SetFindWindowOpener. Until then the shell shows a
/// minimal stand-in window.
using FindWindowOpener = std::function<QWidget*(const FindWindowRequest&)>;
void SetFindWindowOpener(FindWindowOpener opener);
/// The registered opener (empty when none).
const FindWindowOpener& CurrentFindWindowOpener();

/// Opens a find window through the registered opener (or the shell's
/// stand-in). Returns the window, or null when none opened.
QWidget* OpenFindWindow(const FindWindowRequest& request);

/// The application's File > New Find Window: a find window with the default
/// search when that file exists and Option was not held at launch, else an
/// empty one. Neutral: an empty window through OpenFindWindow.
void openNewFindWindow();

/// Opens a saved-search file in a find window (asTemplate: detached from its
/// file and not started; otherwise it starts unless Option is held now).
/// Returns false (and opens nothing) when the file does not load.
bool HandleOpenDoc(const std::string& path, bool asTemplate, bool inNewWindow);

// ------------------------------------------------------------- notifications

/// The shared centre, made on first use; never null. Neutral (no shell):
/// a centre that delivers nothing and answers false.
NotificationCenter& UserNotificationCenter();

// ------------------------------------------------------------ the application

/// Called by a window's close handling once the window no longer counts as
/// open: quits (orderly) when no window is left and "QuitWhenNoMoreWindows"
/// (default true) allows it. Neutral: nothing.
void CheckToQuit();

/// Places `window` from the stored positions under `keyPrefix` ("FindWin",
/// "ResultsWin"), cascading away from other windows, gives it the stored
/// width and a title unique among the open windows (`title` empty: the title
/// is left alone), and stores what it chose. Neutral: sets the title only.
void PositionWindow(QWidget* window, const QString& keyPrefix, const QString& title);

/// How many times the application became active; a results window re-checks
/// its items when this grew since it last looked. Neutral: 0.
int ActivationCount();

/// Whether the application is the active one. Neutral: true when one of its
/// windows is active.
bool IsActive();

/// This is the copy started as root with "-import:". Neutral: false.
bool GotRelaunchedAsRoot();

/// Administrator credentials kept for the relaunch as root, when any.
struct Credentials {
  QString user;
  QString password;
};
/// Neutral (and on Linux always): none; pkexec asks the user itself.
std::optional<Credentials> GetUnpw();

/// What became of a relaunch as root.
enum class RelaunchResult {
  NotStarted,  ///< refused, cancelled, failed, or no relaunch on this system
  Started,     ///< the root copy runs; the window was closed or the app quits
  /// The authentication is under way (the event loop keeps running): once
  /// the root copy reports that it runs, the window closes or the
  /// application quits; otherwise the window stays as it was (a failure
  /// other than a dismissed authentication is said in an alert).
  Pending,
};
/// Starts the program as root with the search of `findWindow` ("-import:"
/// and `lines` joined by 0x01, plus "SavedPath ..." when it has a file).
/// Neutral: NotStarted.
RelaunchResult RelaunchAsRoot(QWidget* findWindow, const std::vector<std::string>& lines,
                              const std::optional<Credentials>& credentials);

/// Whether Find All can start a root copy in this session: one that can
/// show windows (an X11 display, also XWayland's) and polkit's pkexec. On a
/// pure Wayland session a program run as root cannot open a window. Neutral:
/// true.
bool CanRelaunchAsRoot();

/// Clears all preferences but a few (see the preferences window's reset) and
/// resets what depends on them. Neutral: nothing.
void ResetAllPrefs(bool afterCrash);

/// The about window and the preferences window (each one shared instance),
/// shown and brought to the front. Neutral: nothing.
void ShowAboutWindow();
void ShowPreferencesWindow();

/// The update checker is loaded and usable. Neutral: false.
bool SparkleReady();
/// Re-runs the update-checker set-up (after a preferences reset). Neutral:
/// nothing.
void SparkleInit();
/// Asks the update checker to check now (the Help menu's item). Neutral:
/// false (the caller then opens the web site).
bool CheckForUpdatesNow();

/// The hot-key recorder is listening for a key (menus then stay disabled).
/// Neutral: false.
bool HotkeyIsListening();
/// Checks that the hot-key helper runs (and is a login item) exactly when a
/// hot key is set. Neutral: nothing.
void HotkeyPerformStartupCheck();

// ----------------------------------------------------------- Services menu

/// The view whose selected files the desktop's services are offered, set by
/// a results window's views as they gain and lose focus. With `active` the
/// view becomes the one source (replacing any other); without, the source is
/// cleared only when it is that view. `selectedPaths` gives the selection's
/// POSIX paths (raw bytes) when asked.
void SetSelectionProvider(QObject* view, std::function<std::vector<std::string>()> selectedPaths, bool active);
/// The current source, or null.
QObject* SelectionProvider();
/// The current source's selection; empty without one.
std::vector<std::string> SelectionProviderPaths();

// ------------------------------------------------------------ registration

/// The members set at start (by app/; the find-window opener through
/// FindWin::RegisterWithApp). Each empty member
/// means "not registered": its function above answers neutrally.
struct ShellHooks {
  std::function<void()> checkToQuit;
  std::function<void(QWidget*, const QString&, const QString&)> positionWindow;
  std::function<int()> activationCount;
  std::function<bool()> isActive;
  std::function<bool()> gotRelaunchedAsRoot;
  std::function<std::optional<Credentials>()> getUnpw;
  std::function<RelaunchResult(QWidget*, const std::vector<std::string>&, const std::optional<Credentials>&)>
      relaunchAsRoot;
  std::function<bool()> canRelaunchAsRoot;
  std::function<void(bool afterCrash)> resetAllPrefs;
  std::function<void()> openNewFindWindow;
  std::function<bool(const std::string&, bool, bool)> handleOpenDoc;
  std::function<NotificationCenter&()> userNotificationCenter;
  std::function<void()> showAboutWindow;
  std::function<void()> showPreferencesWindow;
  std::function<bool()> sparkleReady;
  std::function<void()> sparkleInit;
  std::function<bool()> checkForUpdatesNow;
  std::function<bool()> hotkeyIsListening;
  std::function<void()> hotkeyPerformStartupCheck;
};

/// The registry. GUI thread only.
ShellHooks& Shell();

}  // namespace App
