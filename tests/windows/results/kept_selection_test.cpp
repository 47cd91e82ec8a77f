// A large selection kept across the refills of the results window's list
// and tree (a re-sort, a filter text narrowing and then widening the rows):
// the rows are walked for in slices over several turns, and the same items
// end selected as a refill of the whole selection in one step would leave;
// a click in the list while the walk goes on wins over it.
#include <QLineEdit>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/AppServices.h"
#include "core/SmartPreferences.h"
#include "results/FindResults.h"
#include "tests/results/ResultsFixture.h"
#include "windows/results/ResultsWin.h"
#include "zvgui/Wait.h"
#include "zvgui/peers/ListBoxStatePeer.h"
#include "zvgui/peers/ResultsWinPeer.h"
#include "zvtest/TempTree.h"

namespace {

using Items = std::set<const FoundItem*>;

class KeptSelectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    paths = rtest::NestedFiles(tree, [](int f) { return size_t(37 * f % 11 + 1); });
    App::Prefs().RemoveAll();
  }
  void TearDown() override {
    for (ResultsWin* w : ResultsWin::Instances()) w->close();
    QTRY_VERIFY(ResultsWin::Instances().empty());
  }
  ResultsWin* open() {
    App::Prefs().SetValue("ResultsWin.panel2", int32_t(0));  // the list first
    auto r = std::make_shared<FindResults>();
    for (const auto& p : paths) r->AddItem(rtest::ItemFor(tree.path(p)));
    return ResultsWin::Create(r, SaveableSearchInfo::CloneForResultsWin("kept", {"/tmp", "-", "-"}, false));
  }
  static Items selected(FileListBox* l) {
    Items out;
    for (const auto& [top, bottom] : l->SelectedRowRuns())
      for (int r = top; r <= bottom; ++r) out.insert(l->Model()->ItemPtr(r));
    return out;
  }
  static Items shown(FileListBox* l) {
    Items out;
    for (int r = 0; r < l->ItemCount(); ++r) out.insert(l->Model()->ItemPtr(r));
    return out;
  }
  static Items both(const Items& a, const Items& b) {
    Items out;
    for (const FoundItem* i : a)
      if (b.count(i)) out.insert(i);
    return out;
  }
  // Every walk of five rows holds until resumed: the restore is seen under
  // way (nothing selected yet), then let through to its end.
  static void sliced(FileListBox* l) {
    ListBoxState& s = l->State();
    TestPeer<ListBoxState>::SlicedRestoreAbove(s) = 4;
    TestPeer<ListBoxState>::RestoreSliceRows(s) = 5;
    TestPeer<ListBoxState>::HoldRestore(s) = [] { return true; };
  }
  static void walkToTheEnd(ResultsWin* w, FileListBox* l, int fills) {
    ZV_TRY_VERIFY(w->DataReady() && TestPeer<ResultsWin>::FillCount(*w) > fills && !l->RowsComing() &&
                  !l->State().Pending());
    ASSERT_TRUE(l->State().Restoring()) << "a walk of many rows goes over several turns";
    EXPECT_TRUE(l->selectionModel()->selection().isEmpty()) << "selected in one step at the end";
    int slices = 0;
    while (l->State().Restoring()) {
      ZV_TRY_VERIFY(TestPeer<ListBoxState>::RestoreHeld(l->State()) || !l->State().Restoring());
      ++slices;
      TestPeer<ListBoxState>::ResumeRestore(l->State());
    }
    EXPECT_GT(slices, 2);
  }

  zvtest::TempTree tree;
  std::vector<std::string> paths;
};

TEST_F(KeptSelectionTest, TheWholeSelectionComesBackAfterARefillInTheListAndTheTree) {
  for (const int page : {0, 1}) {
    SCOPED_TRACE(page == 0 ? "list" : "tree");
    ResultsWin* w = open();
    ZV_TRY_VERIFY(w->DataReady());
    if (page == 1) {
      w->switchView(1);
      ZV_TRY_VERIFY(w->DataReady() && !w->treeList()->RowsComing() && w->treeList()->ItemCount() > 0);
      // Every folder open.
      w->treeList()->selectAll();
      w->treeList()->ExpandSelectedRows(true, true);
      ZV_TRY_VERIFY(!w->treeList()->OpeningInSlices() && !w->treeList()->RowsComing());
    }
    FileListBox* l = page == 0 ? w->flatList() : w->treeList();
    sliced(l);
    l->SelectAllRows(false);
    Items before = selected(l);
    ASSERT_GT(before.size(), 20u);

    // A re-sort: the same items, in another order.
    int fills = TestPeer<ResultsWin>::FillCount(*w);
    w->SetSortOrder("size", false);
    walkToTheEnd(w, l, fills);
    EXPECT_EQ(selected(l), before);
    ZV_TRY_EQ(l->State().SelectedCount(), 0u);  // nothing kept once the selection is back

    // A filter text narrows the rows: those left stay selected.
    fills = TestPeer<ResultsWin>::FillCount(*w);
    w->SearchField()->setText("f1");
    walkToTheEnd(w, l, fills);
    const Items narrowed = both(before, shown(l));
    ASSERT_LT(narrowed.size(), before.size());
    ASSERT_GT(narrowed.size(), 4u);
    EXPECT_EQ(selected(l), narrowed);

    // Cleared again: the rows come back, and those selected stay so.
    fills = TestPeer<ResultsWin>::FillCount(*w);
    w->SearchField()->setText("");
    walkToTheEnd(w, l, fills);
    EXPECT_EQ(selected(l), narrowed);
    w->close();
  }
}

TEST_F(KeptSelectionTest, AClickWhileTheSelectionIsWalkedForWins) {
  ResultsWin* w = open();
  ZV_TRY_VERIFY(w->DataReady());
  FileListBox* l = w->flatList();
  sliced(l);
  l->SelectAllRows(false);
  const int fills = TestPeer<ResultsWin>::FillCount(*w);
  w->SetSortOrder("size", false);
  ZV_TRY_VERIFY(w->DataReady() && TestPeer<ResultsWin>::FillCount(*w) > fills && !l->RowsComing() &&
                TestPeer<ListBoxState>::RestoreHeld(l->State()));
  const QRect cell = l->visualRect(l->Model()->index(2, 0));
  QTest::mouseClick(l->viewport(), Qt::LeftButton, {}, cell.center());
  EXPECT_FALSE(l->State().Restoring());
  TestPeer<ListBoxState>::ResumeRestore(l->State());
  ZV_TRY_VERIFY(!l->State().Restoring());
  EXPECT_EQ(selected(l), Items{l->Model()->ItemPtr(2)});

  // The next refill keeps what the click left.
  const FoundItem* clicked = l->Model()->ItemPtr(2);
  const int again = TestPeer<ResultsWin>::FillCount(*w);
  w->SetSortOrder("name", true);
  ZV_TRY_VERIFY(w->DataReady() && TestPeer<ResultsWin>::FillCount(*w) > again && !l->RowsComing() &&
                !l->State().Pending());
  EXPECT_EQ(selected(l), Items{clicked});
}

// A large selection of the tree goes through a re-sort as its rows, their
// items read later from those the refill let go of: runs of rows apart come
// back as they were, also through a second re-sort that comes while the
// first's walk for them goes on; a window closed meanwhile leaves nothing.
TEST_F(KeptSelectionTest, ATreesSelectionKeptAsRowsOutlastsASecondReSortOrAClose) {
  for (const bool close : {false, true}) {
    SCOPED_TRACE(close ? "closed" : "sorted again");
    ResultsWin* w = open();
    ZV_TRY_VERIFY(w->DataReady());
    w->switchView(1);
    FileListBox* l = w->treeList();
    ZV_TRY_VERIFY(w->DataReady() && !l->RowsComing() && l->ItemCount() > 0);
    l->selectAll();
    l->ExpandSelectedRows(true, true);
    ZV_TRY_VERIFY(!l->OpeningInSlices() && !l->RowsComing());
    sliced(l);
    std::vector<int> rows;  // two rows of every five
    for (int r = 0; r < l->ItemCount(); ++r)
      if (r % 5 < 2) rows.push_back(r);
    l->selectRows(rows, true);
    const Items before = selected(l);
    ASSERT_EQ(before.size(), rows.size());
    ASSERT_GT(before.size(), 20u);

    int fills = TestPeer<ResultsWin>::FillCount(*w);
    w->SetSortOrder("size", false);
    ZV_TRY_VERIFY(w->DataReady() && TestPeer<ResultsWin>::FillCount(*w) > fills && !l->RowsComing() &&
                  TestPeer<ListBoxState>::RestoreHeld(l->State()));
    if (close) {
      w->close();
      QTRY_VERIFY(ResultsWin::Instances().empty());
      continue;
    }
    fills = TestPeer<ResultsWin>::FillCount(*w);
    w->SetSortOrder("name", true);
    walkToTheEnd(w, l, fills);
    EXPECT_EQ(selected(l), before);
    ZV_TRY_EQ(l->State().SelectedCount(), 0u);
    w->close();
    QTRY_VERIFY(ResultsWin::Instances().empty());
  }
}

// A large selection of the list goes through the refill as rows, its items
// read from those the refill let go of: in a descending order the rows show
// the items from the last, and each run of rows apart brings back its own
// items, in both directions.
TEST_F(KeptSelectionTest, RunsApartComeBackAfterARefillOfADescendingList) {
  ResultsWin* w = open();
  ZV_TRY_VERIFY(w->DataReady());
  FileListBox* l = w->flatList();
  int fills = TestPeer<ResultsWin>::FillCount(*w);
  w->SetSortOrder("name", false);
  ZV_TRY_VERIFY(w->DataReady() && TestPeer<ResultsWin>::FillCount(*w) > fills && !l->RowsComing());
  ASSERT_TRUE(l->Model()->IsReversed());
  sliced(l);
  const int n = l->ItemCount();
  ASSERT_GT(n, 30);
  std::vector<int> rows;  // two rows of every four in the first third, and the last row
  for (int r = 0; r < n; ++r)
    if ((r < n / 3 && r % 4 < 2) || r == n - 1) rows.push_back(r);
  l->selectRows(rows, true);
  const Items before = selected(l);
  ASSERT_EQ(before.size(), rows.size());

  for (const bool ascending : {true, false}) {
    SCOPED_TRACE(ascending ? "from descending to ascending" : "from ascending to descending");
    fills = TestPeer<ResultsWin>::FillCount(*w);
    w->SetSortOrder("size", ascending);
    walkToTheEnd(w, l, fills);
    EXPECT_EQ(l->Model()->IsReversed(), !ascending);
    EXPECT_EQ(selected(l), before);
  }
}

// The menu's Select All (no click or key in the list) while the selection
// is walked for wins as well: the walk ends and selects nothing over it,
// and what it kept for the selection goes.
TEST_F(KeptSelectionTest, ASelectAllWhileTheSelectionIsWalkedForWins) {
  ResultsWin* w = open();
  ZV_TRY_VERIFY(w->DataReady());
  FileListBox* l = w->flatList();
  sliced(l);
  l->selectRows({1, 3, 5, 7, 9, 11}, true);
  const int fills = TestPeer<ResultsWin>::FillCount(*w);
  w->SetSortOrder("size", false);
  ZV_TRY_VERIFY(w->DataReady() && TestPeer<ResultsWin>::FillCount(*w) > fills && !l->RowsComing() &&
                TestPeer<ListBoxState>::RestoreHeld(l->State()));
  l->SelectAllRows(false);
  EXPECT_FALSE(l->State().Restoring());
  TestPeer<ListBoxState>::ResumeRestore(l->State());
  ZV_TRY_VERIFY(l->State().SelectedCount() == 0);
  EXPECT_EQ(l->SelectionCount(), l->ItemCount());
}

}  // namespace
