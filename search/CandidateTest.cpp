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
#include "platform/PathParts.h"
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

namespace {

// The folder a fast-search hit's content is read through, opened once per
// hit. The search lists a folder under the name it had then and tests its
// hits a little later, by path: a folder above renamed meanwhile leaves the
// path leading nowhere, though the file is still there; and the path may
// lead to another item by then (the folder renamed aside and another made
// in its place, swapped with a sibling, the file renamed and another given
// its name). So what the path leads to is compared with the identity the
// listing read, where it read one; where the path leads nowhere or to
// another item, the hit is found again by its identity (below the folder's
// new name, as a found item is) and read there, through its folder held
// open from then on. Where it cannot be found, nothing is read: another
// item's content never decides the hit.
class HitFolder {
 public:
  HitFolder(const MacFS::Ref& ref, const std::string& parentPath, std::string name)
      : mRef(ref), mParentPath(parentPath), mName(std::move(name)) {}
  ~HitFolder() {
    if (mFd >= 0) ::close(mFd);
  }
  HitFolder(const HitFolder&) = delete;
  HitFolder& operator=(const HitFolder&) = delete;

  // The hit's catalog information, read where it is now.
  std::optional<MacFS::FSCatalogInfo> Info(uint32_t whichInfo) {
    if (mMoved) return mMoved->CatalogInfo(whichInfo);
    std::optional<MacFS::FSCatalogInfo> info = mRef.CatalogInfo(whichInfo);
    if (info && !sameItem(info->deviceID, info->inode)) info.reset();
    if (!info && refind()) info = mMoved->CatalogInfo(whichInfo);
    return info;
  }

  // The entry to open for the content test: its folder's descriptor and its
  // name; the listed path itself when the folder cannot be opened for
  // another reason than a rename (the test then fails there as before); no
  // name at all when another item stands where the hit was listed and the
  // hit cannot be found.
  void Open(ItemView& view) {
    if (!mTried) {
      mTried = true;
      if (!mMoved) {
        mFd = openFolder(mParentPath);
        if (mFd >= 0 && !listedEntryIsTheHit()) {
          ::close(mFd);
          mFd = -1;
          mElsewhere = true;
        }
      }
      if (mFd < 0 && (mMoved || ((mElsewhere || FoundItemFs::Gone(errno)) && refind()))) mFd = openFolder(mMovedParent);
    }
    if (mFd >= 0) {
      view.dirfd = mFd;
      view.openName = mMoved ? mMovedName.c_str() : mName.c_str();
      const MacFS::Ref& ref = mMoved ? *mMoved : mRef;
      if (ref.Device() != 0) {
        view.openDev = ref.Device();
        view.openIno = ref.Inode();
      }
    } else if (mElsewhere) {
      view.openName = nullptr;
    }
  }

 private:
  static int openFolder(const std::string& path) { return ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC); }

  // Whether an item read at the listed path is the hit. Only an identity
  // the listing read from a statx is compared (a reference without its
  // device holds at most the listing's number, which an overlay gives
  // otherwise than its files have).
  bool sameItem(uint64_t dev, uint64_t ino) const {
    return mRef.Device() == 0 || mRef.Inode() == 0 || (dev == mRef.Device() && ino == mRef.Inode());
  }

  // The entry of the listed name in the folder now open: is it the hit?
  // (One statx, for a hit with a content criterion only.) An entry that
  // cannot be read for another reason than its absence is left to the test.
  bool listedEntryIsTheHit() const {
    if (mRef.Device() == 0 || mRef.Inode() == 0) return true;
    struct statx st {};
    if (::statx(mFd, mName.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, STATX_INO, &st) != 0)
      return !FoundItemFs::Gone(errno);
    return sameItem(makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino);
  }

  // Only an entry whose identity the search read can be found again.
  bool refind() {
    if (mRefound || mRef.Inode() == 0) return mMoved.has_value();
    mRefound = true;
    FoundItemFs::Resolved r = FoundItemFs::Resolve(mRef.Path(), mRef.Device(), mRef.Inode());
    if (r.path.empty() || r.path == mRef.Path()) return false;
    mMovedParent = Platform::ParentOf(r.path);
    mMovedName = Platform::NameOf(r.path);
    mMoved = MacFS::Ref::FromKnown(std::move(r.path), r.facts.dev, r.facts.ino);
    return true;
  }

  const MacFS::Ref& mRef;
  const std::string& mParentPath;
  const std::string mName;           // as listed
  std::optional<MacFS::Ref> mMoved;  // where the hit is, when not at its listed path
  std::string mMovedParent, mMovedName;
  bool mRefound = false;
  bool mTried = false;
  bool mElsewhere = false;  // another item stands at the listed path
  int mFd = -1;
};

}  // namespace

bool FastSearch::FitsSearchSpec(const SearchPlan& plan, const TargetContext& ctx, const std::atomic<bool>* stopFlag,
                                const MacFS::Ref& entryRef, const std::string& name, MacFS::FSCatalogInfo& info,
                                uint32_t& whichInfo, std::optional<MacFS::Ref>& parentRef, bool wantParentRef) {
  const std::string& path = entryRef.Path();
  const size_t slash = path.rfind('/');
  const std::string parentPath = slash == 0 ? std::string("/") : path.substr(0, slash == std::string::npos ? 0 : slash);
  const std::string entryName = name.empty() ? path.substr(slash == std::string::npos ? 0 : slash + 1) : name;
  HitFolder where(entryRef, parentPath, path.substr(slash == std::string::npos ? 0 : slash + 1));

  ItemView view;
  view.name = entryName;
  view.fromFastSearch = true;
  view.dirfd = AT_FDCWD;
  view.openName = path.c_str();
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
