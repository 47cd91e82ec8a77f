#pragma once
// SearchTask — one running search.
//
// The find window makes a task with its targets (POSIX paths of volumes or
// folders, in search order), its criteria and itself (a SearchSink), and
// starts it. Making the task (on the event loop) takes the option rows out
// of the criteria into the search's SearchOptions, orders the item tests,
// builds the exclusion tables from the special-folder rules and hands the
// options to the sink. Run() then starts the search thread ("zv-search"),
// which searches the targets one after the other: each target gets a
// strategy (VolumeStrategy.cpp: searchfs, the catalog search of a whole
// local volume, or the walk), every candidate goes through the candidate
// test (CandidateTest.cpp), and every match through the hit handling
// (HitHandling.cpp) to the sink, in batches.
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
//
// Threads: Create, Run, Stop, Finish and the destructor on the event loop
// (Stop also from any thread); everything else runs on the search thread
// and the walker threads. The accessors below are for the owner and tests
// and read values that settle once the search has finished.
#include <sys/types.h>

#include <atomic>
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
#include "search/SearchHit.h"
#include "search/SearchOptions.h"
#include "search/SearchSink.h"
#include "search/SearchSpec.h"

namespace MacFS {
class CatalogBulkInfo;
}
namespace VolumeStrategy {
class Backends;
class CatalogSearch;
}
class SearchTaskFinisher;
class SearchFS;

/// Engine settings the application leaves at their defaults; tests and the
/// driver choose the walker threads and stand in fake fast searches.
struct SearchTaskSettings {
  /// Walker threads: 0 the default (min(cores, 8)), 1 the deterministic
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

  /// The wants bits of a bulk read: 1 and 8 always, 2 with refs, 4 with specs.
  static int32_t DefaultWants(bool refs, bool specs);

  // ---- inspection (owner and tests; stable once the run has ended)
  SearchOptionsPtr Options() const { return mSearchOptions; }
  /// The item tests in the order the preparation left them.
  const SearchSpecList& PreparedSpecs() const { return mSearchSpecs; }
  bool Negated() const { return mNegated; }
  bool CaseSensitive() const { return mCaseSensitive; }
  const std::vector<std::string>& DoNotEnterPathsContaining() const { return mDoNotEnterPathsContaining; }
  const std::vector<std::string>& DoNotEnterDirNamesContaining() const { return mDoNotEnterDirNamesContaining; }
  const std::vector<std::string>& DoNotEnterDirNamesEndingIn() const { return mDoNotEnterDirNamesEndingIn; }
  const std::unordered_set<std::string>& ExcludedPaths() const { return mExcludedPaths; }
  const std::unordered_map<std::string, std::unordered_set<std::string>>& ExcludedDirsAndChildren() const {
    return mExcludedDirsAndChildren;
  }
  bool HadNoErrors() const { return mHadNoErrors.load(); }
  int64_t FoundItemCount() const { return mFoundItemCount.load(); }
  int64_t TotalCount() const { return mTotalCount.load(); }
  /// Folders that could not be opened or read (the walk went on).
  int64_t FolderErrors() const { return mFolderErrors.load(); }
  bool StopRequested() const { return stopIt.load(); }

  /// Orders criteria for a target (a step of each target's set-up, exposed so the
  /// order can be checked): groups name/folder (1..), dates and sizes
  /// (101..), the rest (201..). Returns the information needs in that order.
  static std::vector<uint32_t> OrderCriteria(SearchSpecList& specs, bool* hasPositiveNameTest = nullptr);
  /// `mWhichInfoFirst`/`mWhichInfoAll` of the last `optimizeSearch`.
  uint32_t WhichInfoFirst() const { return mWhichInfoFirst; }
  uint32_t WhichInfoAll() const { return mWhichInfoAll; }

 private:
  SearchTask(std::vector<std::string> targets, SearchSpecList criteria, std::weak_ptr<SearchSink> agent,
             Settings settings);
  friend class SearchTaskFinisher;
  friend class WalkVisitor;

  // SearchTask.cpp
  void prepareSearchSpecAndOptions();
  void buildExclusionTables();
  void threadMain();
  void runSearch();
  void optimizeSearch(bool fast, bool isNetwork);
  void log(const std::string& message);

  // VolumeStrategy.cpp
  bool searchOneVol(const std::string& target, bool isNetwork, uint32_t device);
  void findTrashFolders(const std::string& target);

  // HitHandling.cpp
  /// One fast-search hit: repeated IDs, the re-test, the exclusions; a hit
  /// that passes is queued in `pending` (delivered every few hundred hits).
  /// False when the whole search must end.
  bool handleFoundItem(int32_t index, uint64_t id, bool recheck, bool isNetwork, const std::string& target,
                       std::unordered_set<uint64_t>& idSet, MacFS::CatalogBulkInfo& batch, const MacFS::Ref& ref,
                       const std::string& name, uint32_t device, bool& stop, std::vector<SearchHit>& pending);
  /// A notice without item: which target is searched and how.
  void noteTarget(const std::string& target, bool fast);
  /// Delivers hits in arrival order; returns false when the search must end
  /// (limit reached, sink gone). Hits past the limit are dropped. Serialised
  /// by mHitMutex; callable from walker threads.
  bool addFoundItems(const std::string& target, std::vector<SearchHit>& hits, bool fast, int32_t catalogChanges);
  bool isSavedSearchFileOfSupportFolders(const SearchHit& hit);
  bool isExcludedPath(const std::string& path) const;

  // RecursiveWalk.cpp
  bool searchHierarchically(const std::string& target, bool isNetwork, bool fromVolumeRoot);

  // CandidateTest.cpp: the fast-search re-test of one hit (by its path).
  bool fitsSearchSpec(const MacFS::Ref& entryRef, const std::string& name, MacFS::FSCatalogInfo& info,
                      uint32_t& whichInfo, std::optional<MacFS::Ref>& parentRef, bool wantParentRef);
  /// Reports the examined-entry count (serialised with the hand-over).
  void updateCount(const std::string& target, int64_t examined, bool wait);

  // Cancellation of the running walk or catalog search.
  void setCancellable(std::function<void()> cancel);
  void clearCancellable();
  /// Clears the cancel hook when it goes out of scope; declare it after the
  /// object the hook stops, so the hook is gone before that object is.
  struct CancelScope {
    SearchTask& task;
    ~CancelScope() { task.clearCancellable(); }
  };

  // ---- made on the event loop before the thread starts; read-only after
  std::vector<std::string> targetVols;
  SearchSpecList mSearchSpecs;
  std::weak_ptr<SearchSink> agent;
  Clock::TimePoint mRefDate;
  bool mNegated = false;
  bool mCaseSensitive = false;
  bool mLogging = false;
  std::shared_ptr<SearchOptions> mSearchOptions;
  std::unordered_set<std::string> mExcludedPaths;
  std::unordered_map<std::string, std::unordered_set<std::string>> mExcludedDirsAndChildren;
  std::vector<std::string> mDoNotEnterPathsContaining;
  std::vector<std::string> mDoNotEnterDirNamesContaining;
  std::vector<std::string> mDoNotEnterDirNamesEndingIn;
  Settings mSettings;
  std::shared_ptr<VolumeStrategy::Backends> mBackends;

  // ---- shared between threads
  std::atomic<bool> stopIt{false};
  std::atomic<bool> cancelling{false};
  std::atomic<bool> mFinished{false};
  std::atomic<bool> mHadNoErrors{true};
  std::atomic<int64_t> mFoundItemCount{0};
  std::atomic<int64_t> mTotalCount{0};
  std::atomic<int64_t> mFolderErrors{0};
  std::mutex mCancelMutex;                 // guards mCancel
  std::function<void()> mCancel;           // stops the running walk / catalog search
  std::thread mThread;
  std::shared_ptr<SearchTask> mSelf;       // held while the thread runs

  // ---- search thread (read by Finish after the run; the queued call orders it)
  std::vector<std::string> changedVols;
  int32_t mCatalogChangeCount = 0;
  uint32_t mWhichInfoFirst = 0;
  uint32_t mWhichInfoAll = 0;
  int32_t mWants = 0;
  bool mNeedsParentPath = false;
  int32_t mCountSameIDs = 0;
  std::string currVol;
  std::vector<std::string> mTrashPaths;    // the current target's trash folders
  std::unique_ptr<SearchTaskFinisher> mTaskFinisher;

  // ---- hit hand-over (mHitMutex)
  std::mutex mHitMutex;
  bool mDedup = false;                     // more than one target: drop repeated paths
  std::unordered_set<std::string> mDelivered;
};
