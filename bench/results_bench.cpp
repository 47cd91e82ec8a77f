// Speed of the results model: build the folder tree of a large result set
// and sort its flat list, by name and by size.
//
// The result set is made from a generated tree (make-tree.py; by default
// /tmp/zvbench/tree1m, or $ZV_RESULTS_BENCH_TREE): every entry becomes a hit
// as the folder walk hands it up (reference, parent reference, name, parent
// path, catalog facts from one statx), then a found item. Only the tree
// build and the flat list are timed. Memory is the heap in use (mallinfo2),
// sampled at every progress report of the build and the sort, relative to
// the heap before the items were made; "beyond path text" subtracts the
// bytes of the items' paths.
//
// usage: results_bench [--benchmark_filter=...]   (ZV_RESULTS_BENCH_LIMIT caps the item count)
//
// Profiling only the timed part: with ZV_RESULTS_BENCH_PERF_CTL naming the
// control fifo of `perf record -D -1 --control fifo:CTL`, the benchmark
// writes "enable" before the tree build and "disable" after the sort
// (ZV_RESULTS_BENCH_PERF_PART=tree or =sort: that part alone).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <ftw.h>
#include <malloc.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <time.h>

#include <QCoreApplication>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <mutex>
#include <vector>

#include "bench/BenchRun.h"
#include "fs/CatalogInfo.h"
#include "fs/Ref.h"
#include "results/FindResults.h"
#include "results/ResultsController.h"
#include "search/SearchHit.h"
#include "bench/TreeHits.h"

namespace {

const std::vector<SearchHit>& hits() {
  static std::vector<SearchHit> all;
  static bool made = false;
  if (!made) {
    made = true;
    const char* root = std::getenv("ZV_RESULTS_BENCH_TREE");
    const char* limit = std::getenv("ZV_RESULTS_BENCH_LIMIT");
    all = benchtree::HitsOfTree(root ? root : "/tmp/zvbench/tree1m",
                                limit ? size_t(std::strtoull(limit, nullptr, 10)) : 1000000);
  }
  return all;
}

// perf's control fifo, when profiling (see the head of this file).
void perfControl(const char* command) { benchrun::PerfControl("ZV_RESULTS_BENCH_PERF_CTL", command); }

const std::string& perfPart() {
  static const std::string part =
      std::getenv("ZV_RESULTS_BENCH_PERF_PART") ? std::getenv("ZV_RESULTS_BENCH_PERF_PART") : "";
  return part;
}

// Heap in use: small chunks plus the large blocks malloc maps directly.
size_t heapInUse() {
  struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
}

// CPU time of the whole process (every thread): on a loaded machine the
// wall times stretch, this much less.
double processCpuMs() {
  timespec ts{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

class PeakProgress : public ProgressIndicator {
 public:
  void UpdateProgress(double f) override {
    auto now = std::chrono::steady_clock::now();
    // Sampling the heap costs a walk of malloc's bins: do it at most every
    // 20 ms, and keep that time out of the figures.
    if (now - lastSample >= std::chrono::milliseconds(20)) {
      peak = std::max(peak, heapInUse());
      auto after = std::chrono::steady_clock::now();
      sampling += after - now;
      lastSample = after;
    }
    // When each stage was first reached: linking (1/3), sorting (2/3), keys done.
    for (int s = 0; s < 3; ++s)
      if (f >= kStage[s] && !reached[s]) reached[s] = true, at[s] = now;
  }
  static constexpr double kStage[3] = {1.0 / 3, 2.0 / 3, 2.0 / 3 + 1.0 / 18};
  size_t peak = 0;
  std::chrono::steady_clock::time_point lastSample;
  std::chrono::steady_clock::duration sampling{};
  bool reached[3] = {false, false, false};
  std::chrono::steady_clock::time_point at[3];
};

// A result set of `h`, made on a trimmed heap: the heap in use before it,
// the set, and the bytes of its items' path text.
struct FreshResults {
  size_t before;
  std::shared_ptr<FindResults> results;
  size_t pathBytes;
};
FreshResults freshResults(const std::vector<SearchHit>& h) {
  malloc_trim(0);
  FreshResults out{heapInUse(), std::make_shared<FindResults>(), 0};
  out.results->AddHits(std::vector<SearchHit>(h.begin(), h.end()));
  for (const auto& item : out.results->AllItems()) out.pathBytes += item->ID().size();
  return out;
}

void run(benchmark::State& state, const std::string& column) {
  const auto& h = hits();
  if (h.empty()) {
    state.SkipWithError("no tree: run make-tree.py first");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto [before, results, pathBytes] = freshResults(h);
    ResultsController controller;
    controller.SetFindResults(results);
    PeakProgress progress;
    size_t base = heapInUse();
    state.ResumeTiming();

    if (perfPart() != "sort") perfControl("enable");
    const double cpu0 = processCpuMs();
    auto t0 = std::chrono::steady_clock::now();
    bool built = controller.RecreateTree(&progress, false, false, "", "");
    auto t1 = std::chrono::steady_clock::now();
    const double cpu1 = processCpuMs();
    if (perfPart() == "tree") perfControl("disable");
    if (perfPart() == "sort") perfControl("enable");
    size_t treePeak = std::max(progress.peak, heapInUse());
    auto flat = controller.FoundItemsSortedBy(&progress, {column}, true, "", "");
    auto t2 = std::chrono::steady_clock::now();
    const double cpu2 = processCpuMs();
    perfControl("disable");

    // The reported time is the model's: the heap sampling of the progress
    // view is taken out.
    state.SetIterationTime(std::chrono::duration<double>(t2 - t0 - progress.sampling).count());
    state.PauseTiming();
    if (!built || !flat) state.SkipWithError("stopped");
    progress.peak = std::max(progress.peak, heapInUse());
    const double n = double(results->Count());
    const double peakBytes = double(progress.peak) - double(before);
    state.counters["items"] = n;
    state.counters["sampling_ms"] = std::chrono::duration<double, std::milli>(progress.sampling).count();
    state.counters["tree_ms"] = std::chrono::duration<double, std::milli>(t1 - t0).count();
    state.counters["collect_ms"] = std::chrono::duration<double, std::milli>(progress.at[0] - t0).count();
    state.counters["keys_ms"] = std::chrono::duration<double, std::milli>(progress.at[2] - progress.at[1]).count();
    state.counters["tree_cpu_ms"] = cpu1 - cpu0;
    state.counters["sort_cpu_ms"] = cpu2 - cpu1;
    state.counters["sort_ms"] = std::chrono::duration<double, std::milli>(t2 - t1).count();
    state.counters["items_B_per_item"] = (double(base) - double(before)) / n;
    state.counters["peak_B_per_item"] = peakBytes / n;
    state.counters["tree_B_per_item"] = (double(treePeak) - double(before)) / n;
    state.counters["peak_B_per_item_beyond_paths"] = (peakBytes - double(pathBytes)) / n;
    state.counters["path_B_per_item"] = double(pathBytes) / n;
    flat.reset();
    controller.CancelRebuild();
    state.ResumeTiming();
  }
}

// The window's re-sort: the tree and a sort by name are made untimed, then
// the list is sorted again as a click on the size column asks (size, then
// name), and once more by name (name, then size): a sort-only pass each.
void BM_Resort(benchmark::State& state) {
  const auto& h = hits();
  if (h.empty()) {
    state.SkipWithError("no tree: run make-tree.py first");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto results = std::make_shared<FindResults>();
    {
      std::vector<SearchHit> copy(h.begin(), h.end());
      results->AddHits(std::move(copy));
    }
    ResultsController controller;
    controller.SetFindResults(results);
    bool ok = controller.RecreateTree(nullptr, false, false, "", "") &&
              controller.FoundItemsSortedBy(nullptr, {"name"}, true, "", "").has_value();
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    ok = ok && controller.FoundItemsSortedBy(nullptr, {"size", "name"}, true, "", "").has_value();
    auto t1 = std::chrono::steady_clock::now();
    ok = ok && controller.FoundItemsSortedBy(nullptr, {"name", "size"}, true, "", "").has_value();
    auto t2 = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(t2 - t0).count());
    state.PauseTiming();
    if (!ok) state.SkipWithError("stopped");
    state.counters["by_size_ms"] = std::chrono::duration<double, std::milli>(t1 - t0).count();
    state.counters["by_name_ms"] = std::chrono::duration<double, std::milli>(t2 - t1).count();
    controller.CancelRebuild();
    state.ResumeTiming();
  }
}

// One rebuild pass as the results window asks for it (tree and flat list by
// name; the list is made beside the tree build): the pass's wall time, and
// when the tree and the sort each ended, from the pass's start.
void BM_PassByName(benchmark::State& state) {
  const auto& h = hits();
  if (h.empty()) {
    state.SkipWithError("no tree: run make-tree.py first");
    return;
  }
  for (auto _ : state) {
    state.PauseTiming();
    auto [before, results, pathBytes] = freshResults(h);
    ResultsController controller;
    controller.SetFindResults(results);
    auto progress = std::make_shared<PeakProgress>();
    using Step = ResultsController::PassStep;
    std::mutex m;
    std::chrono::steady_clock::time_point treeDone, sortDone;
    controller.SetPassHookForTesting([&](Step s) {
      std::lock_guard<std::mutex> g(m);
      if (s == Step::TreeDone) treeDone = std::chrono::steady_clock::now();
      if (s == Step::SortDone) sortDone = std::chrono::steady_clock::now();
    });
    ResultsController::RebuildRequest request;
    request.progress = progress;
    request.sortColumns = {"name"};
    state.ResumeTiming();

    const double cpu0 = processCpuMs();
    auto t0 = std::chrono::steady_clock::now();
    auto result = controller.RunPass(request);
    auto t1 = std::chrono::steady_clock::now();
    const double cpu1 = processCpuMs();

    state.SetIterationTime(std::chrono::duration<double>(t1 - t0 - progress->sampling).count());
    state.PauseTiming();
    if (!result.completed) state.SkipWithError("stopped");
    progress->peak = std::max(progress->peak, heapInUse());
    const double n = double(results->Count());
    const double peakBytes = double(progress->peak) - double(before);
    state.counters["items"] = n;
    state.counters["tree_done_ms"] = std::chrono::duration<double, std::milli>(treeDone - t0).count();
    state.counters["sort_done_ms"] = std::chrono::duration<double, std::milli>(sortDone - t0).count();
    state.counters["cpu_ms"] = cpu1 - cpu0;
    state.counters["peak_B_per_item_beyond_paths"] = (peakBytes - double(pathBytes)) / n;
    result = ResultsController::RebuildResult();
    controller.CancelRebuild();
    state.ResumeTiming();
  }
}

void BM_TreeAndSortByName(benchmark::State& state) { run(state, "name"); }
void BM_TreeAndSortBySize(benchmark::State& state) { run(state, "size"); }

}  // namespace

BENCHMARK(BM_TreeAndSortByName)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_TreeAndSortBySize)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_PassByName)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Resort)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond)->UseManualTime();

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
