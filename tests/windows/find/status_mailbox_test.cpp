// The status mailbox between a search thread and the find window: postings
// coalesce into one queued call, ordinary ones come at most once per
// interval, a new target is shown at once, nothing arrives after the search
// finished or once the window is gone, and the calls come from a real second
// thread. The run counts the matches on network volumes as they come; a
// result set the window drops is freed off the GUI thread.
#include <QWidget>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <QScopeGuard>
#include <QThreadPool>
#include <future>
#include <memory>
#include <thread>

#include "core/Clock.h"
#include "results/FindResults.h"
#include "ui/OffLoop.h"
#include "windows/find/FindSearchRun.h"
#include "zvgui/Wait.h"
#include "zvtest/TempTree.h"

namespace {

struct Recorder {
  std::vector<std::optional<FindStatus>> ticks;
  std::vector<int64_t> examined;
  int finished = 0;
  bool stopped = false;
  FindSearchRun::Receiver Receiver() {
    FindSearchRun::Receiver r;
    r.tick = [this](int, const std::optional<FindStatus>& s, int64_t e) {
      ticks.push_back(s);
      examined.push_back(e);
    };
    r.finished = [this](int, bool s) {
      ++finished;
      stopped = s;
    };
    return r;
  }
};

std::vector<SearchHit> Hits(const zvtest::TempTree& tree, std::initializer_list<const char*> names) {
  std::vector<SearchHit> hits;
  for (const char* n : names) {
    SearchHit h;
    h.item = *MacFS::Ref::FromPOSIXPathNotFollowingSymlink(tree.path(n));
    h.catalogName = n;
    h.parentPath = tree.root() + "/";
    hits.push_back(std::move(h));
  }
  return hits;
}

TEST(FindStatusMailbox, PostingsWithinTheIntervalCoalesceIntoOneCallWithTheLatestStatus) {
  zvtest::TempTree tree;
  tree.file("a").file("b").file("c");
  QWidget window;
  Recorder rec;
  auto results = std::make_shared<FindResults>();
  auto run = std::make_shared<FindSearchRun>(results, 1, &window, rec.Receiver());
  // From a real search thread: a target, two batches, a count.
  std::thread t([&] {
    run->NoteTarget(tree.root(), false);
    run->AddFoundItems(tree.root(), Hits(tree, {"a"}), false, -1);  // within the interval: not posted
    run->UpdateCount(tree.root(), 10);                              // the target's posting lets the next count through
    run->AddFoundItems(tree.root(), Hits(tree, {"b", "c"}), false, -1);  // the count's posting lets this through
  });
  t.join();
  EXPECT_TRUE(rec.ticks.empty()) << "the search thread never calls the window";
  ZV_TRY_EQ(rec.ticks.size(), size_t(1));
  QTest::qWait(10);
  ASSERT_EQ(rec.ticks.size(), 1u) << "one queued call for all four";
  ASSERT_TRUE(rec.ticks[0].has_value());
  EXPECT_EQ(rec.ticks[0]->count, 3);
  EXPECT_EQ(rec.ticks[0]->item, "c");
  EXPECT_FALSE(rec.ticks[0]->fast);
  EXPECT_EQ(rec.examined[0], 10);
  EXPECT_EQ(results->Count(), 3) << "every match is in the result set at once";
}

// The interval on the test clock, frozen so that a slow run cannot let
// a posting through early: an ordinary posting within it waits, one made
// once it has passed goes out, for counts and matches alike.
TEST(FindStatusMailbox, OrdinaryPostingsOfOneKindComeAtMostOncePerInterval) {
  Clock::FreezeSteadyForTesting();
  const auto thaw = qScopeGuard([] { Clock::ClearSteadyForTesting(); });
  zvtest::TempTree tree;
  tree.file("a").file("b").file("c").file("d");
  QWidget window;
  Recorder rec;
  auto run = std::make_shared<FindSearchRun>(std::make_shared<FindResults>(), 1, &window, rec.Receiver());
  const auto delivered = [&] {
    QCoreApplication::sendPostedEvents();
    return rec.ticks.size();
  };
  const auto justShort = FindSearchRun::kUpdateInterval - std::chrono::microseconds(1);

  run->NoteTarget(tree.root(), false);
  ASSERT_EQ(delivered(), 1u) << "a new target is shown at once";
  run->UpdateCount(tree.root(), 1);
  ASSERT_EQ(delivered(), 2u) << "the target's posting lets the next count through";
  run->UpdateCount(tree.root(), 2);
  EXPECT_EQ(delivered(), 2u) << "a second count within the interval waits";
  Clock::AdvanceSteadyForTesting(justShort);
  run->UpdateCount(tree.root(), 3);
  EXPECT_EQ(delivered(), 2u) << "still within the interval";
  Clock::AdvanceSteadyForTesting(std::chrono::microseconds(1));
  run->UpdateCount(tree.root(), 4);
  ASSERT_EQ(delivered(), 3u) << "the interval has passed";
  EXPECT_EQ(rec.examined.back(), 4);

  run->AddFoundItems(tree.root(), Hits(tree, {"a"}), false, -1);
  ASSERT_EQ(delivered(), 4u) << "the count's posting lets the next match through";
  run->AddFoundItems(tree.root(), Hits(tree, {"b"}), false, -1);
  EXPECT_EQ(delivered(), 4u) << "a second match within the interval waits";
  Clock::AdvanceSteadyForTesting(justShort);
  run->AddFoundItems(tree.root(), Hits(tree, {"c"}), false, -1);
  EXPECT_EQ(delivered(), 4u) << "still within the interval";
  Clock::AdvanceSteadyForTesting(std::chrono::microseconds(1));
  run->AddFoundItems(tree.root(), Hits(tree, {"d"}), false, -1);
  ASSERT_EQ(delivered(), 5u) << "the interval has passed";
  ASSERT_TRUE(rec.ticks.back().has_value());
  EXPECT_EQ(rec.ticks.back()->count, 4);
  EXPECT_EQ(rec.ticks.back()->item, "d");
}

TEST(FindStatusMailbox, NothingArrivesAfterTheSearchFinished) {
  zvtest::TempTree tree;
  QWidget window;
  Recorder rec;
  auto run = std::make_shared<FindSearchRun>(std::make_shared<FindResults>(), 4, &window, rec.Receiver());
  run->NoteTarget(tree.root(), true);  // posted, not yet delivered
  run->SearchFinished(true, {}, true);
  EXPECT_EQ(rec.finished, 1);
  EXPECT_TRUE(rec.stopped);
  run->UpdateCount(tree.root(), 5);
  QTest::qWait(20);
  EXPECT_TRUE(rec.ticks.empty()) << "a late status of a finished search changes nothing";
}

TEST(FindStatusMailbox, AGoneOrClosedWindowHearsNothing) {
  zvtest::TempTree tree;
  Recorder rec;
  {
    auto window = std::make_unique<QWidget>();
    auto run = std::make_shared<FindSearchRun>(std::make_shared<FindResults>(), 1, window.get(), rec.Receiver());
    run->NoteTarget(tree.root(), true);
    window.reset();
    run->SearchFinished(true, {}, false);
    QTest::qWait(20);
  }
  EXPECT_TRUE(rec.ticks.empty());
  EXPECT_EQ(rec.finished, 0);

  QWidget window;
  auto results = std::make_shared<FindResults>();
  auto run = std::make_shared<FindSearchRun>(results, 1, &window, rec.Receiver());
  run->Close();
  tree.file("a");
  run->AddFoundItems(tree.root(), Hits(tree, {"a"}), true, 0);
  QTest::qWait(20);
  EXPECT_TRUE(rec.ticks.empty());
  EXPECT_EQ(results->Count(), 0) << "a closed window's sink takes no more matches";
}

TEST(FindStatusMailbox, TheRunCountsNetworkMatchesAsTheyCome) {
  zvtest::TempTree tree;
  tree.file("a").file("b").file("c").file("d");
  QWidget window;
  Recorder rec;
  auto results = std::make_shared<FindResults>();
  auto run = std::make_shared<FindSearchRun>(results, 1, &window, rec.Receiver());
  std::thread t([&] {
    std::vector<SearchHit> first = Hits(tree, {"a", "b"});
    first[1].onNetwork = true;
    run->AddFoundItems(tree.root(), std::move(first), false, -1);
    std::vector<SearchHit> second = Hits(tree, {"c", "d"});
    for (SearchHit& h : second) h.onNetwork = true;
    run->AddFoundItems(tree.root(), std::move(second), false, -1);
    run->AddFoundItems(tree.root(), {}, false, -1);
  });
  t.join();
  EXPECT_EQ(run->NetworkedCount(), 3);
  EXPECT_EQ(results->CountNetworked(), 3) << "the same count the result set gives";
}

TEST(FindStatusMailbox, ADroppedResultSetIsFreedOffTheGuiThread) {
  // One pool thread, held by a gate: nothing can be freed there until the
  // gate opens, and the GUI thread must not free it meanwhile.
  QThreadPool* pool = UI::OffLoopPool();
  const int threads = pool->maxThreadCount();
  UI::WaitForOffLoopWork();
  pool->setMaxThreadCount(1);
  for (const bool wrapped : {true, false}) {
    SCOPED_TRACE(wrapped ? "the last copy of a FreedInBackground reference" : "ReleaseInBackground");
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    UI::OffLoop("zv-test-gate", [opened] { opened.wait(); });
    auto results = std::make_shared<FindResults>();
    std::weak_ptr<FindResults> watch = results;
    if (wrapped) {
      std::shared_ptr<FindResults> ref = FreedInBackground(std::move(results));
      std::shared_ptr<FindResults> copy = ref;
      EXPECT_EQ(copy.get(), watch.lock().get());
      ref.reset();
      copy.reset();
    } else {
      ReleaseInBackground(std::move(results));
    }
    EXPECT_FALSE(watch.expired()) << "freed on the GUI thread";
    gate.set_value();
    ZV_TRY_VERIFY(watch.expired());
  }
  UI::WaitForOffLoopWork();
  pool->setMaxThreadCount(threads);
}

}  // namespace
