// Catalog search speed: "name contains NEEDLE", case-insensitive, over a
// tree, through the same path the search engine takes (a subtree iterator's
// CatalogSearch in batches of 1000) or through the bare walk.
//
// usage: catalog_search_bench ROOT NEEDLE THREADS [catalog|walk|size] [STOP_AFTER_MS]
// prints: the match count on stdout; wall time, CPU time and counters on stderr.
// bench/name-search.sh runs it side by side with bfs and walkfloor.
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "fs/Iterator.h"
#include "fs/ParallelWalk.h"
#include "fs/Ref.h"
#include "fs/SearchParams.h"

namespace {

double cpuSeconds() {
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) + double(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
}

class NameVisitor : public ParallelWalk::Visitor {
 public:
  explicit NameVisitor(const MacFS::SearchParams& p) : params(p) {}
  ParallelWalk::Verdict OnEntry(ParallelWalk::Entry& e) override {
    ParallelWalk::Verdict v;
    v.match = params.NameMatches(e.name, e.nameLen);
    return v;
  }
  void OnBatch(ParallelWalk::MatchBatch&& b) override { count += b.size(); }
  const MacFS::SearchParams& params;
  size_t count = 0;  // OnBatch is serialised
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s ROOT NEEDLE THREADS [catalog|walk]\n", argv[0]);
    return 2;
  }
  std::string root = argv[1];
  MacFS::SearchParams params;
  params.SetName(argv[2], true);
  int threads = std::atoi(argv[3]);
  bool walkOnly = argc > 4 && std::strcmp(argv[4], "walk") == 0;
  // "size": name contains NEEDLE and data size above 2000 bytes (statx only
  // for entries whose name passed).
  if (argc > 4 && std::strcmp(argv[4], "size") == 0) params.SetSizeRange(2001, UINT64_MAX);

  auto t0 = std::chrono::steady_clock::now();
  size_t count = 0;
  double firstMs = -1;
  uint64_t folders = 0, entries = 0;
  if (walkOnly) {
    NameVisitor v(params);
    ParallelWalk::Options o;
    o.roots = {root};
    o.threads = threads;
    ParallelWalk::Walker w(o, v);
    w.Run();
    count = v.count;
    folders = w.progress().foldersRead;
    entries = w.progress().entriesSeen;
    std::fprintf(stderr, "chunks of huge folders shared: %llu\n", (unsigned long long)w.progress().chunksShared.load());
  } else {
    auto ref = MacFS::Ref::FromPOSIXPathWithFollowingSymlinks(root);
    if (!ref) {
      std::fprintf(stderr, "no such folder: %s\n", root.c_str());
      return 1;
    }
    auto it = ref->NewIterator(true);
    if (!it) return 1;
    it->SetThreads(threads);
    bool changed = false, done = false;
    while (!done) {
      auto batch = it->CatalogSearch(1000, &params, MacFS::kWantsRefs | MacFS::kWantsNames, MacFS::kFSCatInfoNodeFlags,
                                     changed, done);
      if (!batch) break;
      if (count == 0 && batch->Count() > 0)
        firstMs = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      count += size_t(batch->Count());
    }
    folders = it->FoldersSearched();
    entries = it->EntriesSearched();
  }
  double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::printf("%zu\n", count);
  struct rusage ru;
  getrusage(RUSAGE_SELF, &ru);
  std::fprintf(
      stderr, "wall %.3f s  cpu %.3f s  folders %llu  entries %llu  threads %d  first %.1f ms  peak rss %ld KiB\n",
      wall, cpuSeconds(), (unsigned long long)folders, (unsigned long long)entries, threads, firstMs, ru.ru_maxrss);
  if (argc > 5) {
    // Stop latency: start again, stop after the given milliseconds, time
    // from Stop() to the end of the walk.
    int after = std::atoi(argv[5]);
    NameVisitor v(params);
    ParallelWalk::Options o;
    o.roots = {root};
    o.threads = threads;
    ParallelWalk::Walker w(o, v);
    std::atomic<int64_t> stopAt{0};
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(after));
      stopAt =
          std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
              .count();
      w.Stop();
    });
    w.Run();
    auto end =
        std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    stopper.join();
    std::fprintf(stderr, "stop after %d ms took %.2f ms\n", after, double(end - stopAt.load()) / 1000.0);
  }
  return 0;
}
