#pragma once
// SearchTask — one running search.
//
// The find window makes a task with its targets (POSIX paths of volumes or
// folders, in search order), its criteria and itself (a SearchSink), and
// starts it. Making the task (on the event loop) makes its plan
// (SearchPlan.h: the option rows taken out of the criteria into the search's
// SearchOptions, the item tests ordered, the exclusion tables from the
// special-folder rules; const from then on) and hands the options to the
// sink. Run() then starts the search thread ("zv-search"), which searches
// the targets one after the other, each with a context of its own
// (TargetContext: its ordered copy of the criteria and what the search
// learns of the target): a strategy is chosen (VolumeStrategy.cpp: searchfs,
// the catalog search of a whole local volume, or the walk of
// RecursiveWalk.h), every candidate goes through the candidate test
// (CandidateTest.h), and every match through the one hand-over door
// (HitHandover.h) to the sink, in batches. The strategies receive the plan,
// the context, the hand-over and the run state; none reaches into the task.
//
// Stopping. Stop() sets an atomic flag and cancels whatever walk or catalog
// search is running (under a small mutex that only guards that pointer);
// the search thread closes its own iterators. Stop(true) ("cancel": the
// window is going away) additionally suppresses the finishing step.
//
// Finishing. When the run ends — normally, stopped, at the hit limit, after
// an error or an exception — the search thread makes a SearchTaskFinisher,
// which calls Finish() exactly once on the event loop (never for a cancelled
// task, never on the search thread); Finish tells the sink.
//
// Lifetime. The owner (find window) holds the task by shared_ptr. While its
// thread runs, the task also holds itself; that last self-reference is
// released on the event loop, so the task is never destroyed on its own
// thread. The destructor stops the search (cancel) and joins the thread.
// That last release is a queued call, and an event loop that ends (a quit
// the moment a search ends, a window closed mid-search just before it, a
// SIGTERM) never runs it: the process's last step after its event loop,
// StopAndJoinAll, stops every search still running and joins every search
// thread not yet joined, so none outlives the process unjoined. That wait
// has a deadline: a search thread can sit in a read the kernel never
// returns (a network or FUSE volume that stopped answering), which no stop
// flag reaches. Each thread tells the registry of unjoined tasks when it
// reaches its end, so the wait joins only threads that have ended or end
// before the deadline; one still held is detached and left behind with its
// task (which it holds itself), and the process then ends without it.
//
// Threads: Create, Run, Stop, Finish and the destructor on the event loop
// (Stop also from any thread); everything else runs on the search thread
// and the walker threads. The accessors below are for the owner and tests
// and read values that settle once the search has finished.
#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/Clock.h"
#include "core/TestPeer.h"
#include "search/HitHandover.h"
#include "search/SearchHit.h"
#include "search/SearchOptions.h"
#include "search/SearchPlan.h"
#include "search/SearchSink.h"
#include "search/SearchSpec.h"

namespace MacFS {
class CatalogBulkInfo;
}
namespace VolumeStrategy {
class Backends;
class CatalogSearch;
}  // namespace VolumeStrategy
class SearchTaskFinisher;
class SearchFS;

/// Engine settings the application leaves at their defaults; tests and the
/// driver choose the walker threads and stand in fake fast searches.
struct SearchTaskSettings {
  /// Walker threads: 0 the default (ParallelWalk::DefaultThreads(): the
  /// usable cores, at most 8), 1 the deterministic
  /// single-thread walk (entries in listing order, folders depth first).
  int threads = 0;
  /// nullptr: the system's backends.
  std::shared_ptr<VolumeStrategy::Backends> backends;
};

class SearchTask : public std::enable_shared_from_this<SearchTask> {
 public:
  using Settings = SearchTaskSettings;

  /// Makes and prepares a task (event loop). `agent` receives the options now
  /// and everything else later; it is held weakly.
  static std::shared_ptr<SearchTask> Create(std::vector<std::string> targets, SearchSpecList criteria,
                                            std::weak_ptr<SearchSink> agent, Settings settings = {});
  ~SearchTask();
  SearchTask(const SearchTask&) = delete;
  SearchTask& operator=(const SearchTask&) = delete;

  /// Starts the search thread. Call once.
  void Run();
  /// Requests the end of the search; with `cancel`, no finishing step will
  /// run. Any thread, any time (before Run and after the end included).
  void Stop(bool cancel);
  /// The finishing step (event loop; the finisher calls it once).
  void Finish();
  /// Blocks until the search thread has ended (the driver and tests).
  void WaitForThread();
  /// After the event loop has ended: stops every search still running, as a
  /// cancel, and joins every search thread not yet joined that ends by
  /// `deadline`, also those whose task's last reference waits in a queued
  /// call the ended loop will never run. A thread still running at the
  /// deadline (held in a read the kernel does not return) is detached and
  /// left behind, its task alive until the thread ends. True when no search
  /// thread was left behind.
  static bool StopAndJoinAll(std::chrono::steady_clock::time_point deadline);

  /// The wants bits of a bulk read: 1 and 8 always, 2 with refs, 4 with specs.
  static int32_t DefaultWants(bool refs, bool specs);

  // ---- inspection (owner and tests; stable once the run has ended)
  SearchOptionsPtr Options() const { return mPlan->options; }
  /// The plan the task runs (const, shared with its threads).
  const SearchPlan& Plan() const { return *mPlan; }
  /// The item tests in the order the preparation left them.
  const SearchSpecList& PreparedSpecs() const { return mPlan->criteria; }
  bool Negated() const { return mPlan->negated; }
  bool CaseSensitive() const { return mPlan->caseSensitive; }
  const std::vector<std::string>& DoNotEnterPathsContaining() const { return mPlan->doNotEnterPathsContaining; }
  const std::vector<std::string>& DoNotEnterDirNamesContaining() const { return mPlan->doNotEnterDirNamesContaining; }
  const std::vector<std::string>& DoNotEnterDirNamesEndingIn() const { return mPlan->doNotEnterDirNamesEndingIn; }
  const std::unordered_set<std::string>& ExcludedPaths() const { return mPlan->excludedPaths; }
  const std::unordered_map<std::string, std::unordered_set<std::string>>& ExcludedDirsAndChildren() const {
    return mPlan->excludedDirsAndChildren;
  }
  bool HadNoErrors() const { return mHadNoErrors.load(); }
  int64_t FoundItemCount() const { return mHandover.Delivered(); }
  int64_t TotalCount() const { return mRun.totalCount.load(); }
  /// Folders that could not be opened or read (the walk went on).
  int64_t FolderErrors() const { return mRun.folderErrors.load(); }
  bool StopRequested() const { return mRun.stop.load(); }

  /// Orders criteria for a target (a step of each target's set-up, exposed so the
  /// order can be checked): groups name/folder (1..), dates and sizes
  /// (101..), the rest (201..). Returns the information needs in that order.
  static std::vector<uint32_t> OrderCriteria(SearchSpecList& specs, bool* hasPositiveNameTest = nullptr);
  /// The information bits of the last target's last `Optimize`.
  uint32_t WhichInfoFirst() const { return mLastWhichInfoFirst; }
  uint32_t WhichInfoAll() const { return mLastWhichInfoAll; }

 private:
  SearchTask(std::vector<std::string> targets, SearchSpecList criteria, std::weak_ptr<SearchSink> agent,
             Settings settings);
  friend class SearchTaskFinisher;
  friend struct TestPeer<SearchTask>;

  // Joins the search thread unless it is this one (owner side), and forgets
  // the task among those with a thread to join.
  void joinThread();
  // The search threads started and not yet joined, in the whole process.
  static size_t threadsNotJoined();
  // The search thread is at its end: what it still does (hand its last
  // reference to the event loop) never waits on a disk.
  void noteThreadEnding();

  // SearchTask.cpp
  void threadMain();
  void runSearch();
  void log(const std::string& message);

  // VolumeStrategy.cpp: the choice of strategy and the fast searches' passes.
  bool searchOneVol(TargetContext& ctx);
  void findTrashFolders(TargetContext& ctx);

  // Forwarders to the hand-over and the strategies (the operations by the
  // names the engine's design gives them).
  bool handleFoundItem(TargetContext& ctx, int32_t index, uint64_t id, uint64_t key, bool recheck,
                       std::unordered_set<uint64_t>& idSet, MacFS::CatalogBulkInfo& batch, const MacFS::Ref& ref,
                       const std::string& name, bool& stop, std::vector<SearchHit>& pending);
  void noteTarget(const std::string& target, bool fast) { mHandover.NoteTarget(target, fast); }
  bool addFoundItems(const std::string& target, std::vector<SearchHit>& hits, bool fast, int32_t catalogChanges) {
    return mHandover.Deliver(target, hits, fast, catalogChanges);
  }
  bool searchHierarchically(TargetContext& ctx, bool fromVolumeRoot);

  // ---- made on the event loop before the thread starts; const after
  const std::shared_ptr<const SearchPlan> mPlan;
  std::weak_ptr<SearchSink> agent;
  Settings mSettings;
  std::shared_ptr<VolumeStrategy::Backends> mBackends;

  // ---- shared between threads
  SearchRunState mRun;
  HitHandover mHandover;
  std::atomic<bool> cancelling{false};
  std::atomic<bool> mFinished{false};
  std::atomic<bool> mHadNoErrors{true};
  std::thread mThread;
  std::shared_ptr<SearchTask> mSelf;  // held while the thread runs
  // Tests (TestPeer): runs on the search thread at its end, after the end
  // has been posted and before its last reference goes to the event loop.
  // Set before Run.
  std::function<void()> mBeforeReleaseHook;

  // ---- search thread (read by Finish after the run; the queued call orders it)
  std::vector<std::string> changedVols;
  int32_t mCatalogChangeCount = 0;
  uint32_t mLastWhichInfoFirst = 0;  // of the last target, for inspection
  uint32_t mLastWhichInfoAll = 0;
  std::unique_ptr<SearchTaskFinisher> mTaskFinisher;
};
