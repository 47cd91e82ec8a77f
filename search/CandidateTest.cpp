// The candidate test: the compiled plan for walk entries (CandidatePlan)
// and the re-test of a fast-search hit (FastSearch::FitsSearchSpec).
#include "search/CandidateTest.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <utility>

#include "fs/FoundItemFs.h"
#include "fs/Ref.h"
#include "platform/Syscalls.h"
#include "search/ItemTest.h"
#include "search/SearchCriteria.h"
#include "search/FastSearch.h"

CandidatePlan::CandidatePlan(const SearchSpecList& specs, bool negated, uint32_t whichInfoAll,
                             const std::atomic<bool>* stop)
    : mNegated(negated), mWhichInfoAll(whichInfoAll), mStop(stop) {
  unsigned mask = 0;
  for (const SearchSpecPtr& s : specs) {
    const SearchSpec::Needs n = s->WhatItNeeds();
    mSteps.push_back({s.get(), n.nameOnly});
    mask |= n.statxMask;
    if (n.finderInfo || n.label || n.rsrcSize) mNeedFinder = true;
    if (n.content) mReadsContent = true;
  }
  if (mask) mStatxMask = mask | MacFS::StatxMaskFor(whichInfoAll) | STATX_TYPE | STATX_MODE;
}

bool CandidatePlan::Test(ParallelWalk::Entry& e, Part part) const {
  // Filled on the first criterion that needs more than the name.
  bool prepared = false;
  MacFS::FSCatalogInfo info;
  ItemView view;
  for (const Step& step : mSteps) {
    // The criteria are a conjunction: which part tests a criterion changes
    // what is read, never the answer.
    if ((part == Part::Names && !step.nameOnly) || (part == Part::Rest && step.nameOnly)) continue;
    bool matched;
    if (step.nameOnly) {
      matched = step.spec->NameTest(e.name, e.nameLen);
    } else {
      if (!prepared) {
        prepared = true;
        view.name = e.Name();
        view.parentPath = e.parent->path;
        view.isDirectory = e.dtype == DT_DIR;
        view.isSymlink = e.dtype == DT_LNK;
        view.isRegular = e.dtype == DT_REG;
        if (mStatxMask) {
          const struct statx* st = e.Stat(mStatxMask);
          if (!st) return false;  // vanished or unreadable: no hit, negated or not
          MacFS::FillFromStatx(*st, mWhichInfoAll, false, info);
          view.isDirectory = S_ISDIR(st->stx_mode);
          view.isSymlink = S_ISLNK(st->stx_mode);
          view.isRegular = S_ISREG(st->stx_mode);
          view.openDev = makedev(st->stx_dev_major, st->stx_dev_minor);
          view.openIno = st->stx_ino;
        } else {
          info.nodeFlags = view.isDirectory ? MacFS::kFSNodeIsDirectoryMask : 0;
        }
        if (mNeedFinder) {
          ParallelWalk::WaitScope waiting;  // extended attributes: another read of the disk
          MacFS::FillFinderInfo(e.parentFd, e.name, view.isSymlink, mWhichInfoAll, info);
        }
        view.cat = &info;
        view.dirfd = e.parentFd;
        view.openName = e.name;
      }
      matched = step.spec->Matches(view, nullptr, mStop);
    }
    if (matched == mNegated) return false;
  }
  return true;
}

FastSearch::HeldTarget::HeldTarget(std::string target) : path(std::move(target)) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  fd.reset(Platform::OpenFolderPath(path));
}

bool FastSearch::HeldTarget::Below(const std::string& itemPath, std::string& rel) const {
  if (!fd.ok() || path.empty()) return false;
  const size_t skip = path == "/" ? 1 : path.size() + 1;
  if (itemPath.size() <= skip || itemPath.compare(0, path.size(), path) != 0 || itemPath[skip - 1] != '/') return false;
  rel.assign(itemPath, skip);
  return true;
}

namespace {

// Where a fast-search hit is read when it is tested again on the search
// thread. The search lists a folder and tests its hits a little later, by
// their listed paths, and by then anyone who may write in a folder on the
// way may have renamed it, moved it, or put another folder or a link to
// one in its place. So the hit is read only below the target's folder, held
// since its search began, through real folders of its mount (no link
// followed, no mount crossed), and only where the item the listing read is:
// its identity is compared where the listing read one. Where the listed
// path leads nowhere or to another item, the hit is found again by its
// identity (below its folder's new name, as a found item is), below the
// target too, and read there through its folder, held from then on. Where
// it cannot be found, nothing is read: another item's facts or content never
// decide the hit, and no folder outside the target is ever opened.
class HitFolder {
 public:
  HitFolder(FastSearch::HeldTarget* held, const MacFS::Ref& ref) : mHeld(held), mRef(ref) {}
  HitFolder(const HitFolder&) = delete;
  HitFolder& operator=(const HitFolder&) = delete;

  // The hit's catalog information, read where it is now.
  std::optional<MacFS::FSCatalogInfo> Info(uint32_t whichInfo) {
    if (!locate()) return std::nullopt;
    struct statx st {};
    const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC;
    const unsigned mask = MacFS::StatxMaskFor(whichInfo) | STATX_MNT_ID | STATX_MODE | STATX_INO;
    const int folder = mAt.folder.get();
    if (::statx(folder, mAt.name.c_str(), flags, mask, &st) != 0 || st.stx_ino != mAt.ino ||
        makedev(st.stx_dev_major, st.stx_dev_minor) != mAt.dev)
      return std::nullopt;
    MacFS::FSCatalogInfo info;
    const bool root = Platform::IsMountRoot(st);
    MacFS::FillFromStatx(st, whichInfo, root, info);
    if ((whichInfo & MacFS::kFSCatInfoParentDirID) && !root) {
      struct statx ps {};
      if (::statx(folder, "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_INO, &ps) == 0) {
        info.parentDirID = Platform::IsMountRoot(ps) ? 2u : uint32_t(ps.stx_ino);
        info.parentInode = ps.stx_ino;
      }
    }
    if (whichInfo & (MacFS::kFSCatInfoFinderInfo | MacFS::kFSCatInfoFinderXInfo | MacFS::kFSCatInfoRsrcSizes))
      MacFS::FillFinderInfo(folder, mAt.name.c_str(), S_ISLNK(st.stx_mode), whichInfo, info);
    return info;
  }

  // The entry the content test opens: through its held folder, by its
  // name there, only the item found there; none when it was not found.
  void Open(ItemView& view) {
    if (!locate()) {
      view.openName = nullptr;
      return;
    }
    view.dirfd = mAt.folder.get();
    view.openName = mAt.name.c_str();
    view.openDev = mAt.dev;
    view.openIno = mAt.ino;
  }

 private:
  // Finds the hit below the target once. Only an identity the listing read
  // from a statx is compared where the hit was listed (a reference without
  // its device holds at most the listing's number, which an overlay gives
  // otherwise than its files have).
  bool locate() {
    if (!mTried) {
      mTried = true;
      std::string rel;
      mFound = mHeld && mHeld->Below(mRef.Path(), rel) &&
               FoundItemFs::FindBeneath(mHeld->fd.get(), rel, mRef.Inode() != 0 ? mRef.Device() : 0, mRef.Inode(),
                                        &mHeld->moves, mAt);
    }
    return mFound;
  }

  FastSearch::HeldTarget* mHeld;
  const MacFS::Ref& mRef;
  FoundItemFs::Beneath mAt;
  bool mTried = false;
  bool mFound = false;
};

}  // namespace

bool FastSearch::FitsSearchSpec(const SearchPlan& plan, const TargetContext& ctx, const std::atomic<bool>* stopFlag,
                                const MacFS::Ref& entryRef, const std::string& name, MacFS::FSCatalogInfo& info,
                                uint32_t& whichInfo, std::optional<MacFS::Ref>& parentRef, bool wantParentRef) {
  const std::string& path = entryRef.Path();
  const size_t slash = path.rfind('/');
  const std::string parentPath = slash == 0 ? std::string("/") : path.substr(0, slash == std::string::npos ? 0 : slash);
  const std::string entryName = name.empty() ? path.substr(slash == std::string::npos ? 0 : slash + 1) : name;
  HitFolder where(ctx.held.get(), entryRef);

  ItemView view;
  view.name = entryName;
  view.fromFastSearch = true;
  view.openName = nullptr;
  bool viewReady = false;
  for (const SearchSpecPtr& spec : ctx.specs) {
    const uint32_t need = SearchCriteria::WhichInfo(*spec);
    const SearchSpec::Needs n = spec->WhatItNeeds();
    if ((need != 0 && (whichInfo & need) != need) ||
        (n.statxMask && !(whichInfo & SearchCriteria::CatInfo::kNodeFlags))) {
      // Read everything the criteria need, once.
      whichInfo = ctx.whichInfoAll;
      if (wantParentRef && !parentRef) parentRef = MacFS::Ref::FromKnown(parentPath, 0, 0);
      std::optional<MacFS::FSCatalogInfo> fresh = where.Info(whichInfo | SearchCriteria::CatInfo::kNodeFlags);
      if (!fresh) return false;
      info = *fresh;
      viewReady = false;
    }
    if (ctx.needsParentPath && wantParentRef && !parentRef) parentRef = MacFS::Ref::FromKnown(parentPath, 0, 0);
    if (!viewReady) {
      view.parentPath = parentPath;  // on Linux the hit's path always gives its folder
      view.cat = &info;
      view.isDirectory = info.IsDirectory();
      view.isSymlink = info.IsSymlink();
      view.isRegular = (info.permissions.fileMode & S_IFMT) == S_IFREG || info.permissions.fileMode == 0;
      viewReady = true;
    }
    if (n.content) where.Open(view);
    const bool matched = spec->Matches(view, nullptr, stopFlag);
    if (matched == plan.negated) return false;
  }
  return true;
}
