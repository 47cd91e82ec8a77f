#pragma once
// Hotkeys: recording a key combination (the drawn controls of the hot-key
// field: HotkeySettingButton.h, ClearPushButton.h).
//
// While recording runs, an event filter on the application takes every key
// press and modifier change of the application's windows (nothing reaches a
// window or a menu meanwhile) and hands it to the KeyChangeProc as
// (isFlagsChange, modifier mask, key code): key presses with code ≥ 0, held
// modifier changes with code -1; auto-repeats are swallowed. Only one
// recording runs in the process.
//
// Qt's modifiers map to the stored mask as the helper registers it:
// Meta (Super) → Command 0x100, Shift → 0x200, Alt → Option 0x800,
// Control → 0x1000 (the keypad flag is no modifier). The key code comes from
// the event's X keysym (core/KeyCodes.h), or, where the platform gives none
// (offscreen tests), from Qt's key.
//
// GUI thread only.
#include <QKeyEvent>
#include <cstdint>
#include <functional>

namespace Hotkeys {

using KeyChangeProc = std::function<void(bool isFlagsChange, int32_t mask, int32_t code)>;

/// The procedure the next recording will call.
void SetKeyChangeDelegate(KeyChangeProc proc);
/// Starts recording (nothing when already recording: the running one keeps
/// its procedure).
void StartListening();
/// Ends recording (also from inside the procedure).
void StopListening();
bool IsListening();

/// The stored modifier mask of Qt's modifiers.
int32_t MaskOfQtModifiers(Qt::KeyboardModifiers mods);
/// The virtual key code of a key event; -1 when no code stands for it.
int32_t KeyCodeOfEvent(const QKeyEvent& event);

}  // namespace Hotkeys
