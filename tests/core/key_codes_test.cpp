// The hot key's vocabulary: modifier conversion, key sets, X11 keysyms, the
// display text, and the one rule by which both programs read a stored key.
#include <gtest/gtest.h>

#include "core/AppServices.h"
#include "core/KeyCodes.h"
#include "core/SmartPreferences.h"

namespace {

TEST(KeyCodes, CocoaFlagsBecomeTheModifierMask) {
  struct Case {
    uint32_t flags;
    int32_t mask;
  };
  // Bit 20 gives 0x100, bit 17 0x200, bit 19 0x800 and bit 18 0x1000, so bits 20, 19 and 17
  // together make 0xB00. Bits 16 and 23 add nothing to the mask.
  const Case cases[] = {
      {(1u << 20) | (1u << 19) | (1u << 17), 0xB00},
      {(1u << 20) | (1u << 19) | (1u << 18) | (1u << 17), 0x1B00},
      {(1u << 20) | (1u << 17), 0x300},
      {1u << 16, 0},  // Caps Lock alone
      {1u << 23, 0},  // the function-key flag alone
      {(1u << 20) | (1u << 16), 0x100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    EXPECT_EQ(KeyModifiers::CocoaToCarbon(c.flags), c.mask);
    // The mask must survive the trip to X11 bits and back, so no two of the four modifiers may
    // share an X11 bit. A mask of 0 stays 0.
    EXPECT_EQ(KeyModifiers::X11ToCarbon(KeyModifiers::CarbonToX11(c.mask)), c.mask);
  }
  EXPECT_EQ(KeyModifiers::CarbonToX11(KeyModifiers::cmdKey), 64) << "Command is Super (Mod4)";
  EXPECT_EQ(KeyModifiers::CarbonToX11(KeyModifiers::optionKey), 8) << "Option is Alt (Mod1)";
}

TEST(KeyCodes, FunctionAndKeypadSets) {
  EXPECT_TRUE(KeyNameManager::IsFunctionKey(122));
  EXPECT_TRUE(KeyNameManager::IsFunctionKey(80));
  EXPECT_FALSE(KeyNameManager::IsFunctionKey(90)) << "F20";
  // -1 is also the code ReadStoredHotkey gives when no usable key is stored, so it must not pass
  // for a function key.
  EXPECT_FALSE(KeyNameManager::IsFunctionKey(-1));
  EXPECT_FALSE(KeyNameManager::IsFunctionKey(65));
  EXPECT_TRUE(KeyNameManager::IsKeypadKey(65));
  EXPECT_TRUE(KeyNameManager::IsKeypadKey(81));
  EXPECT_FALSE(KeyNameManager::IsKeypadKey(76)) << "keypad Enter";
  EXPECT_FALSE(KeyNameManager::IsKeypadKey(71)) << "keypad Clear";
}

TEST(KeyCodes, KeysymsAndNamesGoBothWays) {
  struct Case {
    int32_t code;
    uint32_t keysym;
    const char* name;
  };
  const Case cases[] = {{0, 'a', "A"},       {49, ' ', "Space"},       {53, 0xff1b, "Esc"}, {122, 0xffbe, "F1"},
                        {80, 0xffd0, "F19"}, {82, 0xffb0, "Keypad 0"}, {126, 0xff52, "↑"},  {18, '1', "1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(KeyNameManager::KeysymForKeyCode(c.code), c.keysym);
    EXPECT_EQ(KeyNameManager::KeyCodeForKeysym(c.keysym), c.code);
    EXPECT_EQ(KeyNameManager::KeyName(c.code), QString::fromUtf8(c.name));
  }
  // Key code 0 is the letter A, a real key, so this 0 is a match and not a failure.
  EXPECT_EQ(KeyNameManager::KeyCodeForKeysym('A'), 0) << "letters in either case";
  EXPECT_FALSE(KeyNameManager::KeysymForKeyCode(0x37)) << "the Command key itself";
  // 0x1B00 is 0x1000 + 0x800 + 0x200 + 0x100, shown in that order as Ctrl, Alt, Shift and Super,
  // with the key's name last.
  EXPECT_EQ(ShortcutRecorder::StringForModifiersAndKeyCode(0x1B00, 122), "Ctrl+Alt+Shift+Super+F1");
  EXPECT_EQ(ShortcutRecorder::StringForModifiers(0x100), "Super+");
  EXPECT_EQ(ShortcutRecorder::StringForModifiers(0), "");
}

TEST(KeyCodes, AStoredHotKeyIsReadByOneRule) {
  struct Case {
    const char* name;
    std::optional<PlistValue> code, modifiers, finderOnly;
    int32_t wantCode, wantModifiers;
    bool wantFinderOnly;
  };
  // The code is cut to its low 16 bits and read as signed: 0x10000 + 96 becomes 96, while 65535
  // becomes -1. If either number is missing, or the code is a text or negative, both come back as
  // -1. Code 0 is valid.
  const Case cases[] = {
      {"both stored", int64_t(96), int64_t(0x1000), {}, 96, 0x1000, false},
      {"file-manager-only stored", int64_t(96), int64_t(0x100), true, 96, 0x100, true},
      {"only the code", int64_t(96), {}, {}, -1, -1, false},
      {"only the modifiers", {}, int64_t(0x100), {}, -1, -1, false},
      {"code 0, modifiers 0", int64_t(0), int64_t(0), {}, 0, 0, false},
      {"low 16 bits negative", int64_t(65535), int64_t(0x100), {}, -1, -1, false},
      {"high bits are dropped", int64_t(0x10000 + 96), int64_t(0x100), {}, 96, 0x100, false},
      {"a text is no number", PlistValue("96"), int64_t(0x100), {}, -1, -1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmartPreferences& p = App::Prefs();
    // The cases share one preferences object, so leftovers must go first. Otherwise "only the
    // code" would pick up the 0x100 modifiers of the case before it and read as a valid key.
    for (const char* k : {"HotkeyCode", "HotkeyModifiers", "HotkeyFinderOnly"}) p.Remove(k);
    if (c.code) p.SetValue("HotkeyCode", *c.code);
    if (c.modifiers) p.SetValue("HotkeyModifiers", *c.modifiers);
    if (c.finderOnly) p.SetValue("HotkeyFinderOnly", *c.finderOnly);
    const Hotkeys::StoredHotkey h = Hotkeys::ReadStoredHotkey(p);
    EXPECT_EQ(h.code, c.wantCode);
    EXPECT_EQ(h.modifiers, c.wantModifiers);
    EXPECT_EQ(h.Valid(), c.wantCode >= 0);
    EXPECT_EQ(h.finderOnly, c.wantFinderOnly);
  }
}

}  // namespace
