#pragma once
// The adapter by which a FindResults receives a running search's hits.
//
// A SearchTask reports to a SearchSink; the find window's sink forwards the
// hit batches here (or uses this class as its sink and is told the rest
// through the delegate). Each batch becomes found items on the thread that
// produced it (a walker or the search thread), before the engine's hand-over
// lock, and is appended to the set under its lock as one step.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "search/SearchSink.h"

class FindResults;

class FindResultsSink : public SearchSink {
 public:
  /// What the window wants to hear besides the hits (each may be empty).
  struct Delegate {
    /// After each appended batch, with the set's new count (search thread).
    std::function<void(const std::string& target, int32_t count)> itemsAdded;
    std::function<void(const std::string& target, bool fast)> noteTarget;
    std::function<void(const std::string& target, int64_t examined)> updateCount;
    std::function<void(bool noErrors, std::vector<std::string> changedTargets, bool stopped)> searchFinished;
    std::function<void()> volsListHasChanged;
  };

  FindResultsSink(std::shared_ptr<FindResults> results, Delegate delegate = {});

  const std::shared_ptr<FindResults>& Results() const { return mResults; }

  /// Makes the batch's found items, on the producing thread.
  void PrepareFoundItems(std::vector<SearchHit>& hits) override;
  void AddFoundItems(const std::string& target, std::vector<SearchHit>&& hits, bool fast,
                     int32_t catalogChanges) override;
  void NoteTarget(const std::string& target, bool fast) override;
  void UpdateCount(const std::string& target, int64_t examined) override;
  /// Stores the options in the result set.
  void SetFindResultOptions(std::shared_ptr<const SearchOptions> options) override;
  void SearchFinished(bool noErrors, std::vector<std::string> changedTargets, bool stopped) override;
  void VolsListHasChanged() override;

 private:
  std::shared_ptr<FindResults> mResults;
  Delegate mDelegate;
};
