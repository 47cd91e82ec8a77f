// The one dirname/basename pair and the one ASCII case-blind comparison:
// the corner cases the earlier copies disagreed on.
#include <gtest/gtest.h>

#include "platform/Ascii.h"
#include "platform/PathParts.h"

namespace {

TEST(PathParts, AsPosixSays) {
  struct Case {
    const char* path;
    const char* parent;
    const char* name;
  };
  const Case cases[] = {
      {"/a/b", "/a", "b"}, {"/a", "/", "a"},  {"/", "/", "/"},
      {"a", ".", "a"},     {"a/b", "a", "b"}, {"/a/\xff", "/a", "\xff"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Platform::ParentOf(c.path), c.parent) << c.path;
    EXPECT_EQ(Platform::NameOf(c.path), c.name) << c.path;
  }
}

TEST(Ascii, OnlyAsciiLettersFold) {
  EXPECT_TRUE(Platform::EqualsAsciiCaseBlind("Volumes", "vOLUMES"));
  EXPECT_FALSE(Platform::EqualsAsciiCaseBlind("Volume", "Volumes"));
  // Bytes of UTF-8 and Latin-1 compare as they are, whatever the locale.
  EXPECT_FALSE(Platform::EqualsAsciiCaseBlind("\xc4", "\xe4"));
  EXPECT_FALSE(Platform::EqualsAsciiCaseBlind("@", "`"));  // next to the letters
  EXPECT_FALSE(Platform::EqualsAsciiCaseBlind("[", "{"));
  EXPECT_TRUE(Platform::EndsWithAsciiCaseBlind("Search.ZVN", ".zvn"));
  EXPECT_FALSE(Platform::EndsWithAsciiCaseBlind("zvn", ".zvn"));
  EXPECT_TRUE(Platform::StartsWithAsciiCaseBlind("savedpath /x", "SavedPath "));
  EXPECT_FALSE(Platform::StartsWithAsciiCaseBlind("Saved", "SavedPath "));
  EXPECT_EQ(Platform::AsciiLower('Z'), 'z');
  EXPECT_EQ(Platform::AsciiLower(static_cast<unsigned char>(0xC4)), 0xC4);
}

}  // namespace
