// The results window's tree over a huge folder: every road that opens
// folders (Expand All, the open folders a refill brings back, a filter text
// that opens them all for the while, a reveal) makes the rows in slices
// while the event loop turns, the rows ending complete and in the tree's
// order; a refill ends a running opening and the selection and first
// visible row it brings back are applied once their rows are in; a reveal
// of an item deep in the huge folder ends with its row selected and shown.
// A refill or a re-sort that comes while an Expand All (or the opening a
// filter text makes) is still under way finishes it: every folder ends
// open, except those the user closed meanwhile; a Collapse All ends it.
#include <QLineEdit>
#include <QTimer>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/AppServices.h"
#include "core/SmartPreferences.h"
#include "results/FindResults.h"
#include "tests/results/ResultsFixture.h"
#include "windows/results/ResultsWin.h"
#include "zvtest/TempTree.h"
#include "zvtest/Try.h"
#include "zvgui/peers/ResultsWinPeer.h"
#include "zvgui/peers/TreeRowsPeer.h"

namespace {

// Far more rows than one slice makes: each subtest that looks at the slices
// caps them at kSliceSteps steps, so that the opening takes many slices
// however fast the machine is (the clock alone would make a first slice of
// up to 20000 rows).
constexpr int kHuge = 3000;
constexpr long kSliceSteps = 100;
constexpr int kTimeoutMs = 120000;

// Counts the turns of the event loop (a 1 ms timer) during which the tree
// was still opening folders.
struct Heartbeat {
  explicit Heartbeat(FileListBox* tree) {
    timer.setInterval(1);
    QObject::connect(&timer, &QTimer::timeout, [this, tree] {
      ++beats;
      if (tree->OpeningInSlices()) ++beatsWhileOpening;
      if (onBeat) onBeat();
    });
    timer.start();
  }
  QTimer timer;
  int beats = 0;
  int beatsWhileOpening = 0;
  std::function<void()> onBeat;
};

class TreeOpeningsTest : public ::testing::Test {
 protected:
  // The fixture tree is made once for the suite: thousands of files.
  static void SetUpTestSuite() {
    tree = new zvtest::TempTree;
    tree->file("top/big/zz-sub/target.txt", 3)
        .file("top/big/aa-sub/first.txt", 1)
        .file("top/small/a.txt", 1)
        .file("top/small/b.txt", 1);
    paths = {"top/big/zz-sub/target.txt", "top/big/aa-sub/first.txt", "top/small/a.txt", "top/small/b.txt"};
    for (int i = 0; i < kHuge; ++i) {
      char name[32];
      std::snprintf(name, sizeof name, "top/big/f-%05d", i);
      const int fd = ::open(tree->path(name).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
      if (fd >= 0) ::close(fd);
      paths.push_back(name);
    }
  }
  static void TearDownTestSuite() {
    delete tree;
    tree = nullptr;
  }
  void SetUp() override { App::Prefs().RemoveAll(); }
  void TearDown() override {
    for (ResultsWin* w : ResultsWin::Instances()) w->close();
    ZV_TRY_ASSERT(ResultsWin::Instances().empty());
  }

  // A window on every file, showing its tree page.
  void openOnTree(ResultsWin*& w) {
    auto found = std::make_shared<FindResults>();
    for (const std::string& p : paths) {
      FoundItem::Ptr item = rtest::ItemFor(tree->path(p));
      if (p == "top/big/zz-sub/target.txt") target = item;
      if (p == "top/big/aa-sub/first.txt") first = item;
      found->AddItem(std::move(item));
    }
    auto info = SaveableSearchInfo::CloneForResultsWin("huge", {"/tmp", "-", "-"}, false);
    w = ResultsWin::Create(found, info);
    ASSERT_NE(w, nullptr);
    ZV_TRY_ASSERT_TIMEOUT(w->DataReady(), kTimeoutMs);
    w->switchView(1);
    ZV_TRY_ASSERT_TIMEOUT(w->TreeModel()->Count() > 0 && !w->treeList()->OpeningInSlices(), kTimeoutMs);
    aaSub = first->Parent();  // the tree has its folders now
    ASSERT_NE(aaSub, nullptr);
  }

  // Each row below its folder's row, siblings in name order, no item twice;
  // answers how many rows show files.
  static int expectTreeOrder(const FileListModel& m) {
    std::vector<const FoundItem*> folders;  // the row at each indent above
    std::vector<QString> lastName;          // the last sibling's name at each indent
    std::unordered_set<const FoundItem*> seen;
    int files = 0;
    for (int r = 0; r < m.Count(); ++r) {
      const FileListModel::RowInfo info = m.Info(r);
      if (!info.item) {
        ADD_FAILURE() << "row " << r << " has no item";
        return files;
      }
      if (info.indent > int(folders.size())) {
        ADD_FAILURE() << "row " << r << " is deeper than the row above allows";
        return files;
      }
      folders.resize(size_t(info.indent));
      lastName.resize(size_t(info.indent) + 1);
      if (info.indent > 0 && info.item->Parent().get() != folders.back()) {
        ADD_FAILURE() << "row " << r << " is not below its folder's row";
        return files;
      }
      const QString name = QString::fromStdString(info.item->ClassicName());
      if (!lastName.back().isNull() && QString::localeAwareCompare(lastName.back(), name) >= 0) {
        ADD_FAILURE() << "row " << r << " (" << name.toStdString() << ") is out of order";
        return files;
      }
      lastName.back() = name;
      if (!seen.insert(info.item).second) {
        ADD_FAILURE() << "row " << r << " shows an item twice";
        return files;
      }
      if (!info.folderRow) ++files;
      folders.push_back(info.item);
    }
    return files;
  }
  static int rowOf(const FileListModel& m, const FoundItem* item) {
    for (int r = 0; r < m.Count(); ++r)
      if (m.ItemPtr(r) == item) return r;
    return -1;
  }
  // The folder rows that are closed.
  static std::vector<const FoundItem*> closedFolders(const FileListModel& m) {
    std::vector<const FoundItem*> out;
    for (int r = 0; r < m.Count(); ++r) {
      const FileListModel::RowInfo info = m.Info(r);
      if (info.folderRow && !info.expanded) out.push_back(info.item);
    }
    return out;
  }
  // Has the window's next fill land (the tree refilled) and answers when it
  // has.
  static void refill(ResultsWin* w) {
    const int fills = TestPeer<ResultsWin>::FillCount(*w);
    w->rebuildAll(true, false, false);
    ZV_TRY_ASSERT_TIMEOUT(
        TestPeer<ResultsWin>::FillCount(*w) > fills && w->DataReady() && !w->Controller()->IsRebuilding(), kTimeoutMs);
  }
  // Expand All on every row, its rows made a few at a time, held after the
  // slice for which `holdWhen` answers true.
  static void startExpandAll(FileListBox* t, std::function<bool()> holdWhen) {
    TestPeer<TreeRows>::SliceStepCap(t->Tree()) = kSliceSteps;
    TestPeer<TreeRows>::HoldOpenings(t->Tree()) = std::move(holdWhen);
    t->selectAll();
    ASSERT_TRUE(t->ExpandSelectedRows(true, true));
  }
  static std::vector<const FoundItem*> selected(ResultsWin* w) {
    std::vector<const FoundItem*> out;
    for (const FoundItem::Ptr& i : w->SelectedFoundItems()) out.push_back(i.get());
    return out;
  }

  static inline zvtest::TempTree* tree = nullptr;
  static inline std::vector<std::string> paths;
  FoundItem::Ptr target;
  FoundItem::Ptr first;
  FoundItem::Ptr aaSub;  // the first folder inside the huge one
};

}  // namespace

TEST_F(TreeOpeningsTest, ExpandAllAndAFilterTextOpenAHugeFolderInSlicesWhileTheLoopTurns) {
  ResultsWin* w = nullptr;
  ASSERT_NO_FATAL_FAILURE(openOnTree(w));
  FileListBox* t = w->treeList();
  TestPeer<TreeRows>::SliceStepCap(t->Tree()) = kSliceSteps;
  Heartbeat beat(t);

  // Expand All on every row (the context menu's command): the huge folder's
  // rows come on later turns of the loop.
  t->selectAll();
  ASSERT_TRUE(t->ExpandSelectedRows(true, true));
  EXPECT_TRUE(t->OpeningInSlices()) << "thousands of rows are not made in one go";
  EXPECT_LT(t->ItemCount(), kHuge);
  ZV_TRY_ASSERT_TIMEOUT(!t->OpeningInSlices(), kTimeoutMs);
  EXPECT_GT(beat.beatsWhileOpening, 1) << "the event loop kept turning";
  EXPECT_EQ(expectTreeOrder(*w->TreeModel()), int(paths.size()));

  // A filter text opens every folder for the while, in slices too.
  const int fills = TestPeer<ResultsWin>::FillCount(*w);
  beat.beatsWhileOpening = 0;
  w->SearchField()->setText("f-");
  ZV_TRY_ASSERT_TIMEOUT(TestPeer<ResultsWin>::FillCount(*w) > fills && w->DataReady() && !t->OpeningInSlices(),
                        kTimeoutMs);
  EXPECT_GT(beat.beatsWhileOpening, 1);
  EXPECT_EQ(expectTreeOrder(*w->TreeModel()), kHuge) << "every match shows, in order";
}

TEST_F(TreeOpeningsTest, ARefillEndsARunningOpeningAndBringsTheSelectionBackOnceItsRowIsIn) {
  ResultsWin* w = nullptr;
  ASSERT_NO_FATAL_FAILURE(openOnTree(w));
  FileListBox* t = w->treeList();
  t->selectAll();
  t->ExpandSelectedRows(true, true);
  ZV_TRY_ASSERT_TIMEOUT(!t->OpeningInSlices(), kTimeoutMs);
  const int total = t->ItemCount();
  TestPeer<TreeRows>::SliceStepCap(t->Tree()) = kSliceSteps;  // the refills' openings take many slices

  // The target sits below thousands of rows; it is selected and shown.
  const int row = rowOf(*w->TreeModel(), target.get());
  ASSERT_GT(row, kHuge);
  t->SetListIndex(row);
  t->SetScrollPosition(row - 3);
  const int scroll = t->GetScrollPosition();
  ASSERT_GT(scroll, kHuge - 10);

  // Refills: each one that comes while the previous one's folders are still
  // opening ends that opening; the first that lands then asks for another.
  Heartbeat beat(t);
  int fills = TestPeer<ResultsWin>::FillCount(*w);
  int interrupted = 0, refills = 0;
  bool openingAtReset = false;
  QObject::connect(w->TreeModel(), &QAbstractItemModel::modelAboutToBeReset, t,
                   [&] { openingAtReset = t->OpeningInSlices(); });
  QObject::connect(w->TreeModel(), &QAbstractItemModel::modelReset, t, [&] {
    if (openingAtReset) {
      ++interrupted;
      EXPECT_FALSE(t->OpeningInSlices()) << "the refill ended the opening";
    }
    TestPeer<TreeRows>::ResumeOpenings(t->Tree());
  });
  int lastRequested = -1;
  beat.onBeat = [&] {
    // While a refill's folders open, the next refill is asked for (a few
    // times, until one lands during an opening). The openings hold after
    // their next slice until it lands: on a fast machine they would
    // otherwise end before the pass does.
    if (interrupted == 0 && refills < 6 && t->OpeningInSlices() &&
        TestPeer<ResultsWin>::FillCount(*w) != lastRequested) {
      lastRequested = TestPeer<ResultsWin>::FillCount(*w);
      ++refills;
      TestPeer<TreeRows>::HoldOpenings(t->Tree()) = [] { return true; };
      w->rebuildAll(true, false, false);
    }
  };
  w->rebuildAll(true, false, false);
  ZV_TRY_ASSERT_TIMEOUT(TestPeer<ResultsWin>::FillCount(*w) > fills && w->DataReady() &&
                            !w->Controller()->IsRebuilding() && !t->OpeningInSlices() &&
                            (interrupted > 0 || refills >= 6),
                        kTimeoutMs);
  beat.onBeat = nullptr;
  EXPECT_GT(interrupted, 0) << "no refill came while folders were opening";
  EXPECT_GT(beat.beatsWhileOpening, 1);
  // The open folders came back, the rows complete and in order; the
  // selection and the first visible row are those from before.
  EXPECT_EQ(t->ItemCount(), total);
  EXPECT_EQ(expectTreeOrder(*w->TreeModel()), int(paths.size()));
  EXPECT_EQ(selected(w), std::vector<const FoundItem*>{target.get()});
  EXPECT_EQ(t->GetScrollPosition(), scroll);
}

TEST_F(TreeOpeningsTest, ARevealDeepInAHugeFolderEndsWithTheRowSelectedAndShown) {
  ResultsWin* w = nullptr;
  ASSERT_NO_FATAL_FAILURE(openOnTree(w));
  FileListBox* t = w->treeList();
  ASSERT_LT(rowOf(*w->TreeModel(), target.get()), 0) << "the huge folder starts closed";

  // The target selected in the list, then the tree page: the tree reveals it.
  w->switchView(0);
  const int listRow = w->flatList()->RowForItem(target.get());
  ASSERT_GE(listRow, 0);
  w->flatList()->SetListIndex(listRow);
  TestPeer<TreeRows>::SliceStepCap(t->Tree()) = kSliceSteps;
  Heartbeat beat(t);
  w->switchView(1);
  EXPECT_TRUE(t->OpeningInSlices()) << "the huge folder opens in slices";
  ZV_TRY_ASSERT_TIMEOUT(!t->OpeningInSlices() && selected(w) == std::vector<const FoundItem*>{target.get()},
                        kTimeoutMs);
  EXPECT_GT(beat.beatsWhileOpening, 1);
  const int row = rowOf(*w->TreeModel(), target.get());
  ASSERT_GT(row, kHuge);
  EXPECT_GE(row, t->GetScrollPosition());
  EXPECT_LT(row, t->GetLastVisiblePosition()) << "the row is scrolled into view";
  EXPECT_GE(expectTreeOrder(*w->TreeModel()), kHuge + 1) << "the huge folder and the target's folder are open";
}

TEST_F(TreeOpeningsTest, ARefillDuringExpandAllFinishesOpeningEveryFolder) {
  ResultsWin* w = nullptr;
  ASSERT_NO_FATAL_FAILURE(openOnTree(w));
  FileListBox* t = w->treeList();
  ASSERT_NO_FATAL_FAILURE(startExpandAll(t, [] { return true; }));
  ASSERT_TRUE(t->OpeningInSlices());
  ASSERT_LT(rowOf(*w->TreeModel(), target.get()), 0) << "the opening has not reached the last folder yet";
  // The huge folder's row is selected.
  const FoundItem* big = aaSub->Parent().get();
  t->SetListIndex(rowOf(*w->TreeModel(), big));
  ASSERT_EQ(selected(w), std::vector<const FoundItem*>{big});

  // The refill (the change check on activation, a scope change …) lands
  // while the Expand All is held half-way; then the loop runs on.
  ASSERT_NO_FATAL_FAILURE(refill(w));
  EXPECT_TRUE(t->OpeningInSlices()) << "the refill goes on opening what the Expand All asked for";
  TestPeer<TreeRows>::ResumeOpenings(t->Tree());
  ZV_TRY_ASSERT_TIMEOUT(!t->OpeningInSlices(), kTimeoutMs);
  EXPECT_EQ(closedFolders(*w->TreeModel()), std::vector<const FoundItem*>{}) << "every folder is open";
  EXPECT_EQ(expectTreeOrder(*w->TreeModel()), int(paths.size()));
  ZV_TRY_ASSERT(selected(w) == std::vector<const FoundItem*>{big});

  // Once it is done it is over: a folder closed now stays closed through
  // the next refill, and the others stay open.
  const int row = rowOf(*w->TreeModel(), aaSub.get());
  ASSERT_GE(row, 0);
  t->CollapseRow(row);
  ASSERT_NO_FATAL_FAILURE(refill(w));
  ZV_TRY_ASSERT_TIMEOUT(!t->OpeningInSlices(), kTimeoutMs);
  EXPECT_EQ(closedFolders(*w->TreeModel()), std::vector<const FoundItem*>{aaSub.get()});
  EXPECT_EQ(expectTreeOrder(*w->TreeModel()), int(paths.size()) - 1);
}

TEST_F(TreeOpeningsTest, AFolderTheUserClosesDuringExpandAllStaysClosedThroughRefillsAndReSorts) {
  ResultsWin* w = nullptr;
  ASSERT_NO_FATAL_FAILURE(openOnTree(w));
  FileListBox* t = w->treeList();
  FileListModel* m = w->TreeModel();
  // Held once the first folder inside the huge one has its row, open.
  ASSERT_NO_FATAL_FAILURE(startExpandAll(t, [&] { return rowOf(*m, aaSub.get()) >= 0; }));
  ZV_TRY_ASSERT_TIMEOUT(rowOf(*m, aaSub.get()) >= 0, kTimeoutMs);
  ASSERT_TRUE(t->OpeningInSlices());
  const int row = rowOf(*m, aaSub.get());
  ASSERT_TRUE(t->IsExpanded(row));
  ASSERT_LT(rowOf(*m, target.get()), 0);

  // The user closes it; a refill, then two re-sorts (there and back) come
  // before the Expand All is done.
  t->CollapseRow(row);
  ASSERT_NO_FATAL_FAILURE(refill(w));
  ASSERT_TRUE(t->OpeningInSlices());
  t->PressHeader(0);
  t->PressHeader(0);
  ASSERT_GT(t->ColumnSortDirection(0), 0) << "the name column sorts ascending again";
  TestPeer<TreeRows>::ResumeOpenings(t->Tree());
  ZV_TRY_ASSERT_TIMEOUT(!t->OpeningInSlices(), kTimeoutMs);
  EXPECT_EQ(closedFolders(*m), std::vector<const FoundItem*>{aaSub.get()});
  EXPECT_EQ(expectTreeOrder(*m), int(paths.size()) - 1);
  EXPECT_GE(rowOf(*m, target.get()), 0) << "the folder deep down that the Expand All had not reached is open";

  // The next refill keeps both: the closed folder closed, the one deep down
  // open.
  ASSERT_NO_FATAL_FAILURE(refill(w));
  ZV_TRY_ASSERT_TIMEOUT(!t->OpeningInSlices(), kTimeoutMs);
  EXPECT_EQ(closedFolders(*m), std::vector<const FoundItem*>{aaSub.get()});
  EXPECT_GE(rowOf(*m, target.get()), 0);

  // A filter text opens every folder for the while; a re-sort while its
  // rows are still coming finishes that too.
  TestPeer<TreeRows>::SliceStepCap(t->Tree()) = kSliceSteps;
  TestPeer<TreeRows>::HoldOpenings(t->Tree()) = [] { return true; };
  const int fills = TestPeer<ResultsWin>::FillCount(*w);
  w->SearchField()->setText("f-");
  ZV_TRY_ASSERT_TIMEOUT(TestPeer<ResultsWin>::FillCount(*w) > fills && w->DataReady() && t->OpeningInSlices(),
                        kTimeoutMs);
  t->PressHeader(0);
  t->PressHeader(0);
  TestPeer<TreeRows>::ResumeOpenings(t->Tree());
  ZV_TRY_ASSERT_TIMEOUT(!t->OpeningInSlices(), kTimeoutMs);
  EXPECT_EQ(expectTreeOrder(*m), kHuge) << "every match shows, in order";
  EXPECT_EQ(closedFolders(*m), std::vector<const FoundItem*>{});
}

TEST_F(TreeOpeningsTest, CollapseAllOrClosingTheWindowEndsAnExpandAllThatARefillCarriesOver) {
  ResultsWin* w = nullptr;
  ASSERT_NO_FATAL_FAILURE(openOnTree(w));
  FileListBox* t = w->treeList();
  FileListModel* m = w->TreeModel();
  ASSERT_NO_FATAL_FAILURE(startExpandAll(t, [] { return true; }));
  ASSERT_NO_FATAL_FAILURE(refill(w));
  ASSERT_TRUE(t->OpeningInSlices());

  // Collapse All: the openings end, and nothing opens again, now or after
  // the next refill.
  t->selectAll();
  ASSERT_TRUE(t->ExpandSelectedRows(false, true));
  EXPECT_FALSE(t->OpeningInSlices());
  TestPeer<TreeRows>::ResumeOpenings(t->Tree());
  const auto onlyClosedRoots = [&] {
    for (int r = 0; r < m->Count(); ++r)
      if (m->Info(r).indent != 0 || m->Info(r).expanded) return false;
    return m->Count() > 0;
  };
  EXPECT_TRUE(onlyClosedRoots());
  ASSERT_NO_FATAL_FAILURE(refill(w));
  ZV_TRY_ASSERT_TIMEOUT(!t->OpeningInSlices(), kTimeoutMs);
  EXPECT_TRUE(onlyClosedRoots());

  // Expand All to the end, then Collapse All with every row selected: the
  // folders inside go with their roots' rows, and stay closed when a root
  // opens again.
  TestPeer<TreeRows>::SliceStepCap(t->Tree()) = 0;
  t->selectAll();
  ASSERT_TRUE(t->ExpandSelectedRows(true, true));
  ZV_TRY_ASSERT_TIMEOUT(!t->OpeningInSlices(), kTimeoutMs);
  ASSERT_GT(t->ItemCount(), kHuge);
  t->selectAll();
  ASSERT_TRUE(t->ExpandSelectedRows(false, true));
  EXPECT_TRUE(onlyClosedRoots());
  t->ExpandRow(0);
  ZV_TRY_ASSERT_TIMEOUT(!t->OpeningInSlices(), kTimeoutMs);
  ASSERT_GT(t->ItemCount(), 1);
  for (int r = 1; r < m->Count(); ++r) {
    const FileListModel::RowInfo info = m->Info(r);
    EXPECT_FALSE(info.folderRow && info.expanded) << "row " << r;
  }

  // The window closes while a carried-over Expand All runs.
  ASSERT_NO_FATAL_FAILURE(startExpandAll(t, [] { return true; }));
  ASSERT_NO_FATAL_FAILURE(refill(w));
  ASSERT_TRUE(t->OpeningInSlices());
  TestPeer<TreeRows>::ResumeOpenings(t->Tree());
  w->close();
  ZV_TRY_ASSERT(ResultsWin::Instances().empty());
}
