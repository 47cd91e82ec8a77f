// The deferred cell refresh: requests from any thread gathered into one
// refresh per window and batch, marks kept per window, requests for views
// that went away dropped, the collectors' "update now" flushing an armed
// batch; and the cell reference's clones.
#include <QCoreApplication>
#include <QtTest/QTest>
#include "zvgui/Wait.h"
#include <gtest/gtest.h>
#include <pthread.h>

#include <memory>
#include <thread>
#include <vector>

#include "zvgui/FakeResultsView.h"
#include "windows/results/ViewCellRef.h"
#include "zvgui/peers/ViewCellRefPeer.h"

namespace {

using zvgui::FakeResultsHost;
using zvgui::FakeResultsView;

// Every test starts with nothing pending and the usual batch delay.
class CellRefresh : public ::testing::Test {
 protected:
  void SetUp() override {
    TestPeer<ViewCellRef>::SetBatchDelay(-1);
    // A batch left armed by an earlier test drains now.
    ViewCellRef::UpdateNow();
    ZV_TRY_EQ(TestPeer<ViewCellRef>::PendingCount(), 0);
  }
  void TearDown() override { TestPeer<ViewCellRef>::SetBatchDelay(-1); }

  static std::shared_ptr<ViewCellRef> CellOf(FileListBoxInterface& view, int col) {
    ViewCellRef templ(&view, nullptr);
    templ.SetCol(col);
    return std::static_pointer_cast<ViewCellRef>(templ.Clone(false, 0, false));
  }
};

void RunNamed(std::vector<std::thread>& threads, const char* name, std::function<void()> fn) {
  threads.emplace_back([name, fn = std::move(fn)] {
    pthread_setname_np(pthread_self(), name);
    fn();
  });
}

TEST_F(CellRefresh, RequestsFromThreeThreadsGiveOneRefreshPerWindowWithItsOwnResortFlag) {
  FakeResultsHost hostA, hostB;
  FakeResultsView listA(&hostA), gridA(&hostA), listB(&hostB);
  auto sizeA = CellOf(listA, 3);  // a folder size: asks for a re-sort
  auto kindA = CellOf(gridA, 2);
  auto kindB = CellOf(listB, 3);  // same column index, other window

  // Ten requests from three collector threads within one batch; the event
  // loop does not run until all are in, so all land in the same batch.
  std::vector<std::thread> threads;
  RunNamed(threads, "zv-test-coll-1", [&] {
    for (int i = 0; i < 4; ++i) kindA->RefreshCell(false);
  });
  RunNamed(threads, "zv-test-coll-2", [&] {
    for (int i = 0; i < 3; ++i) kindB->RefreshCell(false);
  });
  RunNamed(threads, "zv-test-coll-3", [&] {
    sizeA->RefreshCell(true);
    kindA->RefreshCell(false);
    kindB->RefreshCell(false);
  });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(TestPeer<ViewCellRef>::PendingCount(), 10);
  EXPECT_TRUE(hostA.refreshes.empty()) << "nothing is refreshed before the batch fires";

  ZV_TRY_EQ(hostA.refreshes.size() + hostB.refreshes.size(), size_t(2));
  ASSERT_EQ(hostA.refreshes.size(), 1u);
  ASSERT_EQ(hostB.refreshes.size(), 1u);
  EXPECT_TRUE(hostA.refreshes[0]) << "window A's folder size asks A to re-sort";
  EXPECT_FALSE(hostB.refreshes[0]) << "A's mark on column 3 must not make B re-sort";
  EXPECT_EQ(TestPeer<ViewCellRef>::PendingCount(), 0);
}

TEST_F(CellRefresh, ARequestForAViewOrWindowThatWentAwayIsDropped) {
  FakeResultsHost live;
  FakeResultsView kept(&live);
  auto keptCell = CellOf(kept, 1);

  auto closedHost = std::make_unique<FakeResultsHost>();
  auto closedView = std::make_unique<FakeResultsView>(closedHost.get());
  auto closedCell = CellOf(*closedView, 1);
  FakeResultsView homeless(nullptr);  // in no window
  auto homelessCell = CellOf(homeless, 1);

  closedCell->RefreshCell(true);
  homelessCell->RefreshCell(false);
  keptCell->RefreshCell(false);
  closedView.reset();  // the window closes before the batch fires
  closedHost.reset();
  EXPECT_FALSE(TestPeer<ViewCellRef>::ListHandle(*closedCell)->Alive());

  // Once the view is gone its cells ask for nothing.
  closedCell->RefreshCell(true);
  EXPECT_EQ(TestPeer<ViewCellRef>::PendingCount(), 3);

  ZV_TRY_EQ(live.refreshes.size(), size_t(1));
  EXPECT_FALSE(live.refreshes[0]) << "the closed window's mark is not the live window's";
  EXPECT_EQ(TestPeer<ViewCellRef>::PendingCount(), 0);
}

TEST_F(CellRefresh, AnUnboundReferenceNeitherQueuesNorArms) {
  ViewCellRef unbound(nullptr, nullptr);
  EXPECT_FALSE(unbound.HasList());
  unbound.RefreshCell(true);
  unbound.Clone(true, 32, false)->RefreshCell(true);
  EXPECT_EQ(TestPeer<ViewCellRef>::PendingCount(), 0);
}

TEST_F(CellRefresh, UpdateNowDrainsAnArmedBatchAtTheNextTurnAndOtherwiseDoesNothing) {
  TestPeer<ViewCellRef>::SetBatchDelay(600000);  // only UpdateNow can drain
  FakeResultsHost host;
  FakeResultsView view(&host);
  auto cell = CellOf(view, 0);

  ViewCellRef::UpdateNow();  // nothing armed: no effect, no later drain
  cell->RefreshCell(false);
  ViewCellRef::UpdateNow();
  ViewCellRef::UpdateNow();  // a second flush changes nothing
  EXPECT_TRUE(host.refreshes.empty()) << "the flush still runs on a later turn";
  ZV_TRY_EQ(host.refreshes.size(), size_t(1));

  // A collector that runs dry calls the hook from its own thread.
  cell->RefreshCell(true);
  std::vector<std::thread> threads;
  RunNamed(threads, "zv-test-coll", [] { ViewCellRef::UpdateNow(); });
  threads[0].join();
  ZV_TRY_EQ(host.refreshes.size(), size_t(2));
  EXPECT_TRUE(host.refreshes[1]);
}

TEST_F(CellRefresh, ARequestMadeWhileTheBatchDrainsArmsTheNextBatch) {
  TestPeer<ViewCellRef>::SetBatchDelay(0);
  FakeResultsHost host;
  FakeResultsView view(&host);
  auto cell = CellOf(view, 4);
  int again = 1;
  host.onRefresh = [&](bool) {
    if (again-- > 0) cell->RefreshCell(true);  // a value arrives during the refresh
  };
  cell->RefreshCell(false);
  ZV_TRY_EQ(host.refreshes.size(), size_t(2));
  EXPECT_FALSE(host.refreshes[0]);
  EXPECT_TRUE(host.refreshes[1]) << "the mark set during the drain belongs to the next batch";
}

TEST(ViewCellRefClone, KeepsViewRowColumnAndOwnerAndTakesTheIconValues) {
  FakeResultsView view;
  auto* owner = reinterpret_cast<const ResultsController*>(&view);  // an identity only
  ViewCellRef templ(&view, owner);
  templ.SetRow(7);
  templ.SetCol(2);
  auto clone = std::static_pointer_cast<ViewCellRef>(templ.Clone(true, 48, true));
  templ.SetRow(8);
  templ.SetCol(5);

  EXPECT_EQ(clone->Row(), 7);
  EXPECT_EQ(clone->Col(), 2);
  EXPECT_EQ(clone->Owner(), owner);
  EXPECT_EQ(TestPeer<ViewCellRef>::ListHandle(*clone), TestPeer<ViewCellRef>::ListHandle(templ))
      << "the same weak reference object";
  EXPECT_EQ(clone->List(), &view);
  EXPECT_TRUE(clone->Disabled());
  EXPECT_EQ(clone->IconSize(), 48);
  EXPECT_TRUE(clone->Preview());
  EXPECT_FALSE(templ.Disabled());
  EXPECT_EQ(templ.IconSize(), 0);
}

TEST(ViewCellRefClone, AReleaseOnACollectorThreadLeavesTheViewAlone) {
  auto view = std::make_unique<FakeResultsView>();
  std::shared_ptr<ListCellRef> clone = ViewCellRef(view.get(), nullptr).Clone(false, 0, false);
  std::weak_ptr<ListCellRef> watch = clone;
  std::thread t([c = std::move(clone)]() mutable {
    pthread_setname_np(pthread_self(), "zv-test-coll");
    c->RefreshCell(false);
    c.reset();  // the last hold goes here, off the GUI thread
  });
  t.join();
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(view->ItemCount(), 0) << "the view is untouched";
  view.reset();
  ViewCellRef::UpdateNow();
  ZV_TRY_EQ(TestPeer<ViewCellRef>::PendingCount(), 0);
}

}  // namespace
