// The choice of strategy per target and the two fast searches' passes.
//
// Only a volume's root folder may take a fast search; every folder target
// is walked. On Linux the system backends offer our own catalog search (the
// parallel walk over the whole mount, filtered by the parameter block) on
// local block-device volumes, and no volume offers searchfs; the searchfs
// branch is kept whole because a library may stand in for it (tests do).
// Every rule and log line of the classic choice is kept, so the log tells
// why a volume was walked.
//
// What the block cannot decide (a content criterion, a path, the parts of a
// name) the catalog search's workers test, with the walk's candidate test,
// in the folder they hold open, rather than this thread later, by a path
// that anyone who may write in a folder on the way may have led elsewhere.
#include "search/VolumeStrategy.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <exception>
#include <mutex>

#include "core/AppServices.h"
#include "core/Config.h"
#include "core/Exceptions.h"
#include "core/PrefKeys.h"
#include "core/SmartPreferences.h"
#include "fs/FolderItem.h"
#include "fs/SearchParams.h"
#include "fs/Volumes.h"
#include "platform/Trash.h"
#include "search/CandidateTest.h"
#include "search/FastSearch.h"
#include "search/SearchTask.h"
#include "platform/Ascii.h"

namespace VolumeStrategy {

bool Backends::IsVolumeRoot(const std::string& target) { return MacFS::MacItemID(target) == 2; }

std::string Backends::VolumeRootOf(const std::string& target) {
  MacFS::VolumeList vols = MacFS::VolumeList::Current();
  if (const MacFS::Volume* v = vols.ForPath(target)) return v->mountPoint;
  return target;
}

std::string Backends::VolumeNameOf(const std::string& target) {
  MacFS::VolumeList vols = MacFS::VolumeList::Current();
  const MacFS::Volume* v = vols.ForPath(target);
  return v && v->mountPoint == target ? v->name : std::string();
}

bool Backends::CatalogSearchSupported(const std::string& target) {
  int32_t vref = MacFS::VolumeRefNumOf(target);
  return vref != 0 && MacFS::VolSupportsCatalogSearch(vref);
}

bool Backends::SearchFSSupported(const std::string& target) { return SearchFS::Supported(target); }

std::unique_ptr<SearchFS> Backends::GetSearchFS(const std::string& target) { return SearchFS::Get(target); }

namespace {

class IteratorCatalogSearch : public CatalogSearch {
 public:
  explicit IteratorCatalogSearch(std::unique_ptr<MacFS::Iterator> it) : mIt(std::move(it)) {}
  std::unique_ptr<MacFS::CatalogBulkInfo> Next(int32_t maxCount, const MacFS::SearchParams& params, int32_t wants,
                                               uint32_t whichInfo, bool& changed, bool& done) override {
    return mIt->CatalogSearch(maxCount, &params, wants, whichInfo, changed, done);
  }
  int32_t LastErrorCode() const override { return mIt->LastErrorCode(); }
  void Cancel() override { mIt->Cancel(); }
  bool TestOnWorker(MacFS::Iterator::EntryTest test, unsigned statMask) override {
    mIt->SetEntryTest(std::move(test), statMask);
    return true;
  }
  uint64_t EntriesSearched() const override { return mIt->EntriesSearched(); }
  uint64_t FoldersNotRead() const override { return mIt->FoldersNotRead(); }

 private:
  std::unique_ptr<MacFS::Iterator> mIt;
};

}  // namespace

std::unique_ptr<CatalogSearch> Backends::OpenCatalogSearch(const std::string& target, int32_t& error) {
  error = 0;
  std::optional<MacFS::Ref> ref = MacFS::MacRef(target);
  std::unique_ptr<MacFS::Iterator> it;
  if (ref) it = ref->NewIterator(true);
  if (!it) {
    error = MacFS::Iterator::LastConstructorErrorCode();
    if (!ref && error == 0) error = MacFS::fnfErr;
    return nullptr;
  }
  return std::make_unique<IteratorCatalogSearch>(std::move(it));
}

std::shared_ptr<Backends> SystemBackends() {
  static std::shared_ptr<Backends> backends = std::make_shared<Backends>();
  return backends;
}

}  // namespace VolumeStrategy

namespace {

/// The target's name as on disk: the last part of its path; for "/", the
/// boot volume's name.
std::string TrueName(const std::string& target) {
  if (target == "/") {
    MacFS::VolumeList vols = MacFS::VolumeList::Current();
    if (const MacFS::Volume* v = vols.ForPath("/")) return v->name;
  }
  return FolderItem(target).Name();
}

bool ContainsNoCase(const std::vector<std::string>& list, const std::string& name) {
  auto lower = [](std::string s) {
    for (char& c : s) c = Platform::AsciiLower(c);
    return s;
  };
  const std::string n = lower(name);
  return std::any_of(list.begin(), list.end(), [&](const std::string& s) { return lower(s) == n; });
}

}  // namespace

void SearchTask::findTrashFolders(TargetContext& ctx) {
  const std::string& target = ctx.target;
  std::vector<std::string>& mTrashPaths = ctx.trashPaths;
  // The trash folders of the target's mount, as a file manager shows them:
  // the home trash when it lies on the same mount, and the mount-top trash
  // folders of this user. Only folders that exist; a search never makes one.
  mTrashPaths.clear();
  try {
    const int32_t vref = MacFS::VolumeRefNumOf(target);
    auto isFolder = [](const std::string& p) {
      struct stat st;
      return ::lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    };
    const std::string home = Trash::HomeTrash();
    if (!home.empty() && isFolder(home) && vref != 0 && MacFS::VolumeRefNumOf(home) == vref) {
      mTrashPaths.push_back(home);
    }
    std::string top = Trash::MountTop(target);
    if (!top.empty()) {
      const std::string base = top == "/" ? std::string() : top;
      const std::string uid = std::to_string(::getuid());
      for (const std::string& p : {base + "/.Trash-" + uid, base + "/.Trash/" + uid}) {
        if (isFolder(p) && std::find(mTrashPaths.begin(), mTrashPaths.end(), p) == mTrashPaths.end()) {
          mTrashPaths.push_back(p);
        }
      }
    }
  } catch (...) {
    mTrashPaths.clear();
  }
}

bool SearchTask::searchOneVol(TargetContext& ctx) {
  const std::string& target = ctx.target;
  const bool isNetwork = ctx.isNetwork;
  const SearchPlan& plan = *mPlan;
  const bool mLogging = plan.logging;
  std::unordered_set<uint64_t> idSet;
  ctx.countSameIDs = 0;
  findTrashFolders(ctx);
  ctx.Optimize(true);
  mLastWhichInfoFirst = ctx.whichInfoFirst;
  mLastWhichInfoAll = ctx.whichInfoAll;

  MacFS::SearchParams params;
  bool needsItemCheck = false, needsSearchFS = false;
  ctx.needsParentPath = false;
  if (!SearchSpec::SetParams(ctx.specs, params, plan.refDate, isNetwork, plan.negated, needsItemCheck,
                             ctx.needsParentPath, needsSearchFS)) {
    return false;
  }
  if (plan.negated) {
    // A negated block finds the items that fail some criterion, and a block
    // condition may be looser than its criterion; "Negate conditions" means
    // the items that match none. So a negated fast search lists everything
    // and every entry takes the item test, as in the walk.
    params = MacFS::SearchParams();
    needsItemCheck = true;
  }

  // A hit the block cannot decide is tested by the catalog search's
  // workers, each while it holds the entry's folder open, as the walk tests
  // it: tested later on this thread, a hit whose folder was renamed, moved,
  // or swapped for a link meanwhile would be read where it no longer is, or
  // beyond the target, and another item's facts or content would decide it.
  // The whole candidate test runs there (the criteria in the target's order,
  // negation with them); such hits are not tested again. Only a search that
  // cannot test on its workers (searchfs) tests its hits here, below the
  // target's held folder.
  const CandidatePlan workerTest(ctx.specs, plan.negated, ctx.whichInfoAll, &mRun.stop);
  const bool testOnWorker = needsItemCheck;
  std::mutex workerFailureMutex;
  std::exception_ptr workerFailure;
  auto entryTest = [&workerTest, &workerFailureMutex, &workerFailure](ParallelWalk::Entry& e) {
    try {
      return workerTest.Test(e);
    } catch (...) {
      std::lock_guard<std::mutex> lock(workerFailureMutex);
      if (!workerFailure) workerFailure = std::current_exception();
      return false;
    }
  };
  // Whether the open catalog search's hits were tested on its workers.
  bool testedOnWorker = false;

  SmartPreferences& prefs = App::Prefs();
  int32_t pageSize = isNetwork ? 500 : 1000;
  int32_t timeLimit = isNetwork ? 1000 : 200;
  pageSize = static_cast<int32_t>(prefs.GetInt(PrefKey::MaxItemCnt, pageSize));
  timeLimit = static_cast<int32_t>(prefs.GetInt(PrefKey::SearchTimeout, timeLimit));
  if (pageSize <= 0) pageSize = isNetwork ? 500 : 1000;  // a batch of nothing would never end
  params.SetTimeout(timeLimit);

  bool catOK = false, sfsOK = false;
  if (mBackends->IsVolumeRoot(target)) {
    catOK = mBackends->CatalogSearchSupported(target);
    sfsOK = mBackends->SearchFSSupported(target);
  }
  const std::string name = TrueName(target);
  auto systemLog = [&](const std::string& tail) { Exceptions::SystemDebugLog("Target \"" + name + "\"" + tail); };
  auto walk = [&]() {
    noteTarget(target, false);
    return searchHierarchically(ctx, false);
  };

  if (plan.options->forceRecursiveSearch) {
    if (sfsOK || catOK) systemLog(" will be searched recursively due to user's search criteria.");
    return walk();
  }
  // A volume's label may differ from its mount point's last part; a rule
  // names the volume by label, so either name counts.
  const std::vector<std::string> slowVolumes = Config::NoFastSearchOnVolNames();
  const std::string volumeName = mBackends->VolumeNameOf(target);
  if (ContainsNoCase(slowVolumes, name) || (!volumeName.empty() && ContainsNoCase(slowVolumes, volumeName))) {
    if (sfsOK || catOK) systemLog(" will be searched recursively due to user's preferences.");
    return walk();
  }

  const int64_t p = prefs.GetInt(PrefKey::SearchFs, 1);
  const bool useSearchFS = sfsOK && (needsSearchFS || p == 2 || (p == 1 && !catOK));
  std::unique_ptr<SearchFS> sfs;
  if (useSearchFS) {
    sfs = mBackends->GetSearchFS(target);
    if (sfs) {
      params.SetTimeout(static_cast<int32_t>(prefs.GetInt(PrefKey::SearchTimeout, 20)));
      ctx.whichInfoFirst = 0;
      if (!sfs->Setup(params)) sfs.reset();
    }
  } else if (sfsOK) {
    systemLog(" will not use searchfs due to user's preferences.");
  }

  std::unique_ptr<VolumeStrategy::CatalogSearch> cat;
  if (!sfs && !needsSearchFS) {
    int32_t error = MacFS::Iterator::LastConstructorErrorCode();
    if (catOK) cat = mBackends->OpenCatalogSearch(target, error);
    if (cat && testOnWorker) testedOnWorker = cat->TestOnWorker(entryTest, workerTest.StatxMask());
    if (!cat && (sfsOK || catOK)) systemLog(" will be searched recursively (Error " + std::to_string(error) + ").");
  }
  if (!sfs && !cat) return walk();

  // ---- a fast search
  // Its hits tested here are read below the target's folder, held from now on.
  auto holdTarget = [&] {
    if (!ctx.held && (sfs || (needsItemCheck && !testedOnWorker)))
      ctx.held = std::make_shared<FastSearch::HeldTarget>(target);
  };
  holdTarget();
  noteTarget(target, true);
  if (mLogging) log((sfs ? "Searching with searchfs() on " : "Searching with CatalogSearch() on ") + target);

  SearchRunState::Scope cancelScope{mRun};  // after `cat`: the hook goes first
  VolumeStrategy::CatalogSearch* catRaw = cat.get();
  if (catRaw) mRun.SetCancellable([catRaw] { catRaw->Cancel(); });

  const int32_t wants = DefaultWants(true, isNetwork);
  // What the catalog search tells of itself: the entries it has looked at
  // (the examined count, as the walk reports it) and the folders it could
  // not read, added to the run's count when a session ends.
  int64_t countBase = mRun.totalCount.load();
  auto reportCount = [&](bool final) {
    if (!cat) return;
    const int64_t examined = countBase + static_cast<int64_t>(cat->EntriesSearched());
    mRun.totalCount.store(examined);
    mHandover.UpdateCount(target, examined, final);
  };
  auto endSession = [&] {
    if (!cat) return;
    reportCount(true);
    countBase = mRun.totalCount.load();
    mRun.folderErrors.fetch_add(static_cast<int64_t>(cat->FoldersNotRead()));
  };
  bool result = true;
  bool firstPass = true;
  bool restarted = false;
  std::vector<SearchHit> pending;
  while (sfs || cat) {
    if (mRun.stop.load()) {
      if (mLogging) log("Stopped");
      result = false;
      break;
    }
    bool done = false, failed = false;
    int32_t count = 0;
    std::unique_ptr<MacFS::CatalogBulkInfo> batch;
    std::vector<int64_t> ids;
    if (sfs) {
      int32_t code = sfs->Find(ids);
      if (mLogging) {
        if (code != SearchFS::kMore) log("res: " + std::to_string(code));
        for (int64_t id : ids) log("#" + std::to_string(id));
      }
      if (code == SearchFS::kCatalogChanged) {
        ++mCatalogChangeCount;
        code = SearchFS::kMore;
      }
      done = code != SearchFS::kMore;
      failed = code != SearchFS::kMore && code != SearchFS::kComplete;
      if (failed) ids.clear();
      count = static_cast<int32_t>(ids.size());
      batch = std::make_unique<MacFS::CatalogBulkInfo>(std::max(count, 1), wants);
      batch->SetCount(count);
    } else {
      bool changed = false;
      batch = cat->Next(pageSize, params, wants, ctx.whichInfoFirst, changed, done);
      if (!batch) {
        failed = true;
      } else {
        count = batch->Count();
        if (changed) ++mCatalogChangeCount;
      }
    }

    if (failed) {
      if (firstPass) {
        mRun.ClearCancellable();
        endSession();
        sfs.reset();
        cat.reset();
        Exceptions::LogError("Target " + name +
                             " does not correctly support fast search. Performing recursive search now.");
        noteTarget(target, false);
        if (!searchHierarchically(ctx, true)) result = false;
        break;
      }
      if (cat && !restarted) {
        Exceptions::LogError("Target " + name + ": Error " + std::to_string(cat->LastErrorCode()));
        restarted = true;
        mRun.ClearCancellable();
        endSession();
        int32_t error = 0;
        cat = mBackends->OpenCatalogSearch(target, error);
        testedOnWorker = cat && testOnWorker && cat->TestOnWorker(entryTest, workerTest.StatxMask());
        holdTarget();
        catRaw = cat.get();
        if (catRaw) mRun.SetCancellable([catRaw] { catRaw->Cancel(); });
        continue;
      }
      Exceptions::LogError("Target " + name + ": Stopping due to unexpected error");
      // The target's search ended early: the results are incomplete.
      mHadNoErrors = false;
      break;
    }

    for (int32_t i = 1; i <= count; ++i) {
      bool entryStop = false;
      bool ok = true;
      if (sfs) {
        const int64_t id = ids[static_cast<size_t>(i - 1)];
        const std::string path = sfs->PathFromID(id);
        std::optional<MacFS::Ref> ref = MacFS::Ref::FromPOSIXPathNotFollowingSymlink(path);
        if (!ref) {
          if (mLogging) log("Can't resolve " + std::to_string(id));
          continue;
        }
        // Names stay raw on Linux: a ":" in a name is an ordinary byte.
        const std::string entryName = path.substr(path.rfind('/') + 1);
        ok = handleFoundItem(ctx, i, static_cast<uint64_t>(id), static_cast<uint64_t>(id), true, idSet, *batch, *ref,
                             entryName, entryStop, pending);
      } else {
        MacFS::Ref ref = batch->Ref(i);
        if (!ref.IsValid()) continue;
        ok = handleFoundItem(ctx, i, batch->NodeID(i), FastSearch::NameKey(ref.Path()),
                             needsItemCheck && !testedOnWorker, idSet, *batch, ref, std::string(), entryStop, pending);
      }
      if (!ok) result = false;
      if (mRun.stop.load() || entryStop || !result) {
        if (mLogging) log("Finished");
        done = true;
        break;
      }
    }
    if (!pending.empty() && !addFoundItems(target, pending, true, mCatalogChangeCount)) {
      result = false;
      done = true;
    }
    if (done) break;
    reportCount(false);
    firstPass = false;
  }
  if (result && !pending.empty() && !addFoundItems(target, pending, true, mCatalogChangeCount)) result = false;
  mRun.ClearCancellable();
  endSession();
  cat.reset();  // its workers have ended: nothing calls the test any more
  ctx.held.reset();
  if (workerFailure) std::rethrow_exception(workerFailure);
  return result;
}
