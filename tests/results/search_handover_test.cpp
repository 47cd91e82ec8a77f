// A search delivering into a real result set: the walkers make the found
// items of their batches themselves, several at once and outside the
// engine's hand-over lock, and nothing is lost when they are done.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>

#include "results/FindResults.h"
#include "results/FindResultsSink.h"
#include "search/SearchCriteria.h"
#include "search/SearchSpec.h"
#include "search/SearchTask.h"
#include "zvtest/TempTree.h"

TEST(SearchIntoResults, WalkersMakeTheirItemsAtOnceAndEveryHitArrives) {
  zvtest::TempTree t;
  std::set<std::string> expected;
  // More matches than one batch holds: a walker held in its first batch
  // leaves the rest of the folders to the others.
  for (int d = 0; d < 64; ++d)
    for (int f = 0; f < 30; ++f) {
      const std::string rel = "d" + std::to_string(d) + "/report-" + std::to_string(f);
      t.file(rel, 10);
      expected.insert(t.path(rel));
      t.file("d" + std::to_string(d) + "/other-" + std::to_string(f), 10);
    }
  auto results = std::make_shared<FindResults>();
  // The first walker to make items waits there until a second one makes
  // items too: were the making done one batch at a time (under a lock of the
  // walk or of the hand-over), it would wait in vain until the deadline.
  std::mutex m;
  std::condition_variable cv;
  int inside = 0;
  bool together = false;
  results->SetBeforePrepareHookForTesting([&] {
    std::unique_lock<std::mutex> l(m);
    if (++inside >= 2) together = true;
    cv.notify_all();
    cv.wait_for(l, std::chrono::seconds(20), [&] { return together; });
    --inside;
  });
  auto sink = std::make_shared<FindResultsSink>(results);
  SearchTask::Settings settings;
  settings.threads = 4;
  auto task = SearchTask::Create(
      {t.root()}, {SearchSpec::Make(SearchCriteria::kName, SearchCriteria::kContains, "report")}, sink, settings);
  task->Run();
  task->WaitForThread();
  EXPECT_TRUE(together);
  EXPECT_EQ(task->FoundItemCount(), int64_t(expected.size()));
  EXPECT_EQ(results->Count(), int32_t(expected.size()));
  EXPECT_EQ(results->QueuedCount(), 0);  // made before they were handed over
  std::set<std::string> got;
  for (const auto& item : results->AllItems()) {
    got.insert(item->ID());
    EXPECT_TRUE(item->HasParentRef());
    EXPECT_TRUE(item->FactsPending());  // a name search reads no inode
    EXPECT_EQ(item->DataLength(), 10);  // read on first use
    EXPECT_FALSE(item->FactsPending());
  }
  EXPECT_EQ(got, expected);
}
