#pragma once
// The search task's test knobs: a hold of its thread at its very end, and
// how many search threads wait to be joined.
#include <functional>
#include <utility>

#include "core/TestPeer.h"
#include "search/SearchTask.h"

template <>
struct TestPeer<SearchTask> {
  /// `hook` runs on the search thread at its end, after the end has been
  /// posted and before the task's last reference goes to the event loop.
  /// Set before Run.
  static void SetBeforeReleaseHook(SearchTask& task, std::function<void()> hook) {
    task.mBeforeReleaseHook = std::move(hook);
  }
  /// The search threads of the process that were started and not joined.
  static size_t ThreadsNotJoined() { return SearchTask::threadsNotJoined(); }
};
