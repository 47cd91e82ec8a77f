// A selection carried between the results window's views: the whole list or
// a part of it to the tree and back, the list's rows to the grid and back;
// found at once or on a pool thread and walked in slices, ending with the
// same items selected and no row that only leads to others; a carry cut
// short by a click, a newer switch or the window closing, which leaves no
// stale selection behind; a refill of the tree under a carry's walk,
// after which the carry goes on in the new rows; and a row carried while
// rows still come in above it, on show once they are in.
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>

#include "core/AppServices.h"
#include "core/SmartPreferences.h"
#include "results/FindResults.h"
#include "tests/results/ResultsFixture.h"
#include "windows/results/FileGrid.h"
#include "windows/results/ResultsWin.h"
#include "zvgui/Wait.h"
#include "zvgui/peers/ResultsWinPeer.h"
#include "zvgui/peers/SelectionCarryPeer.h"
#include "zvtest/TempTree.h"
#include "zvgui/peers/TreeRowsPeer.h"

namespace {

using Items = std::set<const FoundItem*>;

struct Way {
  const char* what;
  size_t inlineLimit;  // carries up to this many items are planned at once
  int sliceRows;       // 0: the clock decides
};

class SelectionCarryTest : public ::testing::TestWithParam<Way> {
 protected:
  void SetUp() override {
    // Folders that only lead to files (inserted parents), a found folder, a
    // few levels deep.
    paths = rtest::NestedFiles(tree, [](int f) { return size_t(f + 1); });
    paths.push_back("beta/s1");
    App::Prefs().RemoveAll();
  }
  void TearDown() override {
    for (ResultsWin* w : ResultsWin::Instances()) w->close();
    QTRY_VERIFY(ResultsWin::Instances().empty());
  }
  ResultsWin* open(const Way& way) {
    App::Prefs().SetValue("ResultsWin.panel2", int32_t(0));  // the list first
    auto r = std::make_shared<FindResults>();
    for (const auto& p : paths) r->AddItem(rtest::ItemFor(tree.path(p)));
    ResultsWin* w = ResultsWin::Create(r, SaveableSearchInfo::CloneForResultsWin("carry", {"/tmp", "-", "-"}, false));
    TestPeer<ResultsWin>::CarryInlineLimit(*w) = way.inlineLimit;
    TestPeer<ResultsWin>::CarrySliceRows(*w) = way.sliceRows;
    return w;
  }
  static Items selected(FileListBox* l) {
    Items out;
    for (const auto& [top, bottom] : l->SelectedRowRuns())
      for (int r = top; r <= bottom; ++r) out.insert(l->Model()->ItemPtr(r));
    return out;
  }
  static Items flatRows(ResultsWin* w, const std::function<bool(int)>& take) {
    Items out;
    for (int r = 0; r < w->FlatModel()->Count(); ++r)
      if (take(r)) out.insert(w->FlatModel()->ItemPtr(r));
    return out;
  }
  // Selected rows of the tree that are only shown to lead to others.
  static int leadOnlySelected(ResultsWin* w) {
    int n = 0;
    for (const auto& [top, bottom] : w->treeList()->SelectedRowRuns())
      for (int r = top; r <= bottom; ++r) {
        const FileListModel::RowInfo info = w->TreeModel()->Info(r);
        if (info.tempIntermediate || (info.item && info.item->IsIntermediate())) ++n;
      }
    return n;
  }
  static int leadOnlyRows(ResultsWin* w) {
    int n = 0;
    for (int r = 0; r < w->TreeModel()->Count(); ++r)
      if (w->TreeModel()->Info(r).item->IsIntermediate()) ++n;
    return n;
  }
  static bool settled(ResultsWin* w) {
    return !TestPeer<ResultsWin>::CarryUnderWay(*w) && !w->treeList()->RowsComing();
  }
  void selectFlat(ResultsWin* w, const std::function<bool(int)>& take) {
    std::vector<int> rows;
    for (int r = 0; r < w->FlatModel()->Count(); ++r)
      if (take(r)) rows.push_back(r);
    w->flatList()->selectRows(rows, true);
  }

  zvtest::TempTree tree;
  std::vector<std::string> paths;
};

TEST_P(SelectionCarryTest, ListToTreeAndBackKeepsTheItems) {
  struct Case {
    const char* what;
    std::function<bool(int)> take;
  };
  const Case cases[] = {
      {"the whole list", [](int) { return true; }},
      {"every third row and the first", [](int r) { return r % 3 == 0 || r == 1; }},
      {"two rows", [](int r) { return r == 4 || r == 70; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResultsWin* w = open(GetParam());
    ZV_TRY_VERIFY(w->DataReady());
    if (std::string(c.what) == "the whole list")
      w->flatList()->SelectAllRows(false);
    else
      selectFlat(w, c.take);
    const Items want = flatRows(w, c.take);
    ASSERT_EQ(selected(w->flatList()), want);

    w->switchView(1);
    ZV_TRY_VERIFY(settled(w));
    EXPECT_EQ(selected(w->treeList()), want);
    EXPECT_GT(leadOnlyRows(w), 0) << "the tree shows the folders leading to the files";
    EXPECT_EQ(leadOnlySelected(w), 0);
    const int first = w->treeList()->GetListIndex();
    EXPECT_GE(first, w->treeList()->GetScrollPosition() - 1);
    EXPECT_LE(first, w->treeList()->GetLastVisiblePosition()) << "the first selected row is on show";
    // With ZV_SCREENSHOT_DIR set (under Xvfb) the tree with a part of the
    // list carried to it is saved there.
    if (const char* dir = std::getenv("ZV_SCREENSHOT_DIR");
        dir && GetParam().inlineLimit > 0 && c.take(0) && !c.take(2))
      w->grab().save(QString::fromUtf8(dir) + "/results-tree-carried-selection.png");

    w->flatList()->ClearSelection();
    w->switchView(0);
    ZV_TRY_VERIFY(!TestPeer<ResultsWin>::CarryUnderWay(*w));
    EXPECT_EQ(selected(w->flatList()), want);
    w->close();
    ZV_TRY_VERIFY(ResultsWin::Instances().empty());
  }
}

// A tree mostly open with some folders closed again: the carry opens those
// on the way to its items, and only those.
TEST_P(SelectionCarryTest, ClosedFoldersOfAnOpenTreeOpenForTheCarry) {
  ResultsWin* w = open(GetParam());
  ZV_TRY_VERIFY(w->DataReady());
  FileListBox* t = w->treeList();
  FileListModel* m = w->TreeModel();
  // The tree's rows come in over several turns after the switch, as they do
  // on a loaded machine: every row is in before they are all selected.
  TestPeer<TreeRows>::SliceStepCap(t->Tree()) = 1;
  w->switchView(1);
  ZV_TRY_VERIFY(settled(w));
  TestPeer<TreeRows>::SliceStepCap(t->Tree()) = 0;
  t->selectAll();
  t->ExpandSelectedRows(true, true);
  ZV_TRY_VERIFY(!t->RowsComing());
  auto rowOf = [&](const std::string& name) {
    for (int r = 0; r < m->Count(); ++r)
      if (m->ItemPtr(r)->ClassicName() == name) return r;
    return -1;
  };
  // "s2" of "gamma" (the last "s2"), then all of "alpha".
  int s2 = -1;
  for (int r = 0; r < m->Count(); ++r)
    if (m->ItemPtr(r)->ClassicName() == "s2") s2 = r;
  ASSERT_GE(s2, 0);
  t->CollapseRow(s2);
  const int alpha = rowOf("alpha");
  ASSERT_GE(alpha, 0);
  t->CollapseRow(alpha);
  const int rowsBefore = m->Count();
  t->ClearSelection();
  w->switchView(0);

  // Files of the closed "alpha" and of an open folder.
  auto take = [&](int r) {
    const std::string path = w->FlatModel()->ItemPtr(r)->POSIXPath();
    return path.find("/alpha/s1/") != std::string::npos || path.find("/beta/s0/") != std::string::npos;
  };
  selectFlat(w, take);
  w->switchView(1);
  ZV_TRY_VERIFY(settled(w));
  EXPECT_EQ(selected(t), flatRows(w, take));
  EXPECT_EQ(leadOnlySelected(w), 0);
  EXPECT_GT(m->Count(), rowsBefore) << "alpha opened";
  int closed = 0;
  for (int r = 0; r < m->Count(); ++r) {
    const std::string path = m->ItemPtr(r)->POSIXPath();
    if (path.size() >= 9 && path.compare(path.size() - 9, 9, "/gamma/s2") == 0) {
      EXPECT_FALSE(m->Info(r).expanded) << "a folder closed that leads to none of them stays closed";
      ++closed;
    }
  }
  EXPECT_EQ(closed, 1);
}

// The tree is refilled as the switch shows it, its open folders coming back
// in small slices over many turns: the carry ends with its rows selected
// all the same.
TEST_P(SelectionCarryTest, ACarryWaitsForTheRowsOfARefill) {
  ResultsWin* w = open(GetParam());
  ZV_TRY_VERIFY(w->DataReady());
  FileListBox* t = w->treeList();
  w->switchView(1);
  ZV_TRY_VERIFY(!t->RowsComing());  // the rows to select all of
  t->selectAll();
  t->ExpandSelectedRows(true, true);
  ZV_TRY_VERIFY(!t->RowsComing());
  const int openRows = w->TreeModel()->Count();
  t->ClearSelection();
  w->switchView(0);
  const int fills = TestPeer<ResultsWin>::FillCount(*w);
  w->rebuildAll(true, false, false);
  ZV_TRY_VERIFY(TestPeer<ResultsWin>::FillCount(*w) > fills && w->DataReady());
  TestPeer<TreeRows>::SliceStepCap(t->Tree()) = 2;
  auto take = [](int r) { return r % 5 == 2; };
  selectFlat(w, take);
  w->switchView(1);
  EXPECT_TRUE(t->RowsComing()) << "the refill's openings are still coming";
  ZV_TRY_VERIFY(settled(w));
  EXPECT_EQ(w->TreeModel()->Count(), openRows);
  EXPECT_EQ(selected(t), flatRows(w, take));
  EXPECT_EQ(leadOnlySelected(w), 0);
}

// A folder near the top of the tree still opening in slices (held after
// its first), then one row below it carried from the list to the tree in a
// window a few rows high: the carried row is found and shown at once, and
// the folder's rows coming in above it push it down. Once they are in, the
// carried row is on show.
TEST_P(SelectionCarryTest, TheCarriedRowIsOnShowOnceTheTreesRowsAreIn) {
  for (const char* wanted : {"beta/s1/f0.txt", "gamma/s0/f5.txt", "gamma/s2/f9.txt"}) {
    SCOPED_TRACE(wanted);
    ResultsWin* w = open(GetParam());
    w->resize(700, 330);
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    ZV_TRY_VERIFY(w->DataReady());
    FileListBox* t = w->treeList();
    FileListModel* m = w->TreeModel();
    w->switchView(1);
    ZV_TRY_VERIFY(!t->RowsComing());
    t->selectAll();
    t->ExpandSelectedRows(true, true);
    ZV_TRY_VERIFY(!t->RowsComing());
    const int openRows = m->Count();
    int alpha = -1;
    for (int r = 0; r < m->Count() && alpha < 0; ++r)
      if (m->ItemPtr(r)->ClassicName() == "alpha") alpha = r;
    ASSERT_GE(alpha, 0);
    t->CollapseRow(alpha);
    t->ClearSelection();
    w->switchView(0);

    // "alpha" opens again, every folder inside it, a few rows a turn; held
    // after its first slice.
    TestPeer<TreeRows>::SliceStepCap(t->Tree()) = 2;
    TestPeer<TreeRows>::HoldOpenings(t->Tree()) = [] { return true; };
    t->Tree().DeepExpand = true;
    t->ExpandRow(alpha);
    t->Tree().DeepExpand = false;
    ASSERT_TRUE(t->RowsComing());

    const std::string path = tree.path(wanted);
    auto take = [&](int r) { return w->FlatModel()->ItemPtr(r)->POSIXPath() == path; };
    selectFlat(w, take);
    w->switchView(1);
    ZV_TRY_VERIFY(t->SelectionCount() == 1);
    ASSERT_TRUE(t->RowsComing()) << "the row was found while rows were still coming in";
    TestPeer<TreeRows>::HoldOpenings(t->Tree()) = nullptr;
    TestPeer<TreeRows>::ResumeOpenings(t->Tree());
    ZV_TRY_VERIFY(settled(w));
    zvgui::RunPendingEvents();
    ASSERT_EQ(m->Count(), openRows);
    ASSERT_EQ(selected(t), flatRows(w, take));
    const int row = t->GetListIndex();
    const QRect shown = t->visualRect(m->index(row, 0));
    EXPECT_TRUE(t->viewport()->rect().contains(shown))
        << "row " << row << " at " << shown.y() << ".." << shown.bottom() << ", the rows on show "
        << t->GetScrollPosition() << ".." << t->GetLastVisiblePosition() << " in a height of "
        << t->viewport()->height();
    w->close();
    ZV_TRY_VERIFY(ResultsWin::Instances().empty());
  }
}

TEST_P(SelectionCarryTest, ListAndGridCarryTheSameRows) {
  ResultsWin* w = open(GetParam());
  ZV_TRY_VERIFY(w->DataReady());
  auto take = [](int r) { return r % 4 == 1 || r == 9; };
  selectFlat(w, take);
  std::vector<int> rows;
  for (int r = 0; r < w->FlatModel()->Count(); ++r)
    if (take(r)) rows.push_back(r);
  w->switchView(2);
  EXPECT_EQ(w->gridList()->SelectedCells(), rows);
  w->flatList()->ClearSelection();
  w->switchView(0);
  EXPECT_EQ(selected(w->flatList()), flatRows(w, take));
  // From the grid to the tree too.
  w->switchView(2);
  w->switchView(1);
  ZV_TRY_VERIFY(settled(w));
  EXPECT_EQ(selected(w->treeList()), flatRows(w, take));
}

INSTANTIATE_TEST_SUITE_P(Ways, SelectionCarryTest,
                         ::testing::Values(Way{"at once", 20000, 0}, Way{"on a pool thread, in slices", 0, 3}),
                         [](const ::testing::TestParamInfo<Way>& p) {
                           return p.param.inlineLimit > 0 ? "AtOnce" : "PoolAndSlices";
                         });

// A carry held between its slices while its last walk runs, then cut short.
class CarryCutShortTest : public SelectionCarryTest {};

TEST_F(CarryCutShortTest, AClickASwitchOrClosingEndsIt) {
  enum class Cut { Click, Switch, Close, CloseWhilePlanned };
  const std::pair<Cut, const char*> cuts[] = {{Cut::Click, "a click"},
                                              {Cut::Switch, "a newer switch"},
                                              {Cut::Close, "the window closing"},
                                              {Cut::CloseWhilePlanned, "closing while a pool thread plans"}};
  for (const auto& [cut, what] : cuts) {
    SCOPED_TRACE(what);
    ResultsWin* w = open(Way{"", 0, 2});
    ZV_TRY_VERIFY(w->DataReady());
    QPointer<ResultsWin> alive(w);
    w->flatList()->SelectAllRows(false);
    const bool planned = cut == Cut::CloseWhilePlanned;
    if (!planned) TestPeer<ResultsWin>::HoldCarry(*w) = [] { return true; };
    w->switchView(1);
    if (planned) {
      w->close();
      ZV_TRY_VERIFY(!alive);
      zvgui::RunPendingEvents();
      continue;
    }
    // Slice by slice until the last walk has begun.
    ZV_TRY_VERIFY([&] {
      const SelectionCarry* c = TestPeer<ResultsWin>::Carry(*w);
      if (!c || c->Ended() || (TestPeer<SelectionCarry>::Walking(*c) && TestPeer<SelectionCarry>::Held(*c)))
        return true;
      if (TestPeer<SelectionCarry>::Held(*c)) TestPeer<ResultsWin>::ResumeCarry(*w);
      return false;
    }());
    ASSERT_TRUE(TestPeer<ResultsWin>::Carry(*w) && TestPeer<SelectionCarry>::Walking(*TestPeer<ResultsWin>::Carry(*w)));
    FileListBox* t = w->treeList();
    switch (cut) {
      case Cut::Click: {
        const QRect r = t->visualRect(w->TreeModel()->index(1, 0));
        QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, r.center());
        break;
      }
      case Cut::Switch: w->switchView(0); break;
      case Cut::Close:
        w->close();
        ZV_TRY_VERIFY(!alive);
        zvgui::RunPendingEvents();
        continue;
      default: break;
    }
    EXPECT_FALSE(TestPeer<ResultsWin>::CarryUnderWay(*w));
    TestPeer<ResultsWin>::ResumeCarry(*w);
    zvgui::RunPendingEvents();
    ZV_TRY_VERIFY(!t->RowsComing());
    EXPECT_LE(t->SelectionCount(), 1) << "nothing of the carry was selected";
    w->close();
    ZV_TRY_VERIFY(!alive);
  }
}

// A refill of the tree (a re-sort, a search still streaming in) under the
// carry's last walk: the walk starts again in the refilled rows once the
// refill's folder openings are in, and every carried row ends selected.
TEST_F(CarryCutShortTest, ARefillUnderTheWalkLetsTheCarryGoOnInTheNewRows) {
  for (const bool resort : {false, true}) {
    SCOPED_TRACE(resort ? "a re-sort" : "a refill");
    ResultsWin* w = open(Way{"", 0, 2});
    ZV_TRY_VERIFY(w->DataReady());
    QPointer<ResultsWin> alive(w);
    w->flatList()->SelectAllRows(false);
    const Items all = flatRows(w, [](int) { return true; });
    bool hold = true;
    TestPeer<ResultsWin>::HoldCarry(*w) = [&hold] { return hold; };
    w->switchView(1);
    // Slice by slice until the last walk has begun.
    ZV_TRY_VERIFY([&] {
      const SelectionCarry* c = TestPeer<ResultsWin>::Carry(*w);
      if (!c || c->Ended() ||
          (TestPeer<SelectionCarry>::Walking(*c) && TestPeer<SelectionCarry>::Held(*c) && !w->treeList()->RowsComing()))
        return true;
      if (TestPeer<SelectionCarry>::Held(*c)) TestPeer<ResultsWin>::ResumeCarry(*w);
      return false;
    }());
    ASSERT_TRUE(TestPeer<ResultsWin>::Carry(*w) && TestPeer<SelectionCarry>::Walking(*TestPeer<ResultsWin>::Carry(*w)));
    FileListBox* t = w->treeList();
    TestPeer<TreeRows>::SliceStepCap(t->Tree()) = 2;  // the refill's openings come in slices too
    const int fills = TestPeer<ResultsWin>::FillCount(*w);
    if (resort) {
      t->PressHeader(0);  // the tree's rows re-sorted in place
    } else {
      w->rebuildAll(true, false, false);
      ZV_TRY_VERIFY(TestPeer<ResultsWin>::FillCount(*w) > fills && w->DataReady());
    }
    EXPECT_TRUE(TestPeer<ResultsWin>::CarryUnderWay(*w)) << "the carry goes on";
    hold = false;
    TestPeer<ResultsWin>::ResumeCarry(*w);
    ZV_TRY_VERIFY(settled(w));
    EXPECT_EQ(selected(t), all);
    EXPECT_EQ(leadOnlySelected(w), 0);
    w->close();
    ZV_TRY_VERIFY(!alive);
  }
}

// The steps of a carry begin one another as each ends (the items read, the
// walk for the folders to open, the walk for the rows to select): a step
// begun inside another's slice has only what is left of that slice, so no
// turn runs a slice's work twice over. Two rows a slice: at every hold, a
// step that has just begun has walked none of its rows yet.
TEST_F(CarryCutShortTest, AStepBegunByAnotherWaitsForItsOwnSlice) {
  ResultsWin* w = open(Way{"", 20000, 2});  // planned at once, in the turn that read the items
  ZV_TRY_VERIFY(w->DataReady());
  QPointer<ResultsWin> alive(w);
  FileListBox* t = w->treeList();
  w->switchView(1);
  ZV_TRY_VERIFY(!t->RowsComing());  // the rows to select all of
  t->selectAll();
  t->ExpandSelectedRows(true, true);  // every folder open: no row moves under the walks
  ZV_TRY_VERIFY(!t->RowsComing());
  t->ClearSelection();
  w->switchView(0);
  auto take = [](int r) { return r % 2 == 0; };
  selectFlat(w, take);
  TestPeer<ResultsWin>::HoldCarry(*w) = [] { return true; };
  w->switchView(1);
  int steps = 0;  // steps seen begun (the first walk, the last)
  bool wasWalking = false;
  int lastNext = -1;
  ZV_TRY_VERIFY([&] {
    const SelectionCarry* c = TestPeer<ResultsWin>::Carry(*w);
    if (!c || c->Ended()) return true;
    if (!TestPeer<SelectionCarry>::Held(*c)) return false;
    const bool walking = TestPeer<SelectionCarry>::Walking(*c);
    const int next = TestPeer<SelectionCarry>::Next(*c);
    if (walking && (!wasWalking || next < lastNext)) {
      ++steps;
      EXPECT_EQ(next, 0) << "a walk begun inside another step's slice walked rows in that slice";
    } else if (walking) {
      EXPECT_LE(next - lastNext, 2) << "one slice, two rows";
    }
    wasWalking = walking;
    lastNext = next;
    TestPeer<ResultsWin>::ResumeCarry(*w);
    return false;
  }());
  EXPECT_EQ(steps, 2) << "the walk for the folders to open, then the walk for the rows";
  ZV_TRY_VERIFY(settled(w));
  EXPECT_EQ(selected(t), flatRows(w, take));
  w->close();
  ZV_TRY_VERIFY(!alive);
}

}  // namespace
