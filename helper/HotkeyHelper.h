#pragma once
// HotkeyHelper: the program ZelvaneHotkey, which owns the global hot key.
//
// It reads the hot key once, at start, from the application's preference file
// (through a store of its own; it never writes the file), registers it with
// the X server and, each time the key is pressed, calls the application's
// D-Bus method HotKey, starting the application first when it does not run.
// In file-manager-only mode the key is grabbed only while a file manager's
// window is the active one.
//
// Without an X display (a Wayland session), or when the X server refuses the
// grab of a global key, the key goes to the desktop portal's GlobalShortcuts
// instead (PortalHotkey). The portal knows no active window: without an X
// display the key then works everywhere, also in file-manager-only mode;
// with one, a refused grab in file-manager-only mode stays an error (the key
// must follow the active window). Only when no way takes the key is the
// registration error written. A changed hot key reaches the helper through
// a restart: the preferences window quits it and starts it again.
//
// On the session bus it owns "<bundle id>.hotkey" (see docs/platform.md):
// Quit and Reopen end it; RegisteredHotkey tells which key it actually holds.
// A second start finds the name taken, calls Reopen on the running helper
// (which quits) and ends itself, as opening a running helper again always did:
// that is how a user quits it. The application and its login entry start the
// helper with Hotkeys::kLeaveRunningHelperArg: such a start, finding the name
// taken, leaves the running helper alone and ends itself (exit status 0),
// so a login entry that runs after the application started the helper, or a
// restart that comes before the old helper went, never ends the running one.
//
// When the X display it holds the key on goes away, the helper ends (exit
// status 0, one line): the session it served is over.
//
// Error lines go to standard error, one line each; nothing else is written.
// One thread: the event loop. SIGTERM (and SIGINT) end the loop (exit status 0)
// through QuitSignals; main blocks them on its first line.
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <memory>
#include <string>

#include "core/KeyCodes.h"

class X11Hotkey;
class PortalHotkey;
class QuitSignals;

class HotkeyHelper : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.zelvane.Zelvane.hotkey")
 public:
  struct Options {
    std::string bundleID;   ///< the application's: names its preference file and D-Bus service
    QString appExecutable;  ///< how to start the application when it does not run
    /// Started by the application or its login entry: a running helper is
    /// left running (instead of being asked to quit) and this start ends.
    bool leaveRunningHelper = false;
  };
  explicit HotkeyHelper(Options options);
  ~HotkeyHelper() override;

  /// Runs the start-up steps. Returns -1 when the helper goes on running
  /// (enter the event loop), else the exit status to end with now.
  int Start();

  /// Where the application's executable is expected beside this program:
  /// <prefix>/bin/zelvane for <prefix>/libexec/zelvane/ZelvaneHotkey, or
  /// app/zelvane in a build tree; else "zelvane" on PATH. Empty when none.
  static QString FindAppExecutable(const QString& helperExecutable);

  /// The file-manager classes (WM_CLASS, compared without case) in whose
  /// windows a file-manager-only hot key works.
  static bool IsFileManagerClass(const QString& wmClass);

 public slots:
  // The D-Bus interface.
  void Quit();
  void Reopen();
  /// {"code": i, "modifiers": i, "finderOnly": b, "registered": b,
  /// "via": s, "trigger": s}: the key read at start, whether it is held now,
  /// and by what: "x11" (a key grab) or "portal" (GlobalShortcuts, with the
  /// trigger the portal reports); "via" is empty while nothing holds it.
  QVariantMap RegisteredHotkey();

 private:
  void registerHotKey();
  void registerWithPortal();
  void registrationFailed();
  void frontChanged();
  void hotKeyPressed();
  void callApplication();

  Options mOptions;
  Hotkeys::StoredHotkey mKey;
  std::unique_ptr<X11Hotkey> mX11;
  std::unique_ptr<PortalHotkey> mPortal;
  QuitSignals* mSignals = nullptr;
  bool mWaitingForApp = false;
};
