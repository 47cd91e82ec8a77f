// The one reader and writer of the tags attribute: splitting and trimming,
// the label of the first colour tag, rewriting the colour alone, and the
// attribute read by path and inside an open folder (long lists included).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include "platform/Tags.h"
#include "platform/Xattr.h"
#include "zvtest/TempTree.h"

namespace {

using Platform::Tags::Split;
using Tags = std::vector<std::string>;

TEST(Tags, SplitTrimsAndDropsEmptyNames) {
  struct Case {
    std::string value;
    Tags tags;
  };
  const Case cases[] = {
      {"", {}},
      {",,", {}},
      {"Work", {"Work"}},
      {"Work, Red", {"Work", "Red"}},
      {" Work ,\tRed\t,", {"Work", "Red"}},
      {std::string("Red,Work\0", 9), {"Red", "Work"}},  // a writer's trailing NUL
      {"a b,c", {"a b", "c"}},                          // inner spaces stay
      {"Red,Red", {"Red", "Red"}},                      // order and repeats kept
  };
  for (const Case& c : cases) EXPECT_EQ(Split(c.value), c.tags) << '"' << c.value << '"';
  EXPECT_EQ(Platform::Tags::Join({" Work", "", "Red "}), "Work,Red");
  EXPECT_EQ(Platform::Tags::Display({"Work", "Red"}), "Work, Red");
}

TEST(Tags, LabelIsTheFirstColourTag) {
  struct Case {
    Tags tags;
    int label;
  };
  const Case cases[] = {
      {{}, 0},
      {{"Work"}, 0},
      {{"Work", "Red"}, 6},
      {{"red", "Gray"}, 6},  // ASCII case-blind, first wins
      {{"Reddish", "Orange"}, 7},
      {{"Gray"}, 1},
      {{"Green"}, 2},
      {{"Purple"}, 3},
      {{"Blue"}, 4},
      {{"Yellow"}, 5},
  };
  for (const Case& c : cases) EXPECT_EQ(Platform::Tags::LabelOf(c.tags), c.label) << testing::PrintToString(c.tags);
  EXPECT_EQ(Platform::Tags::LabelOfName(" Red "), 6);
  EXPECT_EQ(Platform::Tags::LabelOfName(""), -1);
  EXPECT_STREQ(Platform::Tags::NameOfLabel(6), "Red");
  EXPECT_STREQ(Platform::Tags::NameOfLabel(0), "");
  EXPECT_STREQ(Platform::Tags::NameOfLabel(8), "");
  EXPECT_STREQ(Platform::Tags::NameOfLabel(-1), "");
}

TEST(Tags, WithLabelRewritesOnlyTheColour) {
  EXPECT_EQ(Platform::Tags::WithLabel({"Work", " red", "Home", "Blue"}, 2), (Tags{"Green", "Work", "Home"}));
  EXPECT_EQ(Platform::Tags::WithLabel({"Work", "Red"}, 0), (Tags{"Work"}));
  EXPECT_EQ(Platform::Tags::WithLabel({}, 7), (Tags{"Orange"}));
}

TEST(Tags, ReadAndWriteTheAttribute) {
  zvtest::TempTree t;
  t.file("f");
  if (!t.xattr("f", Platform::Tags::kAttr, "Work, Red")) GTEST_SKIP() << "no user xattrs here";
  const std::string f = t.path("f");
  EXPECT_EQ(Platform::Tags::Read(f), (Tags{"Work", "Red"}));
  EXPECT_EQ(Platform::Tags::LabelOf(*Platform::Tags::Read(f)), 6);

  ASSERT_TRUE(Platform::Tags::Write(f, {" A ", "", "B"}));
  EXPECT_EQ(Platform::GetXattr(f, Platform::Tags::kAttr), "A,B");
  ASSERT_TRUE(Platform::Tags::Write(f, {}));  // an empty list removes the attribute
  EXPECT_FALSE(Platform::Tags::Read(f).has_value());
  EXPECT_TRUE(Platform::Tags::Write(f, {}));  // also when it is gone already
  EXPECT_FALSE(Platform::Tags::Write("", {"A"}));
  EXPECT_FALSE(Platform::Tags::Read(t.path("missing")).has_value());

  // Inside an open folder, and a list longer than the first buffer.
  Tags many;
  for (int i = 0; i < 200; ++i) many.push_back("tag" + std::to_string(i));
  many.push_back("Purple");
  ASSERT_TRUE(Platform::Tags::Write(f, many));
  int dir = ::open(t.root().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  EXPECT_EQ(Platform::Tags::ReadAt(dir, "f"), many);
  EXPECT_EQ(Platform::Tags::LabelOf(Platform::Tags::ReadAt(dir, "f")), 3);
  EXPECT_TRUE(Platform::Tags::ReadAt(dir, "missing").empty());
  ::close(dir);
  EXPECT_EQ(Platform::Tags::ReadAt(AT_FDCWD, f.c_str()), many);
}

}  // namespace
