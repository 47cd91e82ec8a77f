#pragma once
// What the results controller's own files (ResultsControllerTree.cpp,
// ResultsControllerWorker.cpp) share; not for other files.
#include <pthread.h>

#include <atomic>
#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

#include "platform/Allocator.h"
#include "results/ProgressIndicator.h"

namespace ResultsControllerDetail {

inline void report(ProgressIndicator* p, double f) {
  if (p) p->UpdateProgress(f);
}

/// Runs `work(i)` for i in [0, count) on up to `threads` threads named
/// `name` (the calling thread is one of them), handing out indices one at
/// a time. Every thread is joined before this returns.
inline void forEachIndexInParallel(size_t count, unsigned threads, const char* name,
                                   const std::function<void(size_t)>& work) {
  std::atomic<size_t> next{0};
  auto run = [&] {
    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) work(i);
  };
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < threads; ++t)
    helpers.emplace_back([&, name] {
      pthread_setname_np(pthread_self(), name);
      run();
      Allocator::GiveBackThreadArena();  // the arena outlives the thread
    });
  run();
  for (std::thread& t : helpers) t.join();
}

}  // namespace ResultsControllerDetail
