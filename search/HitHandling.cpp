// Between the strategies and the sink: the fast-search hit test
// (FastSearch::HandleHit) and the one hand-over of every hit (HitHandover).
//
// Hand-over. Walker threads and the search thread produce hits in batches;
// Deliver takes one batch under the hand-over's lock, so batches reach the
// sink one at a time and each hit is counted exactly once: saved searches of
// the program's own folders are left out, a path already delivered in this
// run is left out (only when the run has several targets, the one case in
// which a walk can meet an item twice), and the hit limit cuts the batch at
// the n-th hit, which is delivered and ends the search. The sink gets the
// batch as one vector and only queues it; what it makes of the hits it makes
// before, outside the lock (PrepareFoundItems).
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <mutex>

#include "core/AppServices.h"
#include "fs/CatalogInfo.h"
#include "fs/CatalogBulkInfo.h"
#include "search/SaveableSearchInfo.h"
#include "search/SearchCriteria.h"
#include "search/FastSearch.h"
#include "search/HitHandover.h"
#include "search/SearchTask.h"
#include "platform/Ascii.h"

namespace {

constexpr size_t kFastBatch = 256;

std::string StripSlash(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// The program's own saved-search folders, looked up once per run of the
// program (tried again while the lookup fails).
struct SupportFolders {
  std::mutex mutex;
  bool found = false;
  std::string recents;
  std::string support;
};

SupportFolders& Folders() {
  static SupportFolders f;
  return f;
}

}  // namespace

HitHandover::HitHandover(std::weak_ptr<SearchSink> sink, int64_t limit) : mSink(std::move(sink)), mLimit(limit) {}

void HitHandover::Begin(bool dedup) {
  std::lock_guard<std::mutex> lock(mMutex);
  mDelivered.store(0, std::memory_order_release);
  mDedup = dedup;
  mPaths.clear();
  mExamined = 0;
}

std::shared_ptr<SearchSink> HitHandover::Sink() const {
  std::shared_ptr<SearchSink> sink = mSink.lock();
  return sink && !sink->IsClosed() ? sink : nullptr;
}

bool HitHandover::isSavedSearchFileOfSupportFolders(const SearchHit& hit) {
  const std::string& name = hit.catalogName.empty() ? hit.item.Path() : hit.catalogName;
  if (!Platform::EndsWithAsciiCaseBlind(name, ".zvn")) return false;
  SupportFolders& f = Folders();
  std::string recents, support;
  {
    std::lock_guard<std::mutex> lock(f.mutex);
    if (!f.found) {
      try {
        std::string r = SaveableSearchInfo::RecentsDir();
        std::string s = App::MyAppFolder();
        if (!r.empty() && !s.empty()) {
          f.recents = StripSlash(r);
          f.support = StripSlash(s);
          f.found = true;
        }
      } catch (...) {
        // No support folder yet: the file is delivered like any other.
      }
    }
    if (!f.found) return false;
    recents = f.recents;
    support = f.support;
  }
  std::string parent = hit.parentPath.empty() ? hit.item.Path() : hit.parentPath;
  if (hit.parentPath.empty()) {
    size_t slash = parent.rfind('/');
    parent = slash == 0 ? "/" : parent.substr(0, slash);
  }
  parent = StripSlash(parent);
  return parent == recents || parent == support;
}

void HitHandover::NoteTarget(const std::string& target, bool fast) {
  std::lock_guard<std::mutex> lock(mMutex);
  if (std::shared_ptr<SearchSink> sink = Sink()) sink->NoteTarget(target, fast);
}

void HitHandover::UpdateCount(const std::string& target, int64_t examined, bool wait) {
  std::unique_lock<std::mutex> lock(mMutex, std::defer_lock);
  if (wait) {
    lock.lock();
  } else if (!lock.try_lock()) {
    return;  // a hand-over is in progress; the next report will carry the count
  }
  if (examined < mExamined) return;
  mExamined = examined;
  if (std::shared_ptr<SearchSink> sink = Sink()) sink->UpdateCount(target, examined);
}

bool HitHandover::Deliver(const std::string& target, std::vector<SearchHit>& hits, bool fast, int32_t catalogChanges) {
  // The sink's own work on the batch runs here, outside the lock, on every
  // producing thread at once.
  if (std::shared_ptr<SearchSink> sink = Sink(); sink && !hits.empty()) sink->PrepareFoundItems(hits);
  std::lock_guard<std::mutex> lock(mMutex);
  std::shared_ptr<SearchSink> sink = Sink();
  if (!sink || (mLimit > 0 && mDelivered.load() >= mLimit)) {
    hits.clear();
    return false;
  }
  bool more = true;
  size_t out = 0;
  for (size_t i = 0; i < hits.size(); ++i) {
    SearchHit& h = hits[i];
    if (isSavedSearchFileOfSupportFolders(h)) continue;
    if (mDedup && !mPaths.insert(h.POSIXPath()).second) continue;
    if (out != i) hits[out] = std::move(h);
    ++out;
    const int64_t n = mDelivered.fetch_add(1) + 1;
    if (mLimit > 0 && n >= mLimit) {
      more = false;
      break;
    }
  }
  hits.resize(out);
  if (!hits.empty()) sink->AddFoundItems(target, std::move(hits), fast, catalogChanges);
  hits.clear();
  return more;
}

bool SearchTask::handleFoundItem(TargetContext& ctx, int32_t index, uint64_t id, uint64_t key, bool recheck,
                                 std::unordered_set<uint64_t>& idSet, MacFS::CatalogBulkInfo& batch,
                                 const MacFS::Ref& ref, const std::string& name, bool& stop,
                                 std::vector<SearchHit>& pending) {
  return FastSearch::HandleHit(*mPlan, ctx, mHandover, mRun.stop, index, id, key, recheck, idSet, batch, ref, name,
                               stop, pending, mCatalogChangeCount);
}

uint64_t FastSearch::NameKey(std::string_view path) {
  const uint64_t key = std::hash<std::string_view>{}(path);
  return key != 0 ? key : 1;
}

bool FastSearch::HandleHit(const SearchPlan& plan, TargetContext& ctx, HitHandover& handover,
                           const std::atomic<bool>& stopFlag, int32_t index, uint64_t id, uint64_t key, bool recheck,
                           std::unordered_set<uint64_t>& idSet, MacFS::CatalogBulkInfo& batch, const MacFS::Ref& ref,
                           const std::string& name, bool& stop, std::vector<SearchHit>& pending,
                           int32_t catalogChanges) {
  if (id == 0) return true;
  if (!idSet.insert(key).second) {
    // Seen on this target already (a restarted catalog search delivers its
    // earlier hits again): never delivered twice; a long run of repeats
    // means the search is going round in circles.
    if (++ctx.countSameIDs > 10) stop = true;
    return true;
  }
  ctx.countSameIDs = 0;

  SearchHit hit;
  hit.item = ref;
  const bool batchHasInfo = (batch.Wants() & MacFS::kWantsCatInfo) != 0;
  uint32_t whichInfo = 0;
  if (batchHasInfo && ctx.whichInfoFirst != 0 && index <= batch.Count()) {
    hit.catInfo = batch.CatInfo(index);
    whichInfo = ctx.whichInfoFirst & (hit.catInfo.filled | SearchCriteria::CatInfo::kNodeFlags);
  }
  std::optional<MacFS::Ref> parentRef;
  if (recheck && !FitsSearchSpec(plan, ctx, &stopFlag, ref, name, hit.catInfo, whichInfo, parentRef, true)) return true;

  if ((batch.Wants() & MacFS::kWantsNames) && index <= batch.Count() && name.empty()) {
    hit.catalogName = batch.ClassicName(index);
  } else {
    hit.catalogName = name;
  }
  if (hit.catalogName.empty()) hit.catalogName = ref.Name();
  hit.nodeID = static_cast<uint32_t>(id);
  hit.onNetwork = ctx.isNetwork;
  hit.whichInfo = whichInfo;
  hit.deviceID = ctx.device;

  const std::string& path = ref.Path();
  if (plan.IsExcludedPath(path)) return true;

  // The search met the entry a moment ago in the folder its path names: that
  // folder is its parent, as a walk's match is told, and the item keeps what
  // the hit says. Were the item to look its parent up on the disk when it is
  // made, a folder above it renamed meanwhile would take the item for
  // vanished: the search reads below a folder through the folder it holds
  // open, under the name it listed, and its queued matches are made later.
  // (What the hit lacks the item still reads, so a file gone before the
  // search could read it drops out.)
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && path.size() > 1) {
    if (std::string_view(path).substr(slash + 1) == hit.catalogName) hit.parentPath.assign(path, 0, slash + 1);
    if (!parentRef) parentRef = MacFS::Ref::FromKnown(slash == 0 ? std::string("/") : path.substr(0, slash), 0, 0);
  }
  hit.parent = std::move(parentRef);

  pending.push_back(std::move(hit));
  // The limit is seen per hit: a hit that reaches it is handed over at once
  // and ends the search, so nothing after it is tested in vain.
  if ((pending.size() >= kFastBatch || handover.WouldReachLimit(pending.size())) &&
      !handover.Deliver(ctx.target, pending, true, catalogChanges)) {
    stop = true;
    return false;
  }
  return true;
}
