#pragma once
// FindSearchRun — one search of a find window, as the search threads see it:
// the result set, the sink the task reports to, and the status mailbox.
//
// Every match goes into the result set at once, on the thread that hands it
// over (a walker or the search thread: the base FindResultsSink has the
// walkers make the batch's items first, then appends it under the set's
// lock). The status
// line is not written there: the search thread only leaves the latest status
// in the mailbox, under its mutex, and posts one queued call to the event
// loop when none is pending. It posts at most once per 200 ms, except that
// the start of a new target is posted at once, and a posting of one kind
// (matches, examined count) lets the next call of the other kind through at
// once, so a shown match is followed by a fresh count and the other way
// round. A posting carries the name of the last hit of its batch (copied
// only when it posts, a few times a second): asking the result set for its
// last item would make the set build every queued item on the event loop.
//
// The run also counts the matches that lie on network volumes as they
// arrive, so the window's end-of-search limit check never walks the result
// set on the GUI thread.
//
// Each run carries the window's generation number. Its queued calls reach
// the window only while the window still exists, the run is the window's
// current one (same generation) and the search has not finished: a late
// status of an old search changes nothing.
//
// Threads: the sink's progress calls on the search (or walker) threads, one
// at a time; Deliver, Finished and everything about the window on the GUI
// thread.
#include <QPointer>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "results/FindResultsSink.h"

class FindResults;
class QObject;

/// The status values one posting carries.
struct FindStatus {
  int32_t count = 0;    ///< items in the result set
  std::string target;   ///< the source being searched ("" none)
  bool fast = true;     ///< searched by a fast search
  std::string item;     ///< the name of the item just found ("" none)
  int32_t changes = 0;  ///< catalog changes; -1 for a walk
};

class FindSearchRun : public FindResultsSink, public std::enable_shared_from_this<FindSearchRun> {
 public:
  /// What the window hears on the event loop.
  struct Receiver {
    /// A status tick: `status` when one was packed, else the counts alone;
    /// `examined` the latest examined-entry count.
    std::function<void(int generation, const std::optional<FindStatus>& status, int64_t examined)> tick;
    std::function<void(int generation, bool stopped)> finished;
    std::function<void()> volsListHasChanged;
  };

  /// `context` is the window: calls are dropped once it is gone.
  FindSearchRun(std::shared_ptr<FindResults> results, int generation, QObject* context, Receiver receiver);

  int Generation() const { return mGeneration; }
  /// Matches on network volumes handed to the result set so far (any thread).
  int32_t NetworkedCount() const { return mNetworked.load(std::memory_order_acquire); }

  // SearchSink (search thread)
  void AddFoundItems(const std::string& target, std::vector<SearchHit>&& hits, bool fast,
                     int32_t catalogChanges) override;
  void NoteTarget(const std::string& target, bool fast) override;
  void UpdateCount(const std::string& target, int64_t examined) override;
  // SearchSink (event loop)
  void SearchFinished(bool noErrors, std::vector<std::string> changedTargets, bool stopped) override;
  void VolsListHasChanged() override;

  /// The least time between two ordinary postings.
  static constexpr std::chrono::microseconds kUpdateInterval{200000};

 private:
  void postLocked();  // with mMutex held: arms one queued Deliver
  void deliver();     // event loop

  const int mGeneration;
  QPointer<QObject> mContext;  // read on the GUI thread only
  Receiver mReceiver;

  std::atomic<int32_t> mNetworked{0};

  mutable std::mutex mMutex;  // everything below
  // On Clock::SteadyNow().
  std::chrono::steady_clock::time_point mNextUpdate{};
  bool mPending1 = false;  // a count posting lets the next match through
  bool mPending2 = false;  // a match posting lets the next count through
  int64_t mExamined = 0;
  std::optional<FindStatus> mStatus;
  bool mPosted = false;
  bool mFinished = false;
  bool mLastFast = true;
};

/// Drops `results` (and with it, when it is the last reference, every item)
/// on a pool thread: freeing a large result set would hold the GUI thread
/// for hundreds of milliseconds. Null: nothing.
void ReleaseInBackground(std::shared_ptr<FindResults> results);

/// The same result set, through a reference whose last copy hands the set
/// to ReleaseInBackground instead of freeing it where it goes.
std::shared_ptr<FindResults> FreedInBackground(std::shared_ptr<FindResults> results);
