// A search delivering into a real result set: the engine's hand-over never
// waits for the result set to make its items, and nothing is lost or
// reordered when the set catches up.
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>

#include "results/FindResults.h"
#include "results/FindResultsSink.h"
#include "search/SearchCriteria.h"
#include "search/SearchSpec.h"
#include "search/SearchTask.h"
#include "zvtest/TempTree.h"

TEST(SearchIntoResults, WalkersGoOnWhileTheResultSetIsBusyAndEveryHitArrivesInTheEnd) {
  zvtest::TempTree t;
  std::set<std::string> expected;
  for (int d = 0; d < 8; ++d)
    for (int f = 0; f < 30; ++f) {
      const std::string rel = "d" + std::to_string(d) + "/report-" + std::to_string(f);
      t.file(rel, 10);
      expected.insert(t.path(rel));
      t.file("d" + std::to_string(d) + "/other-" + std::to_string(f), 10);
    }
  auto results = std::make_shared<FindResults>();
  // The result set is stuck on its first batch until the search is over.
  std::mutex m;
  std::condition_variable cv;
  bool open = false;
  results->SetBeforeMakeHookForTesting([&] {
    std::unique_lock<std::mutex> l(m);
    cv.wait(l, [&] { return open; });
  });
  auto sink = std::make_shared<FindResultsSink>(results);
  SearchTask::Settings settings;
  settings.threads = 4;
  auto task = SearchTask::Create(
      {t.root()}, {SearchSpec::Make(SearchCriteria::kName, SearchCriteria::kContains, "report")}, sink, settings);
  task->Run();
  task->WaitForThread();  // the whole walk ends while no item could be made
  EXPECT_EQ(task->FoundItemCount(), int64_t(expected.size()));
  EXPECT_EQ(results->Count(), int32_t(expected.size()));
  EXPECT_GT(results->QueuedCount(), 0);
  {
    std::lock_guard<std::mutex> l(m);
    open = true;
  }
  cv.notify_all();
  std::set<std::string> got;
  for (const auto& item : results->AllItems()) {
    got.insert(item->ID());
    EXPECT_TRUE(item->HasParentRef());
    EXPECT_EQ(item->DataLength(), 10);  // the facts came with the hit
  }
  EXPECT_EQ(got, expected);
}
