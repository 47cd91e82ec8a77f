#pragma once
// The vocabulary of the global hot key, shared by the preferences window
// (which records and stores it) and the hot-key helper (which registers it).
//
// A hot key is stored as two numbers: a modifier mask with the bits Command
// 0x100, Shift 0x200, Option 0x800 and Control 0x1000, and a virtual key code,
// the layout-independent number of a physical key (53 Escape, 49 Space,
// 122 F1 ...). On X11 a key code maps to the keysym that key carries on a US
// layout, and the modifiers map Command→Super (Mod4), Option→Alt (Mod1),
// Control→Control, Shift→Shift.
//
// Pure functions and constant tables; any thread.
#include <QString>
#include <cstdint>
#include <optional>

class SmartPreferences;

namespace KeyModifiers {

constexpr int32_t cmdKey = 0x100;
constexpr int32_t shiftKey = 0x200;
constexpr int32_t optionKey = 0x800;
constexpr int32_t controlKey = 0x1000;

/// The modifier mask from the modifier flags of a key event in the
/// NSEvent layout (Shift 1<<17, Control 1<<18, Option 1<<19, Command 1<<20);
/// every other bit (Caps Lock, numeric pad, function key) is dropped.
int32_t CocoaToCarbon(uint32_t flags);

/// X11 modifier bits (xcb_mod_mask_t) of a modifier mask: Shift 1, Control 4,
/// Mod1 (Alt) 8, Mod4 (Super) 64.
uint16_t CarbonToX11(int32_t mask);
/// The modifier mask of X11 modifier bits (Lock and the other Mod bits are dropped).
int32_t X11ToCarbon(uint16_t x11);

}  // namespace KeyModifiers

namespace KeyNameManager {

/// F1 to F19 (not F20).
bool IsFunctionKey(int32_t code);
/// Keypad digits and the six operators (not Clear, not Enter).
bool IsKeypadKey(int32_t code);
/// Nothing to do: the tables are constants. Kept for callers that ask.
inline void Initialize() {}

/// The X11 keysym of a virtual key code (US layout); nothing for a code
/// without one (modifier keys, unknown codes).
std::optional<uint32_t> KeysymForKeyCode(int32_t code);
/// The virtual key code of an X11 keysym (letters in either case); nothing
/// for a keysym no key code stands for.
std::optional<int32_t> KeyCodeForKeysym(uint32_t keysym);

/// A short name of the key ("A", "F1", "Space", "Keypad 5", "←"); "Key <n>"
/// for a code without a name.
QString KeyName(int32_t code);

}  // namespace KeyNameManager

namespace ShortcutRecorder {

/// "Ctrl+Alt+Shift+Super+" style text of the modifiers alone (each
/// followed by "+"); empty for 0.
QString StringForModifiers(int32_t mask);
/// The whole combination: the modifiers' text, then the key's name.
QString StringForModifiersAndKeyCode(int32_t mask, int32_t code);

}  // namespace ShortcutRecorder

namespace Hotkeys {

/// The stored hot key as both programs read it.
struct StoredHotkey {
  int32_t code = -1;       ///< -1: none
  int32_t modifiers = -1;  ///< -1: none
  bool finderOnly = false;
  /// A hot key is defined: both keys stored as integers, and the low 16 bits
  /// of each, taken as a signed number, are not negative.
  bool Valid() const { return code >= 0 && modifiers >= 0; }
};

/// Reads "HotkeyCode", "HotkeyModifiers" and "HotkeyFinderOnly" (default
/// false) with the one validity rule: both integer keys must be there;
/// their low 16 bits are taken as signed numbers; one missing leaves both -1.
StoredHotkey ReadStoredHotkey(const SmartPreferences& prefs);

/// The helper's argument for a start by the application or its login entry:
/// while a helper runs, such a start leaves it running and ends itself. A
/// start without it (the user's own) makes the running helper quit.
inline constexpr const char* kLeaveRunningHelperArg = "--if-not-running";

}  // namespace Hotkeys
