// Finding the rows that show a set of found items, in the flat form (either
// direction) and the rows form of the list's model: every sought item that
// has a row is found once, in row order, and nothing else passes, also when
// the bit filter lets unsought rows through by chance (many items sought);
// walked a few rows at a time, the same rows come out as runs. And the
// folders of a tree picture that lead to a set of items.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "results/ShownTree.h"
#include "tests/results/ResultsFixture.h"
#include "windows/results/FileListModel.h"
#include "windows/results/ItemRowFinder.h"

namespace {

FoundItem::Ptr madeUp(int i) { return rtest::MadeUpItem("/zv-rows", "f-" + std::to_string(i)); }
FoundItem::Ptr madeUpNamed(const std::string& name) { return rtest::MadeUpItem("/zv-rows", name); }

enum class Form { Flat, Reversed, Rows };

struct Case {
  const char* what;
  int rows;
  std::vector<int> sought;  // item numbers; at or past `rows`: an item without a row
};

class ItemRowFinderTest : public ::testing::TestWithParam<std::tuple<Form, Case>> {};

TEST_P(ItemRowFinderTest, FindsEachSoughtRowOnceInRowOrder) {
  const auto& [form, c] = GetParam();
  std::vector<FoundItem::Ptr> items;
  for (int i = 0; i < c.rows + 4; ++i) items.push_back(madeUp(i));
  std::vector<FoundItem::Ptr> shown(items.begin(), items.begin() + c.rows);
  FileListModel model(nullptr, nullptr);
  if (form == Form::Rows) {
    std::vector<FileListModel::Row> rows;
    for (const auto& i : shown) rows.push_back({std::make_shared<DisplayItem>(i, 1, nullptr, false)});
    if (!rows.empty()) rows[rows.size() / 2].d.reset();  // a row without a displayed item
    model.SetRows(std::move(rows));
  } else {
    model.SetFlat(shown, form == Form::Reversed);
  }
  std::vector<const FoundItem*> sought;
  for (int n : c.sought) sought.push_back(items[size_t(n)].get());
  sought.push_back(nullptr);

  std::vector<int> expected;
  for (int r = 0; r < model.Count(); ++r) {
    const FoundItem* at = model.ItemPtr(r);
    if (at && std::find(sought.begin(), sought.end(), at) != sought.end()) expected.push_back(r);
  }
  const ItemRowFinder finder(sought);
  EXPECT_EQ(finder.RowsIn(model), expected) << c.what;
  // The same rows as runs, walked a few rows at a time (a run goes on
  // across the walks' bounds).
  RowRuns runs;
  std::vector<std::pair<int, int>> expectedRuns;
  for (int r : expected) {
    if (!expectedRuns.empty() && expectedRuns.back().second == r - 1)
      expectedRuns.back().second = r;
    else
      expectedRuns.emplace_back(r, r);
  }
  for (int from = 0; from < model.Count(); from += 7) finder.RunsIn(model, from, from + 7, runs);
  EXPECT_EQ((std::vector<std::pair<int, int>>(runs.begin(), runs.end())), expectedRuns) << c.what;
  for (int r = 0; r < model.Count(); ++r)
    EXPECT_EQ(finder.Holds(model.ItemPtr(r)),
              model.ItemPtr(r) && std::find(sought.begin(), sought.end(), model.ItemPtr(r)) != sought.end());
}

std::vector<int> range(int from, int to, int step) {
  std::vector<int> v;
  for (int i = from; i < to; i += step) v.push_back(i);
  return v;
}

const Case kCases[] = {
    {"nothing sought", 100, {}},
    {"an empty list", 0, {0, 1}},
    {"the first and the last row", 100, {0, 99}},
    {"items without a row", 100, {100, 101, 5}},
    {"the same item twice", 100, {7, 7, 42}},
    {"a third of a long list", 20000, range(0, 20000, 3)},
    {"every row", 3000, range(0, 3000, 1)},
};

// The folders to open for a set of items: every folder above one of them in
// the picture, and no other.
TEST(FoldersLeadingTo, EveryFolderAboveAWantedItemAndNoOther) {
  auto item = [](const std::string& name) { return madeUpNamed(name); };
  const FoundItem::Ptr root = item("root"), a = item("a"), a1 = item("a1"), a2 = item("a2"), b = item("b"),
                       b1 = item("b1"), b11 = item("b11"), c = item("c");
  auto link = [](const FoundItem::Ptr& parent, const FoundItem::Ptr& child) {
    parent->AddChild(child);
    child->SetParent(parent);
  };
  link(root, a);
  link(a, a1);
  link(a, a2);
  link(root, b);
  link(b, b1);
  link(b1, b11);
  link(root, c);
  const std::shared_ptr<const ShownTree> tree = ShownTree::Capture({root});
  auto folders = [&](const std::vector<const FoundItem*>& wanted) {
    std::set<const FoundItem*> out;
    for (const FoundItem::Ptr& f : FoldersLeadingTo(*tree, ItemRowFinder(wanted))) out.insert(f.get());
    return out;
  };
  using Set = std::set<const FoundItem*>;
  EXPECT_EQ(folders({a2.get(), b11.get()}), (Set{root.get(), a.get(), b.get(), b1.get()}));
  EXPECT_EQ(folders({c.get()}), (Set{root.get()}));
  EXPECT_EQ(folders({b1.get()}), (Set{root.get(), b.get()})) << "a folder wanted itself is not opened for it";
  EXPECT_EQ(folders({root.get()}), Set{});
  EXPECT_EQ(folders({}), Set{});
}

INSTANTIATE_TEST_SUITE_P(Forms, ItemRowFinderTest,
                         ::testing::Combine(::testing::Values(Form::Flat, Form::Reversed, Form::Rows),
                                            ::testing::ValuesIn(kCases)));

}  // namespace
