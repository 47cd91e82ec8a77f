// Search options filled from option rows, and the list of search sources.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "search/SearchOptions.h"
#include "search/SearchSourcesGroup.h"
#include "search/SearchSpec.h"
#include "zvtest/TempTree.h"

using namespace SearchCriteria;

// Feeds option rows one after another into a single SearchOptions and checks the fields they fill.
TEST(SpecOptions, FromRows) {
  struct Case {
    const char* name;
    SearchSpecList rows;
    int64_t limit;
    int32_t depth;
    bool forced;
  };
  auto S = [](Subjects s, int32_t v, std::string o = {}) { return SearchSpec::Make(s, v, o); };
  // An unreadable number gives -1, which stays distinct from the 0 of a row that was not there.
  // 4294967297 is 2^32 + 1 and would turn into depth 1 if cut to 32 bits, so it is held at
  // INT32_MAX. Only a depth that could be read forces the recursive search.
  const Case cases[] = {
      {"none", {}, 0, 0, false},
      {"limit_5", {S(kLimitAmount, 0, "5")}, 5, 0, false},
      {"limit_not_number", {S(kLimitAmount, 0, "many")}, -1, 0, false},
      {"limit_overflow_reads_not", {S(kLimitAmount, 0, "99999999999999999999")}, -1, 0, false},
      {"depth_1", {S(kLimitFolderDepth, 0, "1")}, 0, 1, true},
      {"depth_not_number", {S(kLimitFolderDepth, 0, "deep")}, 0, -1, false},
      {"depth_beyond_32_bits", {S(kLimitFolderDepth, 0, "4294967297")}, 0, INT32_MAX, true},
      {"later_row_wins", {S(kLimitAmount, 0, "5"), S(kLimitAmount, 0, "7")}, 7, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SearchOptions o;
    // The return value says that the row was an option, not that its number made sense: "many" is
    // taken too.
    for (const auto& r : c.rows) EXPECT_TRUE(o.TakeCriterion(*r));
    EXPECT_EQ(o.limitAmount, c.limit);
    EXPECT_EQ(o.folderDepth, c.depth);
    EXPECT_EQ(o.forceRecursiveSearch, c.forced);
    EXPECT_FALSE(o.considerHidden);
    EXPECT_FALSE(o.passToApp.has_value());
  }
  SearchOptions o;
  EXPECT_TRUE(o.TakeCriterion(*S(kInvisibleItems, 2)));
  // The second row replaces the first, so filterHidden ends as 1. considerHidden is set by the row
  // being there, even with the verb "are not shown".
  EXPECT_TRUE(o.TakeCriterion(*S(kInvisibleItems, 1)));
  EXPECT_TRUE(o.considerHidden);
  EXPECT_EQ(o.filterHidden, 1);
  EXPECT_TRUE(o.TakeCriterion(*SearchSpec::Import("18\t0\t/usr/bin/app")));
  EXPECT_EQ(o.passToApp.value_or(""), "/usr/bin/app");
  // False tells the caller that the row is no option and still has to be dealt with elsewhere.
  EXPECT_FALSE(o.TakeCriterion(*S(kName, 9, "x")));
  EXPECT_FALSE(o.TakeCriterion(*S(kNegate, 0)));
}

TEST(SpecOptions, ScopeStates) {
  // Verb and state number the choices differently: verb 0 (shown) is state 1 and verb 1 (not
  // shown) is state 0, while 2 (exclusively shown) is the same in both. Verbs out of range fall
  // back to state 0.
  const std::pair<int32_t, int32_t> cases[] = {{1, 0}, {0, 1}, {2, 2}, {7, 0}, {-1, 0}};
  for (auto [verb, state] : cases) {
    SCOPED_TRACE(verb);
    SearchOptions o;
    // All three filters get the same verb because the three Show functions must translate it
    // alike.
    o.filterHidden = o.filterPackages = o.filterTrashed = verb;
    EXPECT_EQ(o.ShowHidden(), state);
    EXPECT_EQ(o.ShowPackages(), state);
    EXPECT_EQ(o.ShowTrashed(), state);
  }
}

TEST(SpecSources, AddingKeepsFoldersWithoutDuplicates) {
  zvtest::TempTree t;
  t.text("a/f1.txt", "x").text("a/f2.txt", "y").dir("a/sub").dir("b");
  SearchSourcesGroup g;
  g.AddItem(t.path("a"));
  g.AddItem(t.path("a"));
  // A file stands for its folder, and a is already in the list, so neither file adds anything.
  g.AddItem(t.path("a/f1.txt"));
  g.AddItem(t.path("a/f2.txt"));
  g.AddItem(t.path("a/sub"));
  // The path is kept as it was written. The plain b that follows is recognised as the same folder
  // and dropped.
  g.AddItem(t.path("a/../b"));
  g.AddItem(t.path("b"));
  EXPECT_EQ(g.Items(), (std::vector<std::string>{t.path("a"), t.path("a/sub"), t.path("a/../b")}));

  SearchSourcesGroup one(t.path("a/f1.txt"));
  EXPECT_EQ(one.SingleItem(), t.path("a/f1.txt")) << "the one-item constructor keeps a file";
  SearchSourcesGroup list(std::vector<std::string>{t.path("a/f1.txt")});
  EXPECT_EQ(list.SingleItem(), t.path("a")) << "the list constructor takes its folder";

  // The clone has its own list: adding the root to it leaves the group it came from at three
  // items.
  SearchSourcesGroup clone = g.Clone();
  clone.AddItem(t.root());
  EXPECT_EQ(g.ItemCount(), 3);
  EXPECT_EQ(clone.ItemCount(), 4);
  g.AddGroup(nullptr);
  EXPECT_EQ(g.ItemCount(), 3);
  // Three of the clone's four items are already here, so only the root is added.
  g.AddGroup(&clone);
  EXPECT_EQ(g.ItemCount(), 4);
  EXPECT_THROW(SearchSourcesGroup().SingleItem(), std::out_of_range);
}

// A folder added with the status its caller read stays what was read: not
// replaced by its parent when it can no longer be looked at (a folder only
// a right given back since could reach), and told apart from the others by
// that identity; a group it is added to keeps it so.
TEST(SpecSources, AFolderAddedWithItsStatusIsKeptAsRead) {
  zvtest::TempTree t;
  t.dir("a").dir("gone");
  struct stat a {
  }, gone{};
  ASSERT_EQ(::stat(t.path("a").c_str(), &a), 0);
  // The status must be read before the folder is removed below; afterwards stat would fail and
  // there would be no identity to hand over.
  ASSERT_EQ(::stat(t.path("gone").c_str(), &gone), 0);
  t.link("link-to-a", t.path("a"));
  ASSERT_EQ(::rmdir(t.path("gone").c_str()), 0);
  SearchSourcesGroup g;
  g.AddFolder(t.path("gone"), gone);
  g.AddFolder(t.path("a"), a);
  // The link carries the status of a, so it counts as the same folder despite its different path,
  // and the first path added stays.
  g.AddFolder(t.path("link-to-a"), a);
  EXPECT_EQ(g.Items(), (std::vector<std::string>{t.path("gone"), t.path("a")}));
  SearchSourcesGroup h;
  h.AddItem(t.path("a"));
  // a is known to h through AddItem and to g through AddFolder; the two must be recognised as one
  // folder. Only "gone" is new, and it keeps its own path although it can no longer be looked up.
  h.AddGroup(&g);
  EXPECT_EQ(h.Items(), (std::vector<std::string>{t.path("a"), t.path("gone")}));
  SearchSourcesGroup byPath;
  byPath.AddItem(t.path("gone"));
  EXPECT_EQ(byPath.SingleItem(), t.root()) << "AddItem still takes a missing item's folder";
}
