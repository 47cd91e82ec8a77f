#pragma once
// HitHandover: the one door through which every hit of every strategy, and
// every notice of a target's start, reaches the search's sink.
//
// It owns the one lock of the hand-over. Under it a batch is filtered and
// counted (the program's own saved searches in its support folders are left
// out; a path already delivered in this run is left out when the run has
// several targets; the hit limit cuts the batch at the n-th hit, which is
// delivered and ends the search) and passed to the sink as one vector, so
// batches reach the sink one at a time and in the order they were handed
// over. Nothing under the lock reads the disk or makes items: the sink
// makes its items from a batch on the producing thread before the lock
// (SearchSink::PrepareFoundItems), and under it only appends them.
//
// Threads: the search thread and the walkers call it at once; the event loop
// reads the counts.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

#include "search/SearchHit.h"
#include "search/SearchSink.h"

class HitHandover {
 public:
  HitHandover(std::weak_ptr<SearchSink> sink, int64_t limit);

  /// A run begins: counts to 0; `dedup` drops repeated paths (several targets).
  void Begin(bool dedup);
  /// Delivers a batch in order; false when the search must end (the limit
  /// reached, the sink gone or closed). Hits past the limit are dropped; the
  /// batch is left empty.
  bool Deliver(const std::string& target, std::vector<SearchHit>& hits, bool fast, int32_t catalogChanges);
  /// A target's search begins (fast or walked).
  void NoteTarget(const std::string& target, bool fast);
  /// The examined-entry count to the sink; without `wait`, skipped while a
  /// batch is being handed over (the next report carries the count). A
  /// count below one already reported in this run (a worker's report that
  /// was overtaken by a later one) is not passed on: the count never goes back.
  void UpdateCount(const std::string& target, int64_t examined, bool wait);

  /// Hits delivered in this run.
  int64_t Delivered() const { return mDelivered.load(std::memory_order_acquire); }
  int64_t Limit() const { return mLimit; }
  /// Whether `more` further hits would reach the limit.
  bool WouldReachLimit(size_t more) const { return mLimit > 0 && Delivered() + int64_t(more) >= mLimit; }
  /// The sink, while it exists and is not closed.
  std::shared_ptr<SearchSink> Sink() const;

 private:
  static bool isSavedSearchFileOfSupportFolders(const SearchHit& hit);

  std::weak_ptr<SearchSink> mSink;
  const int64_t mLimit;
  std::mutex mMutex;
  std::atomic<int64_t> mDelivered{0};
  bool mDedup = false;                     // mMutex
  int64_t mExamined = 0;                   // mMutex: the highest count reported in this run
  std::unordered_set<std::string> mPaths;  // mMutex: delivered paths (dedup only)
};
