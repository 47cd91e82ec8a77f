// search_road_bench — "name contains NEEDLE" through the engine into a real
// result set (FindResultsSink -> FindResults, every item made, the road of
// the find window without widgets) side by side with a thin sink that only
// formats each hit's path (the road of the headless driver), at 1, 4 and 8
// walker threads, in one run, round-robin. Prints the median wall seconds of
// each road and their ratio.
//
//   search_road_bench [TREE] [NEEDLE] [RUNS] [volume]
//
// TREE defaults to /tmp/zvbench-fs/tree (bench/make-tree.py TREE --files
// 1000000), NEEDLE to "report", RUNS to 5. TREE is walked as the folder it
// is; with "volume" it is searched as the root of a volume would be (the
// catalog search over it, its hits handled as a whole volume's).
#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/Config.h"
#include "results/FindResults.h"
#include "results/FindResultsSink.h"
#include "search/SearchCriteria.h"
#include "search/SearchSink.h"
#include "search/SearchSpec.h"
#include "search/SearchTask.h"
#include "search/SpecialFolderGroup.h"
#include "search/VolumeStrategy.h"

namespace {

class ThinSink : public SearchSink {
 public:
  void AddFoundItems(const std::string&, std::vector<SearchHit>&& hits, bool, int32_t) override {
    for (const SearchHit& h : hits) {
      line = h.POSIXPath();
      line += '\n';
      bytes += line.size();
    }
    count += int64_t(hits.size());
  }
  void NoteTarget(const std::string&, bool) override {}
  void UpdateCount(const std::string&, int64_t) override {}
  void SetFindResultOptions(std::shared_ptr<const SearchOptions>) override {}
  void SearchFinished(bool, std::vector<std::string>, bool) override {}
  std::string line;
  size_t bytes = 0;
  int64_t count = 0;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

using Clock = std::chrono::steady_clock;

// The tree taken for a volume's root: the whole-volume road on any folder.
class TreeAsVolume : public VolumeStrategy::Backends {
 public:
  bool IsVolumeRoot(const std::string&) override { return true; }
  std::string VolumeRootOf(const std::string& target) override { return target; }
  std::string VolumeNameOf(const std::string&) override { return std::string(); }
  bool CatalogSearchSupported(const std::string&) override { return true; }
  bool SearchFSSupported(const std::string&) override { return false; }
};

bool gAsVolume = false;

// "name contains needle" in `tree` into `sink`, until the walk has ended.
void SearchNameContains(const std::string& tree, const std::string& needle, int threads,
                        const std::shared_ptr<SearchSink>& sink) {
  SearchTask::Settings s;
  s.threads = threads;
  if (gAsVolume) s.backends = std::make_shared<TreeAsVolume>();
  auto task =
      SearchTask::Create({tree}, {SearchSpec::Make(SearchCriteria::kName, SearchCriteria::kContains, needle)}, sink, s);
  task->Run();
  task->WaitForThread();
}

double RunThin(const std::string& tree, const std::string& needle, int threads, int64_t& count) {
  const auto t0 = Clock::now();
  auto sink = std::make_shared<ThinSink>();
  SearchNameContains(tree, needle, threads, sink);
  count = sink->count;
  const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  QCoreApplication::sendPostedEvents();
  return secs;
}

double RunResults(const std::string& tree, const std::string& needle, int threads, int64_t& count) {
  const auto t0 = Clock::now();
  auto results = std::make_shared<FindResults>();
  auto sink = std::make_shared<FindResultsSink>(results);
  SearchNameContains(tree, needle, threads, sink);
  results->MakeQueued();  // every hit an item
  count = int64_t(results->AllItems().size());
  const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
  QCoreApplication::sendPostedEvents();
  return secs;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const std::string tree = argc > 1 ? argv[1] : "/tmp/zvbench-fs/tree";
  const std::string needle = argc > 2 ? argv[2] : "report";
  const int runs = argc > 3 ? std::max(1, std::atoi(argv[3])) : 5;
  gAsVolume = argc > 4 && std::string(argv[4]) == "volume";
  SpecialFolderGroup::RegisterWithConfig();
  Config::Init();
  int64_t warm = 0;
  RunThin(tree, needle, 4, warm);  // the page cache
  std::printf("tree %s%s, \"%s\", %d runs, %d cores\n", tree.c_str(), gAsVolume ? " (as a volume)" : "", needle.c_str(),
              runs, int(std::thread::hardware_concurrency()));
  std::printf("%-8s %10s %12s %8s %10s\n", "threads", "thin_s", "results_s", "ratio", "matches");
  for (int threads : {1, 4, 8}) {
    std::vector<double> thin, res;
    int64_t nThin = 0, nRes = 0;
    for (int i = 0; i < runs; ++i) {
      thin.push_back(RunThin(tree, needle, threads, nThin));
      res.push_back(RunResults(tree, needle, threads, nRes));
    }
    const double a = Median(thin), b = Median(res);
    std::printf("%-8d %10.3f %12.3f %8.2f %10lld%s\n", threads, a, b, b / a, (long long)nRes,
                nThin == nRes ? "" : " (counts differ!)");
  }
  return 0;
}
