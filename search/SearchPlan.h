#pragma once
// The search as values: the plan (what to search for, decided once) and the
// context of one target (what the search thread works out for it).
//
// SearchPlan is made on the event loop while the task is made: the option
// rows taken out of the criteria into the search's SearchOptions, the item
// tests in the preparation's order, the negation and case flags, and the
// exclusion tables from the special-folder rules. After that it is const and
// shared by the search thread and every walker thread; nothing changes it.
//
// TargetContext belongs to the search thread, one per target: its own copy
// of the item tests, ordered for the target (cheapest first), the catalog
// information each bulk read asks for, the trash folders of the target's
// mount, and the repeat counter of the fast search. The walk's workers read
// it (const) while the walk runs.
//
// SearchRunState is what the event loop and the workers share while a run
// goes on: the stop flag and the counters, all atomic.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/Clock.h"
#include "search/SearchOptions.h"
#include "search/SearchSpec.h"

struct SearchPlan {
  /// Prepares a plan (event loop): reads the preferences it depends on.
  static std::shared_ptr<const SearchPlan> Make(std::vector<std::string> targets, SearchSpecList criteria);

  std::vector<std::string> targets;
  /// The item tests (no option rows), kind, content and dates last.
  SearchSpecList criteria;
  std::shared_ptr<SearchOptions> options;
  Clock::TimePoint refDate;
  bool negated = false;
  bool caseSensitive = false;
  bool logging = false;
  /// POSIX paths of the excluded folders (special-folder rules).
  std::unordered_set<std::string> excludedPaths;
  /// Parent path -> names of excluded children (the walk's first entering rule).
  std::unordered_map<std::string, std::unordered_set<std::string>> excludedDirsAndChildren;
  std::vector<std::string> doNotEnterPathsContaining;
  std::vector<std::string> doNotEnterDirNamesContaining;
  std::vector<std::string> doNotEnterDirNamesEndingIn;

  /// The path is an excluded folder or lies inside one (its beginning
  /// compared byte for byte).
  bool IsExcludedPath(const std::string& path) const;

 private:
  void prepareCriteriaAndOptions();
  void buildExclusionTables();
};

namespace FastSearch {
struct HeldTarget;
}

struct TargetContext {
  TargetContext(const SearchPlan& plan, std::string target, bool isNetwork, uint32_t device);

  /// Orders `specs` for the target and sets the information bits: every
  /// bulk read of a fast search asks for everything; the walk asks, on a
  /// local volume, for what the criteria need, on a network volume less.
  void Optimize(bool fast);

  std::string target;
  bool isNetwork = false;
  uint32_t device = 0xFFFFFFFFu;
  SearchSpecList specs;  ///< the plan's criteria in this target's order
  uint32_t whichInfoFirst = 0;
  uint32_t whichInfoAll = 0;
  int32_t wants = 0;
  bool needsParentPath = false;
  int32_t countSameIDs = 0;
  std::vector<std::string> trashPaths;  ///< the trash folders of the target's mount
  /// The target's folder while its fast search runs (FastSearch::FitsSearchSpec reads below it).
  std::shared_ptr<FastSearch::HeldTarget> held;
};

class SearchRunState {
 public:
  std::atomic<bool> stop{false};
  std::atomic<int64_t> totalCount{0};    ///< entries listed so far in the run
  std::atomic<int64_t> folderErrors{0};  ///< folders that could not be read

  /// Sets the stop flag and cancels the running walk or catalog search.
  /// Any thread. False when the flag was set already.
  bool RequestStop();
  /// The hook that stops the running walk or catalog search (search
  /// thread); run at once when a stop came before it was set.
  void SetCancellable(std::function<void()> cancel);
  void ClearCancellable();
  /// Clears the hook when it goes out of scope; declare it after the object
  /// the hook stops, so the hook is gone before that object is.
  struct Scope {
    SearchRunState& run;
    ~Scope() { run.ClearCancellable(); }
  };

 private:
  std::mutex mCancelMutex;
  std::function<void()> mCancel;
};
