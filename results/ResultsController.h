#pragma once
// ResultsController: the model behind one results window.
//
// It holds the window's result set and derives from it what the views show:
// the folder tree of the found items, with an intermediate item inserted for
// every parent folder that did not match (so every item hangs below its
// volume), the marks (inside a package / an invisible folder / a trash
// folder) carried from folders to their contents, the filter field's state;
// and the filtered, sorted flat list. It also re-checks items for changes on
// disk and drops default icons in bulk.
//
// The build is incremental: the first build registers every found item in a
// path index; later builds keep the links already made, optionally re-check
// the registered items (re-keying renamed ones, dropping vanished ones) and
// re-apply the filter. Only an item that has no parent link (new, or taken
// out of the tree by a change check) is linked again.
//
// Threads (see also results/Results.h). A rebuild (`RecreateTree`, then
// `FoundItemsSortedBy`) runs on one worker thread at a time, started by
// `StartRebuild` from the event loop, which later receives the result on the
// event loop. `Stop` may be called from any thread: the build and the sort
// test the atomic stop flag at every step of every pass, at every level of a
// walk up the tree, and inside the sort every few thousand comparisons; a
// stopped rebuild hands over nothing, and the filter state the views show is
// published only by a build that ran to its end, so the previous tree stays
// what the window shows. A stop that arrives before a build begins stops that
// build (the flag is cleared only when a build ends and when the event loop
// starts a new rebuild). No thread is ever killed: `CancelRebuild` stops and
// joins.
#include <QPointer>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "results/FindResults.h"
#include "results/FoundItem.h"
#include "results/ProgressIndicator.h"

class QObject;
class SearchOptions;

class ResultsController {
 public:
  ResultsController();
  ~ResultsController();
  ResultsController(const ResultsController&) = delete;
  ResultsController& operator=(const ResultsController&) = delete;

  /// Stores the result set (replacing an earlier one). Event loop, before
  /// any rebuild.
  void SetFindResults(std::shared_ptr<FindResults> results);
  const std::shared_ptr<FindResults>& Results() const { return mFound; }
  int32_t FoundItemCount() const;
  /// The root items of the last build that ran to its end, in the order
  /// they were found. Any thread.
  std::vector<FoundItem::Ptr> RootItems() const;
  bool DidSearchSubFolder() const;
  std::shared_ptr<const ::SearchOptions> SearchOptions() const;

  /// Builds or rebuilds the tree. True when it ran to its end; false when
  /// stopped. Clears the stop flag when it ends. The caller's thread (the
  /// rebuild worker); never two at once.
  bool RecreateTree(ProgressIndicator* progress, bool requiresUpdateOfItems, bool updatingFilter,
                    const std::string& filterText, const std::string& filterColumn);

  /// The found items that pass the filter (text of `filterColumn` contains
  /// `filterText`, without regard to case), sorted ascending by the keys of
  /// `sortColumns` when `doSort`; ties break by comparing the texts' bytes,
  /// then the parent folders' paths (bytes), then arrival order. Unknown
  /// column types are skipped. Nothing when stopped. Rebuild worker.
  std::optional<std::vector<FoundItem::Ptr>> FoundItemsSortedBy(ProgressIndicator* progress,
                                                                const std::vector<std::string>& sortColumns, bool doSort,
                                                                const std::string& filterText,
                                                                const std::string& filterColumn);

  /// Requests a stop of the running (or next) build or sort. Any thread.
  /// A stop that ends a sort stays set until the next build ends or the
  /// next `StartRebuild`.
  void Stop() { mStopThread.store(true, std::memory_order_release); }
  bool StopRequested() const { return mStopThread.load(std::memory_order_acquire); }

  /// Whether any of `items` (all found items when null) changed since the
  /// controller last accepted its change. With items given every one is
  /// checked. False at once while closing. Event loop (or any one thread).
  bool HaveItemsChanged(const std::vector<FoundItem::Ptr>* items, bool checkAll);
  /// Whether any of `items` (all found items when null) is on a network volume.
  bool HaveNetworkItems(const std::vector<FoundItem::Ptr>* items) const;
  /// Drops the default icon of every found item.
  void InvalidateDefaultIcons();

  void SetClosing(bool closing) {
    if (closing) mClosing.store(true, std::memory_order_release);
  }
  bool Closing() const { return mClosing.load(std::memory_order_acquire); }

  // ---- the rebuild worker
  struct RebuildRequest {
    ProgressIndicator* progress = nullptr;  ///< must outlive the rebuild
    bool requiresUpdateOfItems = false;
    bool updatingFilter = false;
    std::string filterText;
    std::string filterColumn;
    std::vector<std::string> sortColumns;
    bool doSort = true;
  };
  struct RebuildResult {
    bool completed = false;  ///< false: stopped or failed; keep what is shown
    std::vector<FoundItem::Ptr> roots;
    std::vector<FoundItem::Ptr> flatList;
  };
  /// Event loop: cancels a running rebuild, clears the stop flag and starts
  /// a new one on a worker thread ("zv-rebuild"). `done` runs on `context`'s
  /// thread (the event loop) with the result, unless `context` is gone.
  void StartRebuild(RebuildRequest request, QObject* context, std::function<void(RebuildResult)> done);
  /// Stops the running rebuild and waits for its thread to end.
  void CancelRebuild();
  bool IsRebuilding() const { return mRebuilding.load(std::memory_order_acquire); }

 private:
  struct Index;  // the path index
  bool recreateTree(ProgressIndicator* progress, bool requiresUpdateOfItems, bool updatingFilter,
                    const std::string& filterText, const std::string& filterColumn, bool clearStopAtEnd);
  bool createTree1(ProgressIndicator* progress, bool requiresUpdateOfItems, bool updatingFilter,
                   const std::string& filterText, FoundItem::TextualResult textAccessor);
  void addRoot(const FoundItem::Ptr& item);
  void publish(const std::vector<FoundItem::Ptr>& found);
  bool stopped() const { return mStopThread.load(std::memory_order_relaxed); }

  std::shared_ptr<FindResults> mFound;
  std::unique_ptr<Index> mShownItems;  // rebuild worker only
  std::vector<FoundItem::Ptr> mRootItems;  // rebuild worker only
  std::unordered_set<const FoundItem*> mRootSet;
  mutable std::mutex mPublishedMutex;
  std::vector<FoundItem::Ptr> mPublishedRoots;
  std::atomic<bool> mHaveCollectedShown{false};
  std::atomic<bool> mStopThread{false};
  std::atomic<bool> mClosing{false};
  std::atomic<bool> mRebuilding{false};
  std::thread mWorker;
};
