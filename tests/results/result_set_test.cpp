// The result set: counts (all and on network volumes), cutting down, order,
// identity look-ups, file items, and the adapter that takes a search's hit
// batches.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "ResultsFixture.h"
#include "results/FindResults.h"
#include "results/FindResultsSink.h"
#include "zvtest/TempTree.h"

TEST(FindResults, CountsIncludingNetworkItems) {
  zvtest::TempTree t;
  t.file("a").file("b").file("c");
  FindResults r;
  EXPECT_EQ(r.Count(), 0);
  EXPECT_EQ(r.CountNetworked(), 0);
  EXPECT_TRUE(r.AllFolderItems().empty());
  auto a = rtest::ItemFor(t.path("a"));
  auto b = rtest::ItemFor(t.path("b"), true);
  auto c = rtest::ItemFor(t.path("c"), true);
  r.AddItem(a);
  r.AddItem(b);
  r.AddItem(c);
  r.AddItem(a);  // held twice
  EXPECT_EQ(r.Count(), 4);
  EXPECT_EQ(r.CountNetworked(), 2);
  EXPECT_EQ(r.IndexOf(a.get()), 0);
  EXPECT_EQ(r.IndexOf(nullptr), -1);
  r.SetCount(10);
  EXPECT_EQ(r.Count(), 4);
  r.Remove(1);
  EXPECT_EQ(r.Item(1), c);
  EXPECT_EQ(r.CountNetworked(), 1);
  r.SetCount(1);
  EXPECT_EQ(r.Count(), 1);
  EXPECT_EQ(r.Item(0), a);
  EXPECT_THROW(r.Item(1), std::out_of_range);
}

// Readers share one immutable array between two changes of the set; a change
// made while a reader holds it goes to a copy, so what the reader holds
// stays as it was; each change that takes items out is counted.
TEST(FindResults, SnapshotsAreSharedUntilTheSetChangesAndNeverChangeThemselves) {
  zvtest::TempTree t;
  t.file("a").file("b").file("c");
  FindResults r;
  auto a = rtest::ItemFor(t.path("a"));
  auto b = rtest::ItemFor(t.path("b"));
  auto c = rtest::ItemFor(t.path("c"));
  r.AddItem(a);
  r.AddItem(b);
  auto first = r.Snapshot();
  EXPECT_EQ(r.Snapshot(), first);  // no change: the very same array
  EXPECT_EQ(*first, (std::vector<FoundItem::Ptr>{a, b}));
  const uint64_t removals = r.Removals();

  r.AddItem(c);
  EXPECT_EQ(*first, (std::vector<FoundItem::Ptr>{a, b}));
  auto second = r.Snapshot();
  EXPECT_NE(second, first);
  EXPECT_EQ(*second, (std::vector<FoundItem::Ptr>{a, b, c}));
  EXPECT_EQ(r.Removals(), removals);

  r.RemoveItems({b});
  r.Remove(0);
  r.SetCount(0);
  EXPECT_EQ(r.Removals(), removals + 3);
  EXPECT_EQ(*second, (std::vector<FoundItem::Ptr>{a, b, c}));
  EXPECT_TRUE(r.Snapshot()->empty());
  r.SetCount(5);  // cuts nothing
  EXPECT_EQ(r.Removals(), removals + 3);
}

TEST(FindResults, FileItemsSkipItemsWithoutOne) {
  zvtest::TempTree t;
  t.file("here");
  FindResults r;
  r.AddItem(rtest::ItemFor(t.path("here")));
  r.AddItem(rtest::ItemFor(t.path("not-here")));
  auto files = r.AllFolderItems();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].NativePath(), t.path("here"));
}

TEST(FindResultsSink, AppendsBatchesInOrderAndStoresOptions) {
  zvtest::TempTree t;
  t.file("one").file("two").file("three");
  auto results = std::make_shared<FindResults>();
  std::vector<int32_t> counts;
  FindResultsSink::Delegate d;
  d.itemsAdded = [&](const std::string&, int32_t n) { counts.push_back(n); };
  FindResultsSink sink(results, d);
  std::vector<SearchHit> batch1{rtest::HitFor(t.path("one")), rtest::HitFor(t.path("two"), true)};
  std::vector<SearchHit> batch2{rtest::HitFor(t.path("three"))};
  sink.AddFoundItems(t.root(), std::move(batch1), false, -1);
  sink.AddFoundItems(t.root(), std::move(batch2), false, -1);
  ASSERT_EQ(results->Count(), 3);
  EXPECT_EQ(results->Item(0)->ID(), t.path("one"));
  EXPECT_EQ(results->Item(2)->ID(), t.path("three"));
  EXPECT_EQ(results->CountNetworked(), 1);
  EXPECT_EQ(counts, (std::vector<int32_t>{2, 3}));
  sink.Close();
  std::vector<SearchHit> late{rtest::HitFor(t.path("one"))};
  sink.AddFoundItems(t.root(), std::move(late), false, -1);
  EXPECT_EQ(results->Count(), 3);
}

TEST(FindResultsSink, ABatchHandedOverWhileTheSetIsBusyMakingItemsIsQueuedAndKeepsItsPlace) {
  zvtest::TempTree t;
  for (int i = 0; i < 6; ++i) t.file("f" + std::to_string(i));
  auto results = std::make_shared<FindResults>();
  std::mutex m;
  std::condition_variable cv;
  bool busy = false, open = false;
  results->SetBeforeMakeHookForTesting([&] {
    std::unique_lock<std::mutex> l(m);
    busy = true;
    cv.notify_all();
    cv.wait(l, [&] { return open; });
  });
  FindResultsSink sink(results);
  auto batch = [&](int from, int to) {
    std::vector<SearchHit> b;
    for (int i = from; i < to; ++i) b.push_back(rtest::HitFor(t.path("f" + std::to_string(i))));
    return b;
  };
  sink.AddFoundItems(t.root(), batch(0, 2), false, -1);
  {
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return busy; });  // the set's thread is stuck making the first batch
  }
  // Later batches are taken at once and counted, though no item is made yet.
  sink.AddFoundItems(t.root(), batch(2, 4), false, -1);
  sink.AddFoundItems(t.root(), batch(4, 6), false, -1);
  EXPECT_EQ(results->Count(), 6);
  EXPECT_EQ(results->QueuedCount(), 6);
  {
    std::lock_guard<std::mutex> l(m);
    open = true;
  }
  cv.notify_all();
  auto all = results->AllItems();  // sees every batch handed over before it
  ASSERT_EQ(all.size(), 6u);
  for (int i = 0; i < 6; ++i) EXPECT_EQ(all[size_t(i)]->ID(), t.path("f" + std::to_string(i)));
  EXPECT_EQ(results->QueuedCount(), 0);
}
