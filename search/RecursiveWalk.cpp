// The recursive walk of one target, on the parallel walk engine.
//
// A walk of one folder at a time on the search thread would test every
// entry, then enter the subfolders that the entering rules let in. Here the
// same rules run inside the parallel engine (fs/ParallelWalk.h):
// several workers share the pending folders, and for every entry each worker
//   1. runs the candidate test (CandidateTest.h: name on the raw d_name,
//      statx only for what the criteria need, content last),
//   2. for a folder, applies the entering rules in their fixed order:
//      excluded child of its folder (special-folder rules), path contains,
//      name contains, name ends in (".sparsebundle" by default), invisible
//      folders, packages, the volume's trash (each of the last three only
//      when its option says "are not shown"), ".fseventsd" in a volume's
//      root;
// and hands its matches over in batches. The engine never follows a
// symbolic link, never enters another mount (a mount inside the target is a
// volume of its own, searched when it is itself a source) nor a pseudo file
// system, and lists no deeper than "Limit Folder Depth".
//
// What stays as a one-thread walk would have it: each folder's entries are
// tested in listing order and its matches keep that order within a batch; a
// folder's subfolders are read after it (depth first per worker); the
// examined-entry count grows by whole folders and reaches the sink at most
// every 200 ms, sent by whichever worker first finds the time has come; a
// stop ends the walk within milliseconds. What changes:
// subfolders of different workers interleave, so matches of sibling folders
// may arrive in another order than one thread would give; and in a content
// search a folder's files are tested by whichever workers are free (the
// name on the worker that lists the folder, the rest, content last, on
// any), while their matches still leave in the folder's listing order.
//
// Errors: a folder that cannot be opened or read is counted and passed over
// (the walk goes on); an exception in a hook stops the walk and is raised
// again on the search thread, where the run reports the search incomplete.
#include <dirent.h>
#include <sys/sysmacros.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <unordered_set>

#include "core/Exceptions.h"
#include "fs/ParallelWalk.h"
#include "fs/Ref.h"
#include "fs/Volumes.h"
#include "platform/Mountinfo.h"
#include "platform/Syscalls.h"
#include "search/CandidateTest.h"
#include "search/SearchCriteria.h"
#include "search/RecursiveWalk.h"
#include "search/SearchTask.h"
#include "search/VolumeStrategy.h"
#include "platform/Ascii.h"

namespace {

using Platform::AsciiLower;

std::atomic<bool> gIdentityOfEveryMatch{false};

bool ContainsBytes(std::string_view hay, std::string_view needle, bool caseSensitive) {
  if (needle.empty()) return true;
  if (needle.size() > hay.size()) return false;
  if (caseSensitive) return hay.find(needle) != std::string_view::npos;
  for (size_t i = 0; i + needle.size() <= hay.size(); ++i) {
    size_t j = 0;
    while (j < needle.size() && AsciiLower(hay[i + j]) == AsciiLower(needle[j])) ++j;
    if (j == needle.size()) return true;
  }
  return false;
}

bool EndsWithBytes(std::string_view s, std::string_view suffix, bool caseSensitive) {
  if (suffix.size() > s.size()) return false;
  std::string_view tail = s.substr(s.size() - suffix.size());
  if (caseSensitive) return tail == suffix;
  return Platform::EqualsAsciiCaseBlind(tail, suffix);
}

using SteadyClock = std::chrono::steady_clock;

// The catalog fields of `which` that a statx answer really holds: a test
// that stat'ed for the size alone left the dates unread, and a zero date
// must not pass for a read one.
uint32_t InfoHeldBy(const struct statx& st, uint32_t which) {
  const unsigned mask = st.stx_mask;
  if (!(mask & STATX_MTIME)) which &= ~MacFS::kFSCatInfoContentMod;
  if (!(mask & STATX_BTIME)) which &= ~MacFS::kFSCatInfoCreateDate;
  if (!(mask & STATX_CTIME)) which &= ~MacFS::kFSCatInfoAttrMod;
  if (!(mask & STATX_ATIME)) which &= ~MacFS::kFSCatInfoAccessDate;
  if (!(mask & STATX_SIZE)) which &= ~MacFS::kFSCatInfoDataSizes;
  if (!(mask & STATX_INO)) which &= ~(MacFS::kFSCatInfoNodeID | MacFS::kFSCatInfoParentDirID);
  if ((mask & (STATX_UID | STATX_GID | STATX_MODE)) != (STATX_UID | STATX_GID | STATX_MODE))
    which &= ~MacFS::kFSCatInfoPermissions;
  return which;
}

}  // namespace

// What a found item keeps of a match (type, identity, size, dates). The
// listing tells the type; the rest is read only when the test needed it, or
// for a folder on which another volume is mounted (the root of its volume,
// which only statx tells). Every other match's dates and size the found
// item reads on first use: a name search of a million entries reads no
// inode at all.
constexpr unsigned kFoundItemStatx = STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_BTIME | STATX_MTIME;
constexpr uint32_t kFoundItemInfo = MacFS::kFSCatInfoNodeFlags | MacFS::kFSCatInfoNodeID | MacFS::kFSCatInfoCreateDate |
                                    MacFS::kFSCatInfoContentMod | MacFS::kFSCatInfoDataSizes;

// The folders below a walk's start on which another volume was mounted when
// the walk began, by the paths the walk meets them under (the start as
// given, though the mount table names them by their canonical paths). A
// matching folder is stat'ed only when it is one of them: a plain folder's
// facts wait for the found item like a file's. A volume mounted while the
// walk runs is seen as a folder, until its item reads its facts and finds
// itself a volume's root. When the table cannot be read or the start
// resolved, every matching folder is stat'ed.
class MountPointsBelow {
 public:
  explicit MountPointsBelow(const std::string& start) {
    char* resolved = ::realpath(start.c_str(), nullptr);
    if (!resolved) return;
    const std::string canon(resolved);
    std::free(resolved);
    const std::string text = Platform::ReadMountinfoText();
    if (text.empty()) return;
    mKnown = true;
    std::string base = start;
    while (!base.empty() && base.back() == '/') base.pop_back();
    for (const Platform::MountEntry& m : Platform::ParseMountinfo(text)) {
      const std::string& mp = m.mountPoint;
      const bool below =
          canon == "/" ? mp.size() > 1 && mp[0] == '/'
                       : mp.size() > canon.size() && mp.compare(0, canon.size(), canon) == 0 && mp[canon.size()] == '/';
      if (below) mPaths.insert(base + mp.substr(canon == "/" ? 0 : canon.size()));
    }
  }

  /// Whether the folder `name` in `parent` may be the root of a volume.
  bool MayBe(std::string_view parent, std::string_view name) const {
    if (!mKnown) return true;
    if (mPaths.empty()) return false;
    thread_local std::string path;
    path.assign(parent);
    if (path.empty() || path.back() != '/') path += '/';
    path.append(name);
    return mPaths.count(path) != 0;
  }

 private:
  bool mKnown = false;
  std::unordered_set<std::string> mPaths;
};

// Hooks of one walk. Shared state: the plan and the target's context (both
// const here), the compiled test, and the atomics below. Batches arrive on
// every worker at once; the hand-over serialises them under its own lock.
class WalkVisitor : public ParallelWalk::Visitor {
 public:
  WalkVisitor(const SearchPlan& plan, const TargetContext& ctx, HitHandover& handover, SearchRunState& run,
              const CandidatePlan& test, int64_t countBase, const MountPointsBelow& mounts)
      : mPlan(plan), mCtx(ctx), mHandover(handover), mRun(run), mTest(test), mCountBase(countBase), mMounts(mounts) {
    const SearchOptions& o = *plan.options;
    mSkipHidden = o.considerHidden && o.filterHidden == SearchCriteria::kNotShown;
    mSkipPackages = o.considerPackages && o.filterPackages == SearchCriteria::kNotShown;
    mSkipTrash = o.considerTrashed && o.filterTrashed == SearchCriteria::kNotShown && !ctx.trashPaths.empty();
    mLastReport = SteadyClock::now().time_since_epoch().count();
    // A name search tests millions of entries a second: a look at the clock
    // every 256 entries of a worker costs nothing beside them. A content
    // search may wait on the disk at every entry, and each of its many
    // workers may meet only a few thousand entries in the whole walk: it
    // looks after every entry, which a file's open and read dwarf.
    mTickMask = test.ReadsContent() ? 0 : 255;
    mSplit = test.ReadsContent();
    mIdentityOfEveryMatch = gIdentityOfEveryMatch.load(std::memory_order_relaxed);
  }

  void SetWalker(ParallelWalk::Walker* w) { mWalker = w; }
  bool Refused() const { return mRefused.load(); }
  std::exception_ptr Failure() {
    std::lock_guard<std::mutex> lock(mFailMutex);
    return mFailure;
  }

  ParallelWalk::FolderAction OnFolder(const ParallelWalk::FolderInfo& f) override {
    if (mRun.stop.load(std::memory_order_relaxed)) return ParallelWalk::FolderAction::Stop;
    if (f.isRoot) return ParallelWalk::FolderAction::Enter;
    return f.isMountPoint ? ParallelWalk::FolderAction::Skip : ParallelWalk::FolderAction::Enter;
  }

  ParallelWalk::Verdict OnEntry(ParallelWalk::Entry& e) override {
    ParallelWalk::Verdict v;
    try {
      // A file whose content may have to be read: its name is tested here,
      // the rest (statx, xattrs, content) in OnDeferred, on whichever worker
      // is free, so that one folder of many files is read by every worker.
      if (mSplit && !e.IsDir()) {
        v.defer = mTest.Test(e, CandidatePlan::Part::Names);
        Tick();
        return v;
      }
      v.match = mTest.Test(e);
      // A matching mount point's facts are read here, on the worker (a
      // vanished entry is still handed over; the item notices).
      if (v.match && (mIdentityOfEveryMatch || (e.IsDir() && mMounts.MayBe(e.parent->path, e.Name()))))
        e.Stat(kFoundItemStatx);
      if (e.IsDir()) v.descend = ShouldEnter(e);
      Tick();
    } catch (...) {
      fail(std::current_exception());
      v.match = false;
      v.descend = false;
      v.stop = true;
    }
    return v;
  }

  ParallelWalk::Verdict OnDeferred(ParallelWalk::Entry& e) override {
    ParallelWalk::Verdict v;
    try {
      v.match = mTest.Test(e, CandidatePlan::Part::Rest);
      if (v.match && mIdentityOfEveryMatch) e.Stat(kFoundItemStatx);
      Tick();
    } catch (...) {
      fail(std::current_exception());
      v.match = false;
      v.stop = true;
    }
    return v;
  }

  void OnBatch(ParallelWalk::MatchBatch&& batch) override {
    try {
      std::vector<SearchHit> hits;
      hits.reserve(batch.size());
      const uint32_t whichInfoAll = mTest.WhichInfoAll() | kFoundItemInfo;
      for (const ParallelWalk::Match& m : batch.matches) {
        std::string_view path = batch.Path(m);
        std::string_view parent = batch.ParentPath(m);
        SearchHit h;
        // The identity only from statx: a listing's d_ino need not be the
        // item's st_ino (overlayfs); without a stat the path decides.
        uint64_t dev = 0, ino = 0;
        if (m.haveStat) {
          dev = makedev(m.stx.stx_dev_major, m.stx.stx_dev_minor);
          ino = m.stx.stx_ino;
        }
        h.item = MacFS::Ref::FromKnown(std::string(path), dev, ino);
        h.parent = MacFS::Ref::FromKnown(std::string(parent), 0, 0);
        h.catalogName.assign(batch.Name(m));
        h.parentPath.assign(parent);
        if (h.parentPath.empty() || h.parentPath.back() != '/') h.parentPath += '/';
        if (m.haveStat) {
          MacFS::FillFromStatx(m.stx, InfoHeldBy(m.stx, whichInfoAll), false, h.catInfo);
          h.whichInfo = h.catInfo.filled | SearchCriteria::CatInfo::kNodeFlags;
        } else {
          h.catInfo.nodeFlags = m.dtype == DT_DIR ? MacFS::kFSNodeIsDirectoryMask : 0;
          h.catInfo.permissions.fileMode = static_cast<uint16_t>(DTTOIF(m.dtype));
          h.catInfo.inode = m.ino;
          h.catInfo.nodeID = static_cast<uint32_t>(m.ino);
          h.whichInfo = SearchCriteria::CatInfo::kNodeFlags;
        }
        h.nodeID = static_cast<uint32_t>(m.haveStat ? m.stx.stx_ino : m.ino);
        // A mount point met in its parent's listing is the root of its volume.
        if (m.haveStat && Platform::IsMountRoot(m.stx)) {
          h.nodeID = 2;
          h.catInfo.nodeID = 2;
        }
        h.onNetwork = mCtx.isNetwork;
        h.deviceID = 0xFFFFFFFFu;
        h.factsLater = true;
        hits.push_back(std::move(h));
      }
      if (!mHandover.Deliver(mCtx.target, hits, false, -1)) {
        mRefused = true;
        if (mWalker) mWalker->Stop();
      }
      report(false);
    } catch (...) {
      fail(std::current_exception());
    }
  }

  void OnError(std::string_view, int) override { mRun.folderErrors.fetch_add(1, std::memory_order_relaxed); }

  /// The examined-entry count, to the sink (at most every 200 ms unless final).
  void report(bool final) {
    if (!mWalker) return;
    const int64_t now = SteadyClock::now().time_since_epoch().count();
    int64_t last = mLastReport.load(std::memory_order_relaxed);
    const int64_t interval = std::chrono::duration_cast<SteadyClock::duration>(std::chrono::milliseconds(200)).count();
    if (!final && now - last < interval) return;
    if (!final && !mLastReport.compare_exchange_strong(last, now)) return;
    const int64_t seen = static_cast<int64_t>(mWalker->progress().entriesSeen.load(std::memory_order_relaxed));
    mRun.totalCount.store(mCountBase + seen, std::memory_order_relaxed);
    mHandover.UpdateCount(mCtx.target, mCountBase + seen, final);
  }

 private:
  void Tick() {
    thread_local uint32_t n = 0;
    if ((++n & mTickMask) == 0) report(false);
  }

  void fail(std::exception_ptr e) {
    {
      std::lock_guard<std::mutex> lock(mFailMutex);
      if (!mFailure) mFailure = e;
    }
    if (mWalker) mWalker->Stop();
  }

  bool ShouldEnter(ParallelWalk::Entry& e) const {
    const std::string_view name = e.Name();
    const std::string_view parent = e.parent->path;
    const bool cs = mPlan.caseSensitive;
    // 1. an excluded child of its folder (special-folder rules; byte-exact)
    if (!mPlan.excludedDirsAndChildren.empty()) {
      auto it = mPlan.excludedDirsAndChildren.find(std::string(parent));
      if (it != mPlan.excludedDirsAndChildren.end() && it->second.count(std::string(name))) return false;
    }
    // 2. path contains
    if (!mPlan.doNotEnterPathsContaining.empty()) {
      std::string path(parent);
      if (path != "/") path += '/';
      path.append(name);
      for (const std::string& s : mPlan.doNotEnterPathsContaining) {
        if (ContainsBytes(path, s, cs)) return false;
      }
    }
    // 3. name contains, 4. name ends in
    for (const std::string& s : mPlan.doNotEnterDirNamesContaining) {
      if (ContainsBytes(name, s, cs)) return false;
    }
    for (const std::string& s : mPlan.doNotEnterDirNamesEndingIn) {
      if (EndsWithBytes(name, s, cs)) return false;
    }
    // 5. invisible folders, 6. packages, 7. the trash (options "are not shown")
    if (mSkipHidden) {
      if (!name.empty() && name[0] == '.') return false;
      if (HiddenListOf(this, e).Contains(name)) return false;
    }
    if (mSkipPackages && MacFS::IsPackageName(name)) return false;
    if (mSkipTrash) {
      std::string path(parent);
      if (path != "/") path += '/';
      path.append(name);
      for (const std::string& t : mCtx.trashPaths) {
        if (t == path) return false;
      }
    }
    // 8. the file-system event store in a volume's root
    if (name == ".fseventsd" && (parent == "/" || (e.parent->isRoot && e.parent->isMountPoint))) return false;
    return true;
  }

  // The ".hidden" list of the folder being read, loaded once per folder
  // and worker (each worker reads one folder at a time).
  static const MacFS::HiddenList& HiddenListOf(const void* self, const ParallelWalk::Entry& e) {
    struct Cache {
      const void* walk = nullptr;
      uint64_t serial = 0;
      MacFS::HiddenList list;
    };
    thread_local Cache cache;
    // The serial is unique per folder within one walk; the walk's identity
    // (its visitor) keeps two walks apart.
    if (cache.walk != self || cache.serial != e.parent->serial) {
      cache.walk = self;
      cache.serial = e.parent->serial;
      ParallelWalk::WaitScope waiting;  // the folder's ".hidden" file
      // Read on the folder the walk holds, with the walk's right to read:
      // in the root copy a list only root may read still hides its names.
      cache.list = MacFS::HiddenList::Load(e.parentFd);
    }
    return cache.list;
  }

  const SearchPlan& mPlan;
  const TargetContext& mCtx;
  HitHandover& mHandover;
  SearchRunState& mRun;
  const CandidatePlan& mTest;
  const int64_t mCountBase;
  const MountPointsBelow& mMounts;
  bool mSkipHidden = false;
  bool mSkipPackages = false;
  bool mSkipTrash = false;
  uint32_t mTickMask = 0;
  bool mSplit = false;
  bool mIdentityOfEveryMatch = false;
  ParallelWalk::Walker* mWalker = nullptr;
  std::atomic<bool> mRefused{false};
  std::atomic<int64_t> mLastReport{0};
  std::mutex mFailMutex;
  std::exception_ptr mFailure;
};

void RecursiveWalk::SetIdentityOfEveryMatch(bool on) { gIdentityOfEveryMatch.store(on, std::memory_order_relaxed); }

RecursiveWalk::Outcome RecursiveWalk::Run(const SearchPlan& plan, const TargetContext& ctx, HitHandover& handover,
                                          SearchRunState& run, const std::string& start, int threads) {
  CandidatePlan test(ctx.specs, plan.negated, ctx.whichInfoAll, &run.stop);
  // The root copy walks its place as it resolved when the search started:
  // the paths of its matches then hold no link, and an action reaches each
  // match's folder from "/" without following one (a link put on the way
  // later leads nowhere).
  std::string place = start;
  if (gIdentityOfEveryMatch.load(std::memory_order_relaxed)) {
    if (char* real = ::realpath(start.c_str(), nullptr)) {
      place = real;
      std::free(real);
    }
  }
  const MountPointsBelow mounts(place);
  WalkVisitor visitor(plan, ctx, handover, run, test, run.totalCount.load(), mounts);

  ParallelWalk::Options opt;
  opt.roots = {place};
  opt.threads = threads;
  // Each worker turns its batch into hits and the sink's items itself; the
  // hand-over has its own lock.
  opt.concurrentBatches = true;
  const int32_t depth = plan.options->folderDepth;
  opt.maxDepth = depth > 0 ? depth : -1;
  ParallelWalk::Walker walker(std::move(opt), visitor);
  visitor.SetWalker(&walker);
  SearchRunState::Scope cancelScope{run};
  run.SetCancellable([&walker] { walker.Stop(); });
  const bool completed = walker.Run();
  run.ClearCancellable();
  visitor.report(true);

  if (std::exception_ptr failure = visitor.Failure()) std::rethrow_exception(failure);
  Outcome out;
  out.refused = visitor.Refused();
  out.completed = completed && !run.stop.load();
  return out;
}

bool SearchTask::searchHierarchically(TargetContext& ctx, bool fromVolumeRoot) {
  const std::string& target = ctx.target;
  try {
    const std::string start = fromVolumeRoot ? mBackends->VolumeRootOf(target) : target;
    ctx.Optimize(false);
    ctx.wants = DefaultWants(true, false);
    mLastWhichInfoFirst = ctx.whichInfoFirst;
    mLastWhichInfoAll = ctx.whichInfoAll;
    const RecursiveWalk::Outcome out = RecursiveWalk::Run(*mPlan, ctx, mHandover, mRun, start, mSettings.threads);
    if (out.refused) return false;
    return out.completed;
  } catch (const std::exception& e) {
    mRun.ClearCancellable();
    Exceptions::LogException("Recursive search in " + target, e);
    throw;
  } catch (...) {
    mRun.ClearCancellable();
    Exceptions::LogToFile("Error [unknown]: Recursive search in " + target);
    throw;
  }
}
