#include "results/FolderSizeWalk.h"

#include <fcntl.h>
#include <linux/stat.h>
#include <sys/stat.h>

#include <cerrno>

#include "fs/ParallelWalk.h"
#include "platform/Syscalls.h"

namespace FolderSizeWalk {
namespace {

// The walk runs on the collector's own thread (one reader per device, so
// background sizing never competes with itself on one disk): the engine's
// single-thread mode, which reads on the calling thread.
class SizeVisitor : public ParallelWalk::Visitor {
 public:
  SizeVisitor(std::string root, uint64_t rootMount, bool haveMountId, const std::atomic<bool>* stop)
      : mRoot(std::move(root)), mRootMount(rootMount), mHaveMountId(haveMountId), mStop(stop) {}

  ParallelWalk::FolderAction OnFolder(const ParallelWalk::FolderInfo& f) override {
    if (stopRequested()) return ParallelWalk::FolderAction::Stop;
    if (f.isRoot) {
      mRootOpened = true;
      return ParallelWalk::FolderAction::Enter;
    }
    // Another mount below the folder (a bind mount of an ancestor would make
    // the walk go round for ever): not ours to measure.
    return f.isMountPoint ? ParallelWalk::FolderAction::Skip : ParallelWalk::FolderAction::Enter;
  }

  ParallelWalk::Verdict OnEntry(ParallelWalk::Entry& e) override {
    ParallelWalk::Verdict v;
    if (stopRequested()) {
      v.stop = true;
      return v;
    }
    const struct statx* st = e.Stat(STATX_BLOCKS | STATX_MNT_ID);
    if (!st) {
      if (e.StatErrno() != ENOENT) ++mErrors;  // a vanished entry is no error
      v.descend = false;
      return v;
    }
    if (e.IsDir() && mHaveMountId && (st->stx_mask & STATX_MNT_ID) && st->stx_mnt_id != mRootMount) {
      // A mount point seen from its parent: statx answers for the mounted
      // root, which belongs to another mount. Neither counted nor entered.
      v.descend = false;
      return v;
    }
    if (st->stx_mask & STATX_BLOCKS) mTotal += int64_t(st->stx_blocks) * 512;
    v.descend = true;
    return v;
  }

  void OnError(std::string_view path, int) override {
    if (path == mRoot) mRootFailed = true;
    ++mErrors;
  }

  bool stopRequested() const { return mStop && mStop->load(std::memory_order_relaxed); }

  int64_t mTotal = 0;
  uint64_t mErrors = 0;
  bool mRootOpened = false;
  bool mRootFailed = false;

 private:
  const std::string mRoot;
  const uint64_t mRootMount;
  const bool mHaveMountId;
  const std::atomic<bool>* mStop;
};

// The walk's paths have no trailing "/" (except "/" itself).
std::string Normalised(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

}  // namespace

Outcome Measure(const std::string& folder, const std::atomic<bool>* stop) {
  Outcome out;
  const std::string root = Normalised(folder);
  if (root.empty() || root[0] != '/') return out;

  // The folder itself, not a link to one: a link has no size of its own to
  // collect, and following it could leave the folder's mount.
  struct statx st;
  if (Platform::Statx(AT_FDCWD, root.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE | STATX_MNT_ID, &st) !=
          0 ||
      !S_ISDIR(st.stx_mode)) {
    return out;
  }
  const bool haveMountId = (st.stx_mask & STATX_MNT_ID) != 0;

  SizeVisitor visitor(root, haveMountId ? st.stx_mnt_id : 0, haveMountId, stop);
  ParallelWalk::Options opt;
  opt.roots.push_back(root);
  opt.threads = 1;
  opt.statMask = STATX_BLOCKS | STATX_MNT_ID;
  ParallelWalk::Walker walker(std::move(opt), visitor);
  const bool finished = walker.Run();

  out.measured = visitor.mRootOpened && !visitor.mRootFailed;
  out.stopped = !finished || visitor.stopRequested();
  out.total = visitor.mTotal;
  out.errors = visitor.mErrors;
  return out;
}

}  // namespace FolderSizeWalk
