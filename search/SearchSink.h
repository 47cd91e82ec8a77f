#pragma once
// The find window's side of a running search, as the engine sees it.
//
// A `SearchTask` reports to exactly one sink: batches of matches and the
// examined-entry count while it runs (from its own threads), the search's
// options once while it is being made, and the end of the search once, on the
// event loop. The find window (or the headless driver, or a test) implements
// it; the result set appends each batch under its own lock.
//
// Ownership. The task holds its sink by `std::weak_ptr`: when the window has
// gone away the lock fails and the task ends at its next hit. A window that is
// closing but not yet freed calls `Close()`; from then on the engine hands it
// nothing (the closed flag is atomic, so either thread may read it).
//
// Threads. `AddFoundItems`, `NoteTarget` and `UpdateCount` are called on the
// search thread or a walker thread, never two at a time for one task (the
// engine serialises its hand-over); implementations store what they get and
// leave drawing to the event loop. `PrepareFoundItems` is the exception: it
// runs on each producing thread before the hand-over's lock is taken, so
// several may run at once. `SetFindResultOptions` is called on the
// thread that makes the task (the event loop), `SearchFinished` on the event
// loop only. No call may throw.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "search/SearchHit.h"

class SearchOptions;

class SearchSink {
 public:
  virtual ~SearchSink() = default;

  /// A batch of matches of `target` (the source being searched, a POSIX
  /// path), in the order the engine met them. `fast`: the target is searched
  /// by a fast (catalog or searchfs) search. `catalogChanges`: how often a
  /// fast search saw the volume's catalog change during this run, -1 for the
  /// walk. Never called with an empty batch.
  virtual void AddFoundItems(const std::string& target, std::vector<SearchHit>&& hits, bool fast,
                             int32_t catalogChanges) = 0;

  /// A batch about to be handed over, on the thread that produced it and
  /// before the hand-over's lock (producers call it at once): a sink may turn
  /// the hits into its own form here, in parallel, and keep that in each
  /// hit's `prepared`. The batch then reaches AddFoundItems, less the hits
  /// the hand-over leaves out. Default: nothing.
  virtual void PrepareFoundItems(std::vector<SearchHit>& hits) { (void)hits; }

  /// The search of `target` begins, fast or by walking it (for the status
  /// line: a walked target is shown as searched slowly).
  virtual void NoteTarget(const std::string& target, bool fast) = 0;

  /// `examined` entries have been listed so far in this search (64-bit,
  /// grows by whole batches).
  virtual void UpdateCount(const std::string& target, int64_t examined) = 0;

  /// The search's options, once, while the task is being made. The object is
  /// never changed afterwards and may be kept.
  virtual void SetFindResultOptions(std::shared_ptr<const SearchOptions> options) = 0;

  /// The search is over (event loop only, at most once per task, never for a
  /// cancelled task). `noErrors` is false when the search ended early through
  /// an error (its results are incomplete); `changedTargets` lists the
  /// targets whose catalog changed during a fast search; `stopped` is true
  /// when the user stopped the search.
  virtual void SearchFinished(bool noErrors, std::vector<std::string> changedTargets, bool stopped) = 0;

  /// A target has vanished, so the list of volumes may have changed. The
  /// engine also tells every find window through App::VolsListHasChanged;
  /// this is the running search's own window hearing it. Search thread;
  /// optional.
  virtual void VolsListHasChanged() {}

  /// The window is closing: the engine delivers nothing more to it.
  void Close() { mClosed.store(true, std::memory_order_release); }
  bool IsClosed() const { return mClosed.load(std::memory_order_acquire); }

 private:
  std::atomic<bool> mClosed{false};
};
