// TreeRows over a bare FileListModel (no list widget): folder rows opening
// through a source, in slices, folders apart closing together, the item to
// row lookup.
#include <QSignalSpy>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "core/LongCall.h"
#include "tests/results/ResultsFixture.h"
#include "windows/results/FileListModel.h"
#include "windows/results/TreeRows.h"
#include "zvtest/TempTree.h"
#include "zvtest/Try.h"
#include "zvgui/peers/TreeRowsPeer.h"

namespace {

// A tree of real folders (a folder row opens only onto folders that are
// folders on the disk), its children listed by hand as the window's tree
// picture lists them.
class TreeRowsTest : public ::testing::Test, public TreeRowSource {
 protected:
  TreeRowsTest() : model(nullptr, nullptr), rows(&model) {
    // top: b/ (b1.txt, bb/ (bb1.txt)), a/ (a2.txt, a1.txt), c.txt
    tree.file("top/b/b1.txt", 1).file("top/b/bb/bb1.txt", 1).file("top/a/a2.txt", 1).file("top/a/a1.txt", 1);
    tree.file("top/c.txt", 1);
    for (const char* p : {"top/b", "top/b/b1.txt", "top/b/bb", "top/b/bb/bb1.txt", "top/a", "top/a/a2.txt",
                          "top/a/a1.txt", "top/c.txt"})
      byName[leaf(p)] = rtest::ItemFor(tree.path(p));
    kids[byName["b"].get()] = {byName["bb"], byName["b1.txt"]};
    kids[byName["bb"].get()] = {byName["bb1.txt"]};
    kids[byName["a"].get()] = {byName["a2.txt"], byName["a1.txt"]};
    // A row is a place in the model once it has a column.
    model.SetColumnTypes({"name"});
    rows.SetSource(this);
    // Siblings by name.
    rows.SiblingOrder = [] {
      return [](const FileListModel::Row& x, const FileListModel::Row& y) {
        return x.d->item->ClassicName() < y.d->item->ClassicName();
      };
    };
  }
  static std::string leaf(const std::string& p) { return p.substr(p.rfind('/') + 1); }
  // Folder a's children become m-000 … m-<n-1>, given in reverse.
  void fillA(int n) {
    std::vector<FoundItem::Ptr>& many = kids[byName["a"].get()];
    many.clear();
    for (int i = n - 1; i >= 0; --i) {
      char name[16];
      std::snprintf(name, sizeof name, "m-%03d", i);
      many.push_back(rtest::MadeUpItem(tree.path("top/a"), name));
    }
  }

  // ---- TreeRowSource
  std::span<const FoundItem::Ptr> ChildrenOf(const FoundItem* folder) override {
    ++lookups;
    auto k = kids.find(folder);
    return k == kids.end() ? std::span<const FoundItem::Ptr>() : std::span<const FoundItem::Ptr>(k->second);
  }
  bool MakeRow(const FoundItem::Ptr& child, int indent, FileListModel::Row& out) override {
    if (hidden.count(child->ClassicName())) return false;
    out = row(child, indent);
    return true;
  }
  void MarkOpened(FoundItem& item, bool) override {
    opened.push_back(item.ClassicName());
    item.SetView_ExpandState(1);
  }
  bool Stopped() override { return stopped; }

  FileListModel::Row row(const FoundItem::Ptr& item, int indent) {
    FileListModel::Row r;
    r.d = std::make_shared<DisplayItem>(item, indent, nullptr, false);
    r.folderRow = kids.count(item.get()) > 0;
    return r;
  }
  void setRoots(const std::vector<std::string>& names) {
    std::vector<FileListModel::Row> roots;
    for (const std::string& n : names) roots.push_back(row(byName[n], 0));
    model.SetRows(std::move(roots));
  }
  // Each row as its depth in dots and its name.
  std::vector<std::string> shown() const {
    std::vector<std::string> out;
    for (const FileListModel::Row& r : model.Rows())
      out.push_back(std::string(size_t(r.d->indentLevel), '.') + r.d->item->ClassicName());
    return out;
  }
  int rowOf(const std::string& name) const { return rows.RowAtOrBelow(byName.at(name).get(), 0); }

  zvtest::TempTree tree;
  FileListModel model;
  TreeRows rows;
  std::map<std::string, FoundItem::Ptr> byName;
  std::map<const FoundItem*, std::vector<FoundItem::Ptr>> kids;
  std::set<std::string> hidden;
  std::vector<std::string> opened;
  bool stopped = false;
  int lookups = 0;  // children asked for
};

}  // namespace

TEST_F(TreeRowsTest, AFolderOpensOntoItsSortedChildrenAndTheOpenFoldersInsideIt) {
  setRoots({"b", "a", "c.txt"});
  byName["bb"]->SetView_ExpandState(1);  // left open the last time
  hidden.insert("b1.txt");               // the window's scope leaves it out
  QSignalSpy openedRows(&rows, &TreeRows::RowOpened);
  rows.ExpandRow(rowOf("b"));
  // A small folder opens in the turn that asked.
  EXPECT_FALSE(rows.OpeningInSlices());
  EXPECT_EQ(shown(), (std::vector<std::string>{"b", ".bb", "..bb1.txt", "a", "c.txt"}));
  EXPECT_TRUE(rows.IsExpanded(rowOf("b")));
  EXPECT_TRUE(rows.IsExpanded(rowOf("bb")));
  EXPECT_EQ(opened, (std::vector<std::string>{"b", "bb"}));
  EXPECT_EQ(byName["b"]->View_ExpandState(), 1);
  ASSERT_EQ(openedRows.size(), 1);
  EXPECT_EQ(openedRows[0][0].toInt(), 0);

  // The lookup finds an item at or below a row.
  EXPECT_EQ(rows.RowAtOrBelow(byName["a"].get(), 0), 3);
  EXPECT_EQ(rows.RowAtOrBelow(byName["a"].get(), 4), -1);
  EXPECT_EQ(rows.RowAtOrBelow(byName["b1.txt"].get(), 0), -1);

  // A row opens once; a row that is no folder row never.
  rows.ExpandRow(rowOf("b"));
  rows.ExpandRow(rowOf("c.txt"));
  EXPECT_EQ(openedRows.size(), 1);

  // Closing takes every deeper row out and keeps the state in the item.
  QSignalSpy closedRows(&rows, &TreeRows::RowClosed);
  rows.CollapseRow(rowOf("b"));
  EXPECT_EQ(shown(), (std::vector<std::string>{"b", "a", "c.txt"}));
  EXPECT_EQ(byName["b"]->View_ExpandState(), -1);
  EXPECT_EQ(byName["bb"]->View_ExpandState(), 1);  // inside: its own state kept
  ASSERT_EQ(closedRows.size(), 1);
  EXPECT_EQ(closedRows[0][0].toInt(), 0);
}

TEST_F(TreeRowsTest, ALargeFolderOpensInSlicesOnLaterTurnsAndWhatWaitsRunsOnceAllAreIn) {
  // A folder of 500 children, named in reverse; each slice makes 40 rows.
  fillA(500);
  setRoots({"a", "c.txt"});
  TestPeer<TreeRows>::SliceStepCap(rows) = 40;
  int insertions = 0;
  QObject::connect(&model, &QAbstractItemModel::rowsInserted, &rows, [&] { ++insertions; });
  bool done = false;
  rows.ExpandRow(0);
  ASSERT_TRUE(rows.OpeningInSlices());
  rows.WhenOpeningsDone([&] {
    done = true;
    EXPECT_EQ(model.Count(), 502);
  });
  // The first slice's rows are still being sorted: none is in yet.
  EXPECT_EQ(model.Count(), 2);
  ZV_TRY_ASSERT(done);
  EXPECT_GT(insertions, 1);  // the rows came in over several turns
  ASSERT_EQ(model.Count(), 502);
  // In order, below the folder and above the row after it.
  EXPECT_EQ(model.ItemPtr(1)->ClassicName(), "m-000");
  EXPECT_EQ(model.ItemPtr(500)->ClassicName(), "m-499");
  EXPECT_EQ(model.ItemPtr(501)->ClassicName(), "c.txt");
  for (int r = 1; r <= 500; ++r) ASSERT_EQ(model.Rows()[size_t(r)].depth, 1);
}

// The folders of one batch open in one first slice when the batch was
// quick; a batch that took its whole turn (thousands of folders opened)
// leaves every row to later turns. The rows come all the same, in order.
TEST_F(TreeRowsTest, ABatchThatTookItsTurnLeavesItsRowsToLaterTurns) {
  for (const bool tookItsTurn : {false, true}) {
    SCOPED_TRACE(tookItsTurn ? "the batch took its turn" : "a quick batch");
    for (const char* n : {"a", "b", "bb"}) byName[n]->SetView_ExpandState(0);
    setRoots({"b", "a", "c.txt"});
    rows.BeginOpenings();
    rows.ExpandRow(rowOf("b"));
    rows.ExpandRow(rowOf("a"));
    if (tookItsTurn) TestPeer<TreeRows>::BatchLimit(rows) = QDeadlineTimer(0);
    rows.EndOpenings();
    EXPECT_EQ(rows.OpeningInSlices(), tookItsTurn);
    EXPECT_EQ(model.Count(), tookItsTurn ? 3 : 7);
    ZV_TRY_ASSERT(!rows.OpeningInSlices());
    std::vector<std::string> names;
    for (int r = 0; r < model.Count(); ++r) names.push_back(model.ItemPtr(r)->ClassicName());
    EXPECT_EQ(names, (std::vector<std::string>{"b", "b1.txt", "bb", "a", "a1.txt", "a2.txt", "c.txt"}));
  }
}

// Folders opened in one batch (a Right on thousands of them) cost the batch
// little each: their children are looked up by their first slices, and
// their rows are repainted in one signal, with the rows as they were when
// they opened, before anything moves them.
TEST_F(TreeRowsTest, FoldersOpenedTogetherAreRepaintedOnceAndLookedUpByTheirSlices) {
  const FoundItem::Ptr first = rtest::MadeUpItem(tree.path("top"), "0-first");
  struct Case {
    const char* name;
    std::function<void()> meanwhile;  // inside the batch, after the openings
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {"nothing moves the rows", [] {}, {"b", "b1.txt", "bb", "a", "a1.txt", "a2.txt", "c.txt"}},
      {"a row goes in above them",
       [&] { model.InsertRows(0, {row(first, 0)}); },
       {"0-first", "b", "b1.txt", "bb", "a", "a1.txt", "a2.txt", "c.txt"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const char* n : {"a", "b", "bb"}) byName[n]->SetView_ExpandState(0);
    setRoots({"b", "a", "c.txt"});
    std::vector<std::pair<int, int>> repainted;
    QMetaObject::Connection spy = QObject::connect(
        &model, &QAbstractItemModel::dataChanged, &rows,
        [&](const QModelIndex& from, const QModelIndex& to) { repainted.emplace_back(from.row(), to.row()); });
    lookups = 0;
    rows.BeginOpenings();
    rows.ExpandRow(rowOf("b"));
    rows.ExpandRow(rowOf("a"));
    EXPECT_EQ(lookups, 0);
    EXPECT_TRUE(rows.IsExpanded(rowOf("b")));
    EXPECT_TRUE(repainted.empty());
    c.meanwhile();
    rows.EndOpenings();
    EXPECT_EQ(repainted, (std::vector<std::pair<int, int>>{{0, 1}})) << "both rows, in one signal";
    ZV_TRY_ASSERT(!rows.OpeningInSlices());
    QObject::disconnect(spy);
    EXPECT_GE(lookups, 2);
    std::vector<std::string> names;
    for (int r = 0; r < model.Count(); ++r) names.push_back(model.ItemPtr(r)->ClassicName());
    EXPECT_EQ(names, c.rows);
    EXPECT_TRUE(rows.IsExpanded(rowOf("a")));
    EXPECT_FALSE(rows.IsExpanded(rowOf("c.txt")));
    EXPECT_FALSE(rows.IsExpanded(model.Count()));
  }
}

// A slice that comes due while a long call runs on the event loop (a
// refill's hand-over) waits for the next pass instead of adding to that
// call's turn; the rows come all the same, in order.
TEST_F(TreeRowsTest, ASliceRightAfterALongCallWaitsForTheNextPass) {
  fillA(200);
  setRoots({"a", "c.txt"});
  TestPeer<TreeRows>::SliceStepCap(rows) = 40;
  // The first slice runs in the call; the next one waits for the long call.
  TestPeer<TreeRows>::HoldOpenings(rows) = [] { return true; };
  rows.ExpandRow(0);
  ASSERT_TRUE(rows.OpeningInSlices());
  Clock::FreezeSteadyForTesting();
  const int before = model.Count();
  const Clock::SteadyPoint start = Clock::SteadyNow();
  Clock::AdvanceSteadyForTesting(std::chrono::milliseconds(16));
  LongCall::Ended(start);
  TestPeer<TreeRows>::ResumeOpenings(rows);  // the next slice comes due
  QCoreApplication::processEvents();
  // The slice came due and took the note (the clock stands still: it would
  // still be there otherwise), and made no rows in this pass.
  const bool taken = !LongCall::TakeJustEnded();
  Clock::ClearSteadyForTesting();
  ASSERT_TRUE(taken);
  EXPECT_EQ(model.Count(), before);
  EXPECT_TRUE(rows.OpeningInSlices());
  ZV_TRY_ASSERT(!rows.OpeningInSlices());
  ASSERT_EQ(model.Count(), 202);
  for (int r = 1; r <= 200; ++r) {
    char name[16];
    std::snprintf(name, sizeof name, "m-%03d", r - 1);
    ASSERT_EQ(model.ItemPtr(r)->ClassicName(), name);
  }
  EXPECT_EQ(model.ItemPtr(201)->ClassicName(), "c.txt");
}

// Openings of one batch follow the rows that go in and out above their
// folders while their rows come in slices: each folder's rows come below it
// in order, and closing a folder ends its own opening (none of its rows come
// after), however the rows above moved meanwhile.
TEST_F(TreeRowsTest, OpeningsFollowRowsGoingInAndOutAboveTheirFolders) {
  struct Case {
    const char* name;
    // Moves the rows above the folders (b's opening under way, a's waiting).
    std::function<void()> disturb;
    int rowsLeft;  // besides b's children
  };
  const FoundItem::Ptr first = rtest::MadeUpItem(tree.path("top"), "0-first");
  const FoundItem::Ptr x = rtest::MadeUpItem(tree.path("top"), "x");
  byName["x"] = x;
  const Case cases[] = {
      {"a row goes in above", [&] { model.InsertRows(0, {row(first, 0)}); }, 5},
      {"a row above goes", [&] { model.RemoveRowRange(0, 1); }, 3},
      {"rows above and between go together",
       [&] {
         model.RemoveRowRanges(RowRuns::Joined({{0, 0}, {rowOf("x"), rowOf("x")}}));
       },
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<FoundItem::Ptr>& bKids = kids[byName["b"].get()];
    bKids.clear();
    for (int i = 199; i >= 0; --i)
      bKids.push_back(rtest::MadeUpItem(tree.path("top/b"), "n-" + std::to_string(1000 + i)));
    fillA(200);
    for (const char* n : {"a", "b"}) byName[n]->SetView_ExpandState(0);
    std::vector<FileListModel::Row> roots;
    roots.push_back(row(byName["c.txt"], 0));
    roots.push_back(row(byName["b"], 0));
    roots.push_back(row(x, 0));
    roots.push_back(row(byName["a"], 0));
    model.SetRows(std::move(roots));
    TestPeer<TreeRows>::SliceStepCap(rows) = 40;
    rows.BeginOpenings();
    rows.ExpandRow(rowOf("b"));
    rows.ExpandRow(rowOf("a"));
    rows.EndOpenings();
    ASSERT_TRUE(rows.OpeningInSlices());
    c.disturb();
    rows.CollapseRow(rowOf("a"));
    ZV_TRY_ASSERT(!rows.OpeningInSlices());
    const int b = rowOf("b"), a = rowOf("a");
    ASSERT_GE(b, 0);
    ASSERT_GE(a, 0);
    for (int k = 0; k < 200; ++k)
      ASSERT_EQ(model.ItemPtr(b + 1 + k)->ClassicName(), "n-" + std::to_string(1000 + k)) << "row " << b + 1 + k;
    EXPECT_FALSE(model.Rows()[size_t(a)].expanded);
    for (int r = 0; r < model.Count(); ++r)
      if (r <= b || r > b + 200) EXPECT_EQ(model.Rows()[size_t(r)].depth, 0) << "row " << r;
    EXPECT_EQ(model.Count(), c.rowsLeft + 200);
  }
}

TEST_F(TreeRowsTest, AnOpeningStopsWhenItsRowClosesOrTheSourceSaysStop) {
  std::vector<FoundItem::Ptr>& many = kids[byName["a"].get()];
  many.clear();
  for (int i = 0; i < 300; ++i) many.push_back(rtest::MadeUpItem(tree.path("top/a"), "n-" + std::to_string(1000 + i)));
  for (const bool closeRow : {true, false}) {
    SCOPED_TRACE(closeRow ? "the row closes" : "the source stops");
    stopped = false;
    byName["a"]->SetView_ExpandState(0);
    setRoots({"a", "c.txt"});
    TestPeer<TreeRows>::SliceStepCap(rows) = 40;
    bool done = false;
    rows.ExpandRow(0);
    rows.WhenOpeningsDone([&] { done = true; });
    ASSERT_TRUE(rows.OpeningInSlices());
    if (closeRow)
      rows.CollapseRow(0);
    else
      stopped = true;
    ZV_TRY_ASSERT(!rows.OpeningInSlices());
    ZV_TRY_ASSERT(done);
    if (closeRow) EXPECT_EQ(shown(), (std::vector<std::string>{"a", "c.txt"}));
    EXPECT_LT(model.Count(), 302);
    EXPECT_EQ(model.ItemPtr(model.Count() - 1)->ClassicName(), "c.txt");
  }
}

// Folders apart close in one change of the rows, the view told of the ranges
// that go before and after; every closed row is told and keeps its state.
TEST_F(TreeRowsTest, FoldersApartCloseTogetherInOneChange) {
  setRoots({"b", "a", "c.txt"});
  rows.ExpandRow(rowOf("a"));
  rows.ExpandRow(rowOf("b"));
  ASSERT_EQ(shown(), (std::vector<std::string>{"b", ".b1.txt", ".bb", "a", ".a1.txt", ".a2.txt", "c.txt"}));
  rows.ExpandRow(rowOf("bb"));
  ASSERT_EQ(shown(),
            (std::vector<std::string>{"b", ".b1.txt", ".bb", "..bb1.txt", "a", ".a1.txt", ".a2.txt", "c.txt"}));

  int layouts = 0, removals = 0;
  QObject::connect(&model, &QAbstractItemModel::layoutChanged, &rows, [&] { ++layouts; });
  QObject::connect(&model, &QAbstractItemModel::rowsRemoved, &rows, [&] { ++removals; });
  std::vector<RowRuns> closing, closed;
  QObject::connect(&rows, &TreeRows::RangesClosing, &rows, [&](const RowRuns& gone) {
    closing.push_back(gone);
    EXPECT_EQ(model.Count(), 8);  // before the change
  });
  QObject::connect(&rows, &TreeRows::RangesClosed, &rows, [&](const RowRuns& gone) {
    closed.push_back(gone);
    EXPECT_EQ(model.Count(), 3);
  });
  std::vector<std::string> told;
  QObject::connect(&rows, &TreeRows::RowClosed, &rows,
                   [&](int row) { told.push_back(model.ItemPtr(row)->ClassicName()); });
  std::vector<std::pair<int, int>> repainted;
  QObject::connect(
      &model, &QAbstractItemModel::dataChanged, &rows,
      [&](const QModelIndex& from, const QModelIndex& to) { repainted.emplace_back(from.row(), to.row()); });

  // Every row selected: "bb" inside "b" closes with it, marked closed.
  EXPECT_TRUE(rows.CollapseRows(RowRuns::Joined({{0, 7}}), true));
  EXPECT_EQ(shown(), (std::vector<std::string>{"b", "a", "c.txt"}));
  EXPECT_EQ(layouts, 1);
  EXPECT_EQ(repainted, (std::vector<std::pair<int, int>>{{0, 1}})) << "the closed rows, in one signal";
  EXPECT_EQ(removals, 0);
  const RowRuns gone = RowRuns::Joined({{1, 3}, {5, 6}});
  EXPECT_EQ(closing, std::vector<RowRuns>{gone});
  EXPECT_EQ(closed, std::vector<RowRuns>{gone});
  EXPECT_EQ(std::multiset<std::string>(told.begin(), told.end()), (std::multiset<std::string>{"bb", "b", "a"}));
  for (const char* n : {"b", "bb", "a"}) EXPECT_EQ(byName[n]->View_ExpandState(), -1) << n;
  EXPECT_FALSE(rows.CollapseRows(RowRuns::Joined({{0, 2}}), true));  // nothing open is left
}

// A Collapse of selected rows marks closed exactly the open folders inside
// that are selected, however many (the open rows are gathered first and
// fetched ahead), with no one told of each row: the others stay open and
// come back open with their folder.
TEST_F(TreeRowsTest, ACollapseMarksClosedTheSelectedOpenFoldersInsideOnly) {
  constexpr int kFolders = 70;  // several windows of rows fetched ahead
  std::vector<FoundItem::Ptr>& inB = kids[byName["bb"].get()];
  std::vector<FoundItem::Ptr> many;
  for (int k = 0; k < kFolders; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "f%02d", k);
    const std::string folder = std::string("top/b/bb/") + name;
    tree.file(folder + "/x.txt", 1);
    byName[name] = rtest::ItemFor(tree.path(folder));
    byName[std::string(name) + "/x.txt"] = rtest::ItemFor(tree.path(folder + "/x.txt"));
    kids[byName[name].get()] = {byName[std::string(name) + "/x.txt"]};
    inB.push_back(byName[name]);
  }
  setRoots({"b", "a", "c.txt"});
  rows.ExpandRow(rowOf("a"));
  rows.ExpandRow(rowOf("b"));
  rows.ExpandRow(rowOf("bb"));
  for (int k = 0; k < kFolders; ++k) {
    char name[16];
    std::snprintf(name, sizeof name, "f%02d", k);
    rows.ExpandRow(rowOf(name));
  }
  ZV_TRY_ASSERT(!rows.OpeningInSlices());
  ASSERT_EQ(model.Count(), 3 + 2 + 2 + 2 * kFolders + 1);

  // Selected: "b" and every third folder inside it (their rows and their
  // files'), and "a".
  std::vector<int> selected{rowOf("b"), rowOf("a")};
  std::set<std::string> closing{"b", "a"};
  for (int k = 0; k < kFolders; k += 3) {
    char name[16];
    std::snprintf(name, sizeof name, "f%02d", k);
    selected.push_back(rowOf(name));
    selected.push_back(rowOf(name) + 1);
    closing.insert(name);
  }
  EXPECT_TRUE(rows.CollapseRows(RowRuns::Of(selected), true));
  EXPECT_EQ(shown(), (std::vector<std::string>{"b", "a", "c.txt"}));
  for (const auto& [name, item] : byName) {
    if (!kids.count(item.get())) continue;
    const int want = closing.count(name) ? -1 : 1;
    EXPECT_EQ(item->View_ExpandState(), want) << name;
  }

  // "b" opens again onto the folders left open.
  rows.ExpandRow(rowOf("b"));
  ZV_TRY_ASSERT(!rows.OpeningInSlices());
  int open = 0;
  for (const FileListModel::Row& r : model.Rows()) open += r.expanded;
  EXPECT_EQ(open, 1 + 1 + kFolders - (kFolders + 2) / 3);  // b, bb, the folders not selected
}

// The items of a large selection are read in pieces by this thread and a
// few helpers, each taking the next piece not yet taken: each selected row's
// item comes once, in row order, wherever the pieces cut the runs (a run past
// the last row reads to the last row), with few runs or very many.
TEST_F(TreeRowsTest, TheItemsOfManySelectedRowsComeOnceEachInRowOrder) {
  std::vector<FoundItem::Ptr> cycle;
  for (const auto& [name, item] : byName) cycle.push_back(item);
  constexpr int kRows = 450001;
  std::vector<FileListModel::Row> many;
  many.reserve(kRows);
  for (int r = 0; r < kRows; ++r) many.push_back(row(cycle[size_t(r * 7 + r / 3) % cycle.size()], 0));
  model.SetRows(std::move(many));
  std::vector<std::pair<int, int>> nineOfTen;  // 45,001 runs, 405,009 rows
  for (int r = 0; r < kRows; r += 10) nineOfTen.emplace_back(r, r + 8);
  const struct {
    const char* what;
    RowRuns runs;
  } cases[] = {
      {"four runs", RowRuns::Joined({{0, 9}, {100, 250000}, {250002, 449990}, {449995, kRows + 100}})},
      {"every row", RowRuns::Joined({{0, kRows - 1}})},
      {"nine rows of every ten", RowRuns::Joined(nineOfTen)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<const FoundItem*> want;
    for (const auto& [top, bottom] : c.runs)
      for (int r = top; r <= std::min(bottom, kRows - 1); ++r) want.push_back(model.ItemPtr(r));
    ASSERT_GE(want.size(), size_t(400000));  // read in pieces, not in one loop

    std::vector<const FoundItem*> got{nullptr};  // appended to
    model.ItemsIn(c.runs, got);
    ASSERT_EQ(got.size(), want.size() + 1);
    EXPECT_EQ(got.front(), nullptr);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), got.begin() + 1));
  }
}
