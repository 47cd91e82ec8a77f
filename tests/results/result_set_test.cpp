// The result set: counts (all and on network volumes), cutting down, order,
// identity look-ups, file items, and the adapter that takes a search's hit
// batches.
#include <gtest/gtest.h>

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
