// The examined count as the hand-over passes it to the sink: it never goes
// back within a run, whatever order the reports arrive in, and starts again
// with the next run.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "search/HitHandover.h"
#include "search/SearchSink.h"

namespace {

class CountSink : public SearchSink {
 public:
  void AddFoundItems(const std::string&, std::vector<SearchHit>&&, bool, int32_t) override {}
  void NoteTarget(const std::string&, bool) override {}
  void UpdateCount(const std::string&, int64_t examined) override {
    std::lock_guard<std::mutex> lock(mutex);
    counts.push_back(examined);
  }
  void SetFindResultOptions(std::shared_ptr<const SearchOptions>) override {}
  void SearchFinished(bool, std::vector<std::string>, bool) override {}

  std::mutex mutex;
  std::vector<int64_t> counts;
};

struct Report {
  int64_t examined;
  bool wait;
};

struct CountCase {
  const char* name;
  std::vector<Report> reports;
  std::vector<int64_t> shown;
};

void PrintTo(const CountCase& c, std::ostream* os) { *os << c.name; }

class HandoverCount : public ::testing::TestWithParam<CountCase> {};

TEST_P(HandoverCount, TheShownCountNeverGoesBack) {
  auto sink = std::make_shared<CountSink>();
  HitHandover handover(sink, 0);
  handover.Begin(false);
  for (const Report& r : GetParam().reports) handover.UpdateCount("/t", r.examined, r.wait);
  EXPECT_EQ(sink->counts, GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P(
    Reports, HandoverCount,
    ::testing::Values(
        CountCase{"rising", {{10, false}, {20, false}, {30, true}}, {10, 20, 30}},
        CountCase{"an_overtaken_worker_report",
                  {{4096, false}, {8192, false}, {5000, false}, {9000, false}},
                  {4096, 8192, 9000}},
        CountCase{"a_final_report_below_the_shown_one", {{700, false}, {650, true}}, {700}},
        CountCase{"the_same_count_again", {{50, false}, {50, true}}, {50, 50}},
        CountCase{"a_second_catalog_session_starting_below", {{300, true}, {120, false}, {310, true}}, {300, 310}}),
    [](const ::testing::TestParamInfo<CountCase>& i) { return std::string(i.param.name); });

TEST(HandoverCountRuns, ANewRunStartsAgainFromNothing) {
  auto sink = std::make_shared<CountSink>();
  HitHandover handover(sink, 0);
  handover.Begin(false);
  handover.UpdateCount("/t", 5000, true);
  handover.Begin(false);
  handover.UpdateCount("/t", 12, true);
  EXPECT_EQ(sink->counts, (std::vector<int64_t>{5000, 12}));
}

TEST(HandoverCountRuns, WorkersReportingAtOnceNeverMakeItGoBack) {
  // Each worker takes its figure from the shared total and reports it
  // afterwards, as the walk's workers do: a later figure often overtakes an
  // earlier one on its way to the hand-over.
  auto sink = std::make_shared<CountSink>();
  HitHandover handover(sink, 0);
  handover.Begin(false);
  std::atomic<int64_t> total{0};
  std::vector<std::thread> workers;
  for (int t = 0; t < 8; ++t)
    workers.emplace_back([&handover, &total] {
      for (int i = 0; i < 2000; ++i) {
        const int64_t figure = total.fetch_add(1) + 1;
        handover.UpdateCount("/t", figure, true);
      }
    });
  for (std::thread& w : workers) w.join();
  ASSERT_FALSE(sink->counts.empty());
  for (size_t i = 1; i < sink->counts.size(); ++i) ASSERT_LE(sink->counts[i - 1], sink->counts[i]) << "at report " << i;
  EXPECT_EQ(sink->counts.back(), 16000);
}

}  // namespace
