/*
 * Translates between Mac key codes, X11 keysyms, modifier masks and display names, and reads the
 * stored hot key from the preferences. One constant table serves the key lookups in both
 * directions by linear search. Modifiers pass through the Carbon mask as the common form: Cocoa
 * flags are converted into it, X11 bits to and from it, and the shortcut text is built from it.
 * Apart from the preferences passed in, the functions work on constants and their arguments only.
 */
#include "core/KeyCodes.h"

#include <array>

#include "core/PlistValue.h"
#include "core/PrefKeys.h"
#include "core/SmartPreferences.h"

namespace {

// `keysym` is the unshifted one, so letters are lower case there but upper case in `name`. `name`
// is UTF-8, which the arrow keys need.
struct KeyInfo {
  int32_t code;
  uint32_t keysym;
  const char* name;
};

// Virtual key codes (the layout-independent numbers of a Mac keyboard's
// keys), the keysym the same key carries on a US layout, and its name.
constexpr KeyInfo kKeys[] = {
    {0x00, 'a', "A"},
    {0x01, 's', "S"},
    {0x02, 'd', "D"},
    {0x03, 'f', "F"},
    {0x04, 'h', "H"},
    {0x05, 'g', "G"},
    {0x06, 'z', "Z"},
    {0x07, 'x', "X"},
    {0x08, 'c', "C"},
    {0x09, 'v', "V"},
    {0x0B, 'b', "B"},
    {0x0C, 'q', "Q"},
    {0x0D, 'w', "W"},
    {0x0E, 'e', "E"},
    {0x0F, 'r', "R"},
    {0x10, 'y', "Y"},
    {0x11, 't', "T"},
    {0x12, '1', "1"},
    {0x13, '2', "2"},
    {0x14, '3', "3"},
    {0x15, '4', "4"},
    {0x16, '6', "6"},
    {0x17, '5', "5"},
    {0x18, '=', "="},
    {0x19, '9', "9"},
    {0x1A, '7', "7"},
    {0x1B, '-', "-"},
    {0x1C, '8', "8"},
    {0x1D, '0', "0"},
    {0x1E, ']', "]"},
    {0x1F, 'o', "O"},
    {0x20, 'u', "U"},
    {0x21, '[', "["},
    {0x22, 'i', "I"},
    {0x23, 'p', "P"},
    {0x24, 0xff0d, "Return"},
    {0x25, 'l', "L"},
    {0x26, 'j', "J"},
    {0x27, '\'', "'"},
    {0x28, 'k', "K"},
    {0x29, ';', ";"},
    {0x2A, '\\', "\\"},
    {0x2B, ',', ","},
    {0x2C, '/', "/"},
    {0x2D, 'n', "N"},
    {0x2E, 'm', "M"},
    {0x2F, '.', "."},
    {0x30, 0xff09, "Tab"},
    {0x31, ' ', "Space"},
    {0x32, '`', "`"},
    {0x33, 0xff08, "Backspace"},
    {0x35, 0xff1b, "Esc"},
    {0x40, 0xffce, "F17"},
    {0x41, 0xffae, "Keypad ."},
    {0x43, 0xffaa, "Keypad *"},
    {0x45, 0xffab, "Keypad +"},
    {0x47, 0xff0b, "Clear"},
    {0x4B, 0xffaf, "Keypad /"},
    {0x4C, 0xff8d, "Enter"},
    {0x4E, 0xffad, "Keypad -"},
    {0x4F, 0xffcf, "F18"},
    {0x50, 0xffd0, "F19"},
    {0x51, 0xffbd, "Keypad ="},
    {0x52, 0xffb0, "Keypad 0"},
    {0x53, 0xffb1, "Keypad 1"},
    {0x54, 0xffb2, "Keypad 2"},
    {0x55, 0xffb3, "Keypad 3"},
    {0x56, 0xffb4, "Keypad 4"},
    {0x57, 0xffb5, "Keypad 5"},
    {0x58, 0xffb6, "Keypad 6"},
    {0x59, 0xffb7, "Keypad 7"},
    {0x5A, 0xffd1, "F20"},
    {0x5B, 0xffb8, "Keypad 8"},
    {0x5C, 0xffb9, "Keypad 9"},
    {0x60, 0xffc2, "F5"},
    {0x61, 0xffc3, "F6"},
    {0x62, 0xffc4, "F7"},
    {0x63, 0xffc0, "F3"},
    {0x64, 0xffc5, "F8"},
    {0x65, 0xffc6, "F9"},
    {0x67, 0xffc8, "F11"},
    {0x69, 0xffca, "F13"},
    {0x6A, 0xffcd, "F16"},
    {0x6B, 0xffcb, "F14"},
    {0x6D, 0xffc7, "F10"},
    {0x6F, 0xffc9, "F12"},
    {0x71, 0xffcc, "F15"},
    {0x72, 0xff6a, "Help"},
    {0x73, 0xff50, "Home"},
    {0x74, 0xff55, "Page Up"},
    {0x75, 0xffff, "Delete"},
    {0x76, 0xffc1, "F4"},
    {0x77, 0xff57, "End"},
    {0x78, 0xffbf, "F2"},
    {0x79, 0xff56, "Page Down"},
    {0x7A, 0xffbe, "F1"},
    {0x7B, 0xff51, "←"},
    {0x7C, 0xff53, "→"},
    {0x7D, 0xff54, "↓"},
    {0x7E, 0xff52, "↑"},
};

// Null for a code without a row, such as 0x0A. The result points into the constant table, so it
// stays valid and is not to be freed.
const KeyInfo* byCode(int32_t code) {
  for (const KeyInfo& k : kKeys)
    if (k.code == code) return &k;
  return nullptr;
}

// F1 to F19 in order, as decimal forms of the codes in kKeys: 122 is 0x7A, F1. Membership is all
// that IsFunctionKey uses.
constexpr std::array<int32_t, 19> kFunctionCodes = {122, 120, 99,  118, 96,  97,  98, 100, 101, 109,
                                                    103, 111, 105, 107, 113, 106, 64, 79,  80};
// The digits 0 to 9 come first, then = / * - + and the point. The jump from 89 to 91 is intended:
// 90 is 0x5A, which is F20.
constexpr std::array<int32_t, 16> kKeypadCodes = {82, 83, 84, 85, 86, 87, 88, 89, 91, 92, 81, 75, 67, 78, 69, 65};

// X11 modifier bits.
constexpr uint16_t kXShift = 1, kXControl = 4, kXMod1 = 8, kXMod4 = 64;

// The low 16 bits of a stored integer as a signed number, as the hot key has
// always been kept; -1 for anything that is not an integer.
int32_t low16(const PlistValue& v) {
  // Stays unset until one of the two integer forms matches; the other path returns before it is
  // read.
  int64_t n;
  if (const int64_t* i = v.IntPtr())
    n = *i;
  else if (const uint64_t* u = v.UIntPtr())
    n = int64_t(*u);
  else
    return -1;
  // Going through unsigned keeps the bit pattern. 65585 (0x10031) becomes 49, the code of Space,
  // while 40000 becomes -25536, which ReadStoredHotkey rejects as negative.
  return int16_t(uint16_t(uint64_t(n) & 0xffff));
}

}  // namespace

namespace KeyModifiers {

// Looks at bits 17 to 20 only and ignores the rest. For example 0x120000 has bits 17 and 20 set
// and gives shiftKey | cmdKey.
int32_t CocoaToCarbon(uint32_t flags) {
  int32_t mask = 0;
  if (flags & (1u << 17)) mask |= shiftKey;
  if (flags & (1u << 20)) mask |= cmdKey;
  if (flags & (1u << 19)) mask |= optionKey;
  if (flags & (1u << 18)) mask |= controlKey;
  return mask;
}

// Option becomes Mod1 and Command becomes Mod4, so Shift with Command gives 1 + 64 = 65.
// X11ToCarbon must keep the same pairs, or a mask would not survive the round trip.
uint16_t CarbonToX11(int32_t mask) {
  uint16_t x = 0;
  if (mask & shiftKey) x |= kXShift;
  if (mask & controlKey) x |= kXControl;
  if (mask & optionKey) x |= kXMod1;
  if (mask & cmdKey) x |= kXMod4;
  return x;
}

// Bits outside the four known ones are dropped, which keeps lock states out of the mask: 17 (Shift
// plus bit 16) gives just shiftKey.
int32_t X11ToCarbon(uint16_t x) {
  int32_t mask = 0;
  if (x & kXShift) mask |= shiftKey;
  if (x & kXControl) mask |= controlKey;
  if (x & kXMod1) mask |= optionKey;
  if (x & kXMod4) mask |= cmdKey;
  return mask;
}

}  // namespace KeyModifiers

namespace KeyNameManager {

bool IsFunctionKey(int32_t code) {
  for (int32_t c : kFunctionCodes)
    if (c == code) return true;
  return false;
}

bool IsKeypadKey(int32_t code) {
  for (int32_t c : kKeypadCodes)
    if (c == code) return true;
  return false;
}

// An empty result means the code has no row; keysym values are not used as an error mark.
std::optional<uint32_t> KeysymForKeyCode(int32_t code) {
  if (const KeyInfo* k = byCode(code)) return k->keysym;
  return std::nullopt;
}

std::optional<int32_t> KeyCodeForKeysym(uint32_t keysym) {
  // The table holds lower-case letters only, so 'A' (65) is raised by 32 to 'a' (97) and finds
  // code 0. Other shifted symbols are not folded: '!' has no row and gives an empty result.
  if (keysym >= 'A' && keysym <= 'Z') keysym += 'a' - 'A';
  // Each keysym stands in one row only, so the order of rows does not affect the answer, and
  // KeysymForKeyCode reverses it.
  for (const KeyInfo& k : kKeys)
    if (k.keysym == keysym) return k.code;
  return std::nullopt;
}

QString KeyName(int32_t code) {
  if (const KeyInfo* k = byCode(code)) return QString::fromUtf8(k->name);
  // Unknown codes still get a visible text: 10 becomes "Key 10".
  return QStringLiteral("Key %1").arg(code);
}

}  // namespace KeyNameManager

namespace ShortcutRecorder {

// The order of the parts is fixed, whatever order the keys were pressed in. Each part brings its
// own "+", so a mask of 0 gives an empty string.
QString StringForModifiers(int32_t mask) {
  QString s;
  if (mask & KeyModifiers::controlKey) s += "Ctrl+";
  if (mask & KeyModifiers::optionKey) s += "Alt+";
  if (mask & KeyModifiers::shiftKey) s += "Shift+";
  if (mask & KeyModifiers::cmdKey) s += "Super+";
  return s;
}

QString StringForModifiersAndKeyCode(int32_t mask, int32_t code) {
  // The trailing "+" of the modifiers serves as the joint: Shift and Command with code 49 give
  // "Shift+Super+Space", and no modifiers give plain "Space".
  return StringForModifiers(mask) + KeyNameManager::KeyName(code);
}

}  // namespace ShortcutRecorder

namespace Hotkeys {

// Code and modifiers are taken together or not at all; if either is missing or unusable, both keep
// the defaults of StoredHotkey. finderOnly is filled in either way.
StoredHotkey ReadStoredHotkey(const SmartPreferences& prefs) {
  StoredHotkey h;
  h.finderOnly = prefs.GetBool(PrefKey::HotkeyFinderOnly, false);
  const PlistValue code = prefs.CFValue(PrefKey::HotkeyCode);
  const PlistValue mods = prefs.CFValue(PrefKey::HotkeyModifiers);
  const int32_t c = low16(code), m = low16(mods);
  // The test is for negative values, not zero, because code 0 is the A key and a modifier mask of
  // 0 is accepted too.
  if (code.IsNull() || mods.IsNull() || c < 0 || m < 0) return h;
  h.code = c;
  h.modifiers = m;
  return h;
}

}  // namespace Hotkeys
