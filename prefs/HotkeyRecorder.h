#pragma once
// HotkeyRecorder: the hot-key pane of the preferences window, and the
// application's control of the hot-key helper.
//
// The pane records the global hot key (prefs/Hotkeys.h), stores it in
// "HotkeyModifiers", "HotkeyCode" and "HotkeyFinderOnly", restarts the helper
// after every change, offers "Works only in Finder" (a file manager's window
// is active) or "Works in any application", installs the helper at login
// (XDG autostart, prefs/LoginItems.h), and says in its status line whether
// the key is active: only when the running helper reports, over D-Bus, that
// it holds the same key.
//
// Restarting the helper never waits on the event loop: the running helpers
// are asked to quit over D-Bus, the pane watches their bus name go (at most
// about 2 seconds) and then starts the helper again when a key is set. The
// application (and the login item it writes) starts the helper with
// Hotkeys::kLeaveRunningHelperArg, so that start never ends a helper that
// still runs; only the user's own second start quits it. The pane watches
// the helper's bus name while it exists: a helper that ends is no longer
// reported "active".
//
// The shared values (the hot key, the Finder-only choice, the login-item
// state) exist once per process. GUI thread only.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QPointer>
#include <QRadioButton>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <optional>
#include <utility>

#include "core/TestPeer.h"
#include "prefs/ClearPushButton.h"
#include "prefs/HotkeySettingButton.h"
#include "prefs/Hotkeys.h"

class FlowLabel;

class HotkeyRecorder : public QWidget {
  Q_OBJECT
 public:
  /// The hot key: modifier mask and key code; nothing when none is set.
  using Hotkey = std::pair<int32_t, int32_t>;
  static std::optional<Hotkey> mChosenHotkey;
  static bool gHotkeyInFinderOnly;
  static bool gIsLoginItem;
  static bool gDidCheck;

  explicit HotkeyRecorder(QWidget* parent = nullptr);
  ~HotkeyRecorder() override;

  /// Set-up from the shared values (the pane's Open).
  void Setup();
  /// After a reset of all preferences: the delayed check runs again.
  void Reset();
  /// Never keeps the window open.
  bool CancelClose() { return false; }
  /// The pane's close: timers off, recording stopped, login items removed
  /// when no key is set.
  void Close();

  // Recording (the field's and clear button's handlers).
  void HotkeyEdit_Action();
  void KeyChange(bool isFlagsChange, int32_t mask, int32_t code);
  void showHotKey(const std::optional<Hotkey>& key, bool recordingNothingHeld = false);
  void cancelHotkeyInput();
  void clearHotKey();

  // Preferences and status.
  static void prefsHotkeyLoad();
  void prefsHotkeySave();
  void updateStatus();

  // The helper.
  /// The helper's executable (libexec/zelvane/ZelvaneHotkey beside the
  /// application, or helper/ZelvaneHotkey in a build tree); empty when
  /// missing ("Can't locate hotkey helper" is logged once).
  static QString AgentPath();
  /// The executable of the running helper (from its D-Bus name), or empty.
  static QString isAgentRunning();
  /// Whether the running helper, at its last answer, held exactly the
  /// chosen key (every status refresh asks again, asynchronously).
  static bool agentHoldsChosenKey();
  /// Quits every running helper, waits (without blocking) until none is left
  /// or 2 seconds passed, then starts the helper when a key is set.
  static void NotifyHotkeyAgent();
  /// At start (not as root) and after a reset: load the key; with a key, the
  /// delayed check after 1 s; without, quit a running helper and remove its
  /// login items.
  static void PerformStartupCheck();
  static void DelayedCheckLoginItem();
  static void removeAllHotkeyApps();
  static void installLoginItem(const QString& agent);

  // The controls (public for the preferences window and tests).
  QGroupBox* GroupBox1 = nullptr;
  Hotkeys::HotkeySettingButton* HotkeyEdit = nullptr;
  Hotkeys::ClearPushButton* HotkeyClear = nullptr;
  FlowLabel* HotkeyLabel = nullptr;
  QRadioButton* HotkeyFinderOnly = nullptr;
  QRadioButton* HotkeyGlobally = nullptr;
  QCheckBox* AtLoginChk = nullptr;
  QLabel* StatusTxt = nullptr;
  QTimer LoginCheckTimer;
  QTimer UpdateTimer;

  bool mSettingUp = false;
  bool mNeedsUpdateLoginStatus = false;
  bool mWasEnabledAtStart = false;
  bool mCanAccessLoginItems = false;

 private:
  friend struct TestPeer<HotkeyRecorder>;
  // The helper's executable instead of the one found (null: the one found);
  // how many times a helper was started, and with what.
  static void setAgentPath(const QString& path);
  static int agentStarts();
  static QStringList lastAgentArguments();
  void HotkeyFinderOnly_Action();
  void HotkeyGlobally_Action();
  void radioAction(bool finderOnly);
  void AtLoginChk_Action();
  void LoginCheckTimer_Action();
  void UpdateTimer_Action();
};
