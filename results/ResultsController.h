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
// the registered items (re-keying renamed ones, setting vanished ones aside
// and taking back those whose file is back at their path) and
// re-apply the filter. Only an item that has no parent link (new, or taken
// out of the tree by a change check) is linked again.
//
// Threads (see also results/Results.h). A rebuild pass (`RecreateTree`
// and the flat list of `FoundItemsSortedBy`, or the sort alone) runs on the
// controller's one worker thread ("zv-rebuild"); the event loop asks for
// passes with `StartRebuild` and receives each result on the event loop.
// When the build changes nothing the sort reads (no re-check of the items,
// no sort key or filter column that reads the tree's links) the flat list
// is made on a thread of its own ("zv-passsort") while the worker builds
// the tree, so a pass takes about as long as the longer of the two; the
// result is handed over when both are done. A filter on a column the tree
// does not feed is tested once per item, before both, on a few helper
// threads ("zv-filter"), and both take its answers.
//
// Generations. Every request gets a generation number, counting up. A
// request that arrives while a pass runs never waits and never joins: it
// stops the running pass (its result would be stale anyway) and is kept,
// merged with whatever was already waiting and with the stopped pass's own
// needs, and the worker runs it once the stopped pass has returned. A result
// is handed to the event loop with its generation and dropped there unless
// it is still the newest request's: a result posted just before a restart
// never lands. So the window sees exactly one result per burst of requests,
// the last one's.
//
// `Stop` may be called from any thread: the build and the sort test the
// atomic stop flag at every step of every pass, at every level of a walk up
// the tree, and inside the sort every few thousand comparisons; a stopped
// pass hands over nothing, and the filter state and the tree picture the
// views show are published only by a build that ran to its end. The worker
// clears the flag when it takes the next request. No thread is ever killed:
// the destructor stops the pass and joins the worker (the one join left, at
// the window's end, where the window lets go of its controller on a pool
// thread, "zv-results-end", never on the event loop).
//
// Where each part lives: ResultsController.cpp: the result set, the flat
// list, the change checks and the icons. ResultsControllerTree.cpp: the tree
// build (its passes, the ".hidden" lists read ahead, the picture
// published). ResultsControllerIndex.h: the path index the build keeps.
// ResultsControllerWorker.cpp: the requests, the worker thread, one pass,
// the filter tested up front, the hand-over to the event loop.
#include <QPointer>
#include <atomic>
#include <condition_variable>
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
#include "results/ShownTree.h"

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
                                                                const std::vector<std::string>& sortColumns,
                                                                bool doSort, const std::string& filterText,
                                                                const std::string& filterColumn);

  /// Requests a stop of the running build or sort. Any thread. Between
  /// passes the worker clears it when it takes the next request.
  void Stop() { mStopThread.store(true, std::memory_order_release); }
  bool StopRequested() const { return mStopThread.load(std::memory_order_acquire); }

  /// Whether any of `items` (all found items when null, and those a build
  /// took out of the set as vanished) changed since the controller last
  /// accepted its change; a vanished item whose file is back counts. With items given every one is
  /// checked. False at once while closing. Any thread; the disk reads of
  /// one item's check hold no lock another item's check needs.
  bool HaveItemsChanged(const std::vector<FoundItem::Ptr>* items, bool checkAll);
  /// Whether any of `items` (all found items when null) is on a network volume.
  bool HaveNetworkItems(const std::vector<FoundItem::Ptr>* items) const;
  /// Drops the generic (default) icon of every found item.
  void InvalidateDefaultIcons();
  /// Drops the preview of every found item (previews switched on or off,
  /// or their size changed); the next draw queues them again.
  void InvalidatePreviewIcons();

  void SetClosing(bool closing) {
    if (closing) mClosing.store(true, std::memory_order_release);
  }
  bool Closing() const { return mClosing.load(std::memory_order_acquire); }

  // ---- the rebuild worker
  struct RebuildRequest {
    /// Receives the pass's progress (0..2/3 the tree, the rest the sort);
    /// may be null. Shared, so the window need not outlive the pass.
    std::shared_ptr<ProgressIndicator> progress;
    bool requiresUpdateOfItems = false;
    bool updatingFilter = false;
    /// Only the sort order changed: keep the tree as it is and sort the
    /// flat list again. Ignored before the first build.
    bool sortOnly = false;
    /// After the first build of a search of one sub-folder, expand every
    /// folder of the tree (done on the worker).
    bool expandAllOnFirstBuild = true;
    std::string filterText;
    std::string filterColumn;
    std::vector<std::string> sortColumns;
    bool doSort = true;
  };
  struct RebuildResult {
    uint64_t generation = 0;
    bool completed = false;    ///< false: stopped or failed; keep what is shown
    bool treeRebuilt = false;  ///< false for a sort-only pass (the tree is as before)
    bool expandedAll = false;  ///< the first-build expand-all ran
    std::vector<FoundItem::Ptr> roots;
    std::vector<FoundItem::Ptr> flatList;
    /// The picture of the tree the views read (see ShownTree.h).
    std::shared_ptr<const ShownTree> tree;
  };
  /// Event loop: asks for a pass and returns its generation. `done` runs on
  /// the event loop with the result of the newest request only, unless
  /// `context` is gone by then. Never waits for the running pass.
  uint64_t StartRebuild(RebuildRequest request, QObject* context, std::function<void(RebuildResult)> done);
  /// Runs one pass on the calling thread, as the worker does, and returns
  /// its result (benchmarks, tests); never while the worker runs. Clears
  /// the stop flag when it ends.
  RebuildResult RunPass(const RebuildRequest& request);
  /// The steps of a pass, for tests: each is reported on the thread that
  /// runs it (the build on the worker, the sort on its own thread when it
  /// runs beside the build).
  enum class PassStep { TreeStarts, TreeDone, SortStarts, SortDone };
  /// Tests: called at each step of every later pass. Set it before the
  /// first request.
  void SetPassHookForTesting(std::function<void(PassStep)> hook);
  /// The newest generation asked for (0 before the first request).
  uint64_t Generation() const { return mGeneration->load(std::memory_order_acquire); }
  /// Stops the running pass and drops whatever is waiting; results already
  /// posted will not land. Any thread; does not wait.
  void AbandonRebuilds();
  /// Stops the running pass, drops the waiting one and waits for the worker
  /// to be idle (tests, and the destructor).
  void CancelRebuild();
  /// A pass runs or waits.
  bool IsRebuilding() const { return mRebuilding.load(std::memory_order_acquire); }
  /// The tree picture of the last build that ran to its end (null before).
  std::shared_ptr<const ShownTree> Tree() const;
  /// Tree builds that ran (sort-only passes build none); for tests.
  uint64_t BuildCount() const { return mBuildCount.load(std::memory_order_relaxed); }

 private:
  struct Index;  // the path index
  bool recreateTree(ProgressIndicator* progress, bool requiresUpdateOfItems, bool updatingFilter,
                    const std::string& filterText, const std::string& filterColumn, bool clearStopAtEnd);
  bool createTree1(ProgressIndicator* progress, bool requiresUpdateOfItems, bool updatingFilter,
                   const std::string& filterText, FoundItem::TextualResult textAccessor);
  /// Reads the ".hidden" lists of the folders the next link pass links
  /// into (on helper threads); false when stopped.
  bool readHiddenListsAhead(const std::vector<FoundItem::Ptr>& found,
                            std::unordered_map<std::string, std::vector<std::string>>& lists);
  void addRoot(const FoundItem::Ptr& item);
  void publish(const std::vector<FoundItem::Ptr>& found);
  bool stopped() const { return mStopThread.load(std::memory_order_relaxed); }

  std::shared_ptr<FindResults> mFound;
  // The found items a build took out of the set because they vanished: the
  // change checks look for each again, and the next build with an update of
  // the items puts one whose file is back into the set again.
  mutable std::mutex mVanishedMutex;
  std::vector<FoundItem::Ptr> mVanished;
  std::vector<FoundItem::Ptr> vanished() const;
  std::unique_ptr<Index> mShownItems;      // rebuild worker only
  std::vector<FoundItem::Ptr> mRootItems;  // rebuild worker only
  std::unordered_set<const FoundItem*> mRootSet;
  mutable std::mutex mPublishedMutex;
  std::vector<FoundItem::Ptr> mPublishedRoots;
  std::atomic<bool> mHaveCollectedShown{false};
  std::atomic<bool> mStopThread{false};
  std::atomic<bool> mClosing{false};
  std::atomic<bool> mRebuilding{false};
  std::atomic<uint64_t> mBuildCount{0};
  std::shared_ptr<const ShownTree> mTree;  // mPublishedMutex

  // The worker and its one waiting request (mQueueMutex).
  struct Pending {
    RebuildRequest request;
    uint64_t generation = 0;
    QPointer<QObject> context;  // tested on the event loop only
    std::function<void(RebuildResult)> done;
  };
  static RebuildRequest merged(const RebuildRequest& older, const RebuildRequest& newer);
  void workerMain();
  RebuildResult runPass(const RebuildRequest& request);
  /// The set's items (an empty array without a set).
  FindResults::ItemsSnapshot snapshot() const;
  /// The flat list of `items`: filtered (by `passes`, one answer per item,
  /// when given; else by testing each), then sorted when asked.
  std::optional<std::vector<FoundItem::Ptr>> flatList(const FindResults::ItemsSnapshot& items,
                                                      const std::vector<uint8_t>* passes, ProgressIndicator* progress,
                                                      const std::vector<std::string>& sortColumns, bool doSort,
                                                      const std::string& filterText, const std::string& filterColumn);
  std::function<void(PassStep)> mPassHook;
  /// Tests the filter on every item (one answer each, 1: passes) on a few
  /// helper threads; false when stopped.
  bool filterAnswers(const std::vector<FoundItem::Ptr>& items, const std::string& filterText,
                     const std::string& filterColumn, std::vector<uint8_t>& passes);
  // The filter's answers of the pass in hand, for the items they were made
  // for (rebuild worker only).
  struct PassFilter {
    const std::vector<FoundItem::Ptr>* items = nullptr;
    const std::vector<uint8_t>* passes = nullptr;
  };
  PassFilter mPassFilter;
  void post(Pending&& job, RebuildResult&& result);
  std::mutex mQueueMutex;
  std::condition_variable mQueueCv;
  std::optional<Pending> mWaiting;
  std::optional<RebuildRequest> mRunning;  // the request of the pass in hand
  bool mQuit = false;
  // Shared with posted results, which may arrive after the controller is gone.
  std::shared_ptr<std::atomic<uint64_t>> mGeneration = std::make_shared<std::atomic<uint64_t>>(0);
  std::thread mWorker;
};
