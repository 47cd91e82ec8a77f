// The registry behind ui/AppShell.h: each function forwards to the member the
// shell registered, or answers neutrally.
#include "ui/AppShell.h"

#include <QApplication>
#include <QObject>
#include <QPointer>
#include <QWidget>

namespace App {
namespace {

// Built on the first call, so a hook can be registered even during static initialisation. The
// reference is to the one shared instance: a member set through Shell() takes effect at the next
// forwarded call.
ShellHooks& hooks() {
  static ShellHooks h;
  return h;
}

FindWindowOpener& opener() {
  static FindWindowOpener o;
  return o;
}

class SilentCenter final : public NotificationCenter {
 public:
  bool DeliverNotification(const UserNotification&) override { return false; }
};

// `view` turns null by itself when the object is destroyed, but `paths` stays behind, so it may be
// called only after `view` has been checked.
struct SelectionSource {
  QPointer<QObject> view;
  std::function<std::vector<std::string>()> paths;
};

SelectionSource& selection() {
  static SelectionSource s;
  return s;
}

}  // namespace

ShellHooks& Shell() { return hooks(); }

void SetFindWindowOpener(FindWindowOpener o) { opener() = std::move(o); }
const FindWindowOpener& CurrentFindWindowOpener() { return opener(); }

QWidget* OpenFindWindow(const FindWindowRequest& request) {
  // Calling an empty std::function throws std::bad_function_call, hence this test, repeated for
  // each hook below.
  if (!opener()) return nullptr;
  return opener()(request);
}

void openNewFindWindow() {
  if (hooks().openNewFindWindow) {
    hooks().openNewFindWindow();
    return;
  }
  // The default request has a null search and inNewWindow true, so the opener is asked for an
  // empty, new window.
  OpenFindWindow(FindWindowRequest{});
}

bool HandleOpenDoc(const std::string& path, bool asTemplate, bool inNewWindow) {
  return hooks().handleOpenDoc ? hooks().handleOpenDoc(path, asTemplate, inNewWindow) : false;
}

NotificationCenter& UserNotificationCenter() {
  if (hooks().userNotificationCenter) return hooks().userNotificationCenter();
  // Made once, and only if asked for before a hook is set. A caller that keeps this reference
  // stays with the silent centre even after a real one is registered.
  static SilentCenter silent;
  return silent;
}

void CheckToQuit() {
  if (hooks().checkToQuit) hooks().checkToQuit();
}

void PositionWindow(QWidget* window, const QString& keyPrefix, const QString& title) {
  if (hooks().positionWindow) {
    hooks().positionWindow(window, keyPrefix, title);
    return;
  }
  if (window && !title.isEmpty()) window->setWindowTitle(title);
}

int ActivationCount() { return hooks().activationCount ? hooks().activationCount() : 0; }

bool IsActive() {
  if (hooks().isActive) return hooks().isActive();
  return QApplication::activeWindow() != nullptr;
}

bool GotRelaunchedAsRoot() { return hooks().gotRelaunchedAsRoot ? hooks().gotRelaunchedAsRoot() : false; }

std::optional<Credentials> GetUnpw() { return hooks().getUnpw ? hooks().getUnpw() : std::nullopt; }

RelaunchResult RelaunchAsRoot(QWidget* findWindow, const std::vector<std::string>& lines,
                              const std::optional<Credentials>& credentials) {
  if (!hooks().relaunchAsRoot) return RelaunchResult::NotStarted;
  return hooks().relaunchAsRoot(findWindow, lines, credentials);
}

// Unlike the other yes/no hooks this defaults to true, yet RelaunchAsRoot without its own hook
// still returns NotStarted.
bool CanRelaunchAsRoot() { return hooks().canRelaunchAsRoot ? hooks().canRelaunchAsRoot() : true; }

void ResetAllPrefs(bool afterCrash) {
  if (hooks().resetAllPrefs) hooks().resetAllPrefs(afterCrash);
}

void ShowAboutWindow() {
  if (hooks().showAboutWindow) hooks().showAboutWindow();
}

void ShowPreferencesWindow() {
  if (hooks().showPreferencesWindow) hooks().showPreferencesWindow();
}

bool SparkleReady() { return hooks().sparkleReady ? hooks().sparkleReady() : false; }

void SparkleInit() {
  if (hooks().sparkleInit) hooks().sparkleInit();
}

bool CheckForUpdatesNow() { return hooks().checkForUpdatesNow ? hooks().checkForUpdatesNow() : false; }

bool HotkeyIsListening() { return hooks().hotkeyIsListening ? hooks().hotkeyIsListening() : false; }

void HotkeyPerformStartupCheck() {
  if (hooks().hotkeyPerformStartupCheck) hooks().hotkeyPerformStartupCheck();
}

// Focus changes may arrive in either order. If view B registers before view A reports its loss,
// A's call with active false no longer matches `s.view` and B stays the source.
void SetSelectionProvider(QObject* view, std::function<std::vector<std::string>()> selectedPaths, bool active) {
  SelectionSource& s = selection();
  if (active) {
    s.view = view;
    // Activating a null view clears the source, so no callback is kept without a view.
    s.paths = view ? std::move(selectedPaths) : nullptr;
  } else if (s.view == view) {
    s.view = nullptr;
    s.paths = nullptr;
  }
}

QObject* SelectionProvider() {
  SelectionSource& s = selection();
  // Once the view has been destroyed, this releases the leftover callback and whatever it
  // captured.
  if (!s.view) s.paths = nullptr;
  return s.view;
}

std::vector<std::string> SelectionProviderPaths() {
  SelectionSource& s = selection();
  // A destroyed view gives an empty list here, without its callback being run.
  if (!s.view || !s.paths) return {};
  return s.paths();
}

}  // namespace App
