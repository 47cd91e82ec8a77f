#include "fs/FoundItemFs.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "fs/Ref.h"
#include "platform/PathParts.h"
#include "platform/Syscalls.h"
#include "platform/UniqueFd.h"

namespace FoundItemFs {
namespace {

std::atomic<ReadHook> gReadHook{nullptr};

}  // namespace

void SetReadHookForTesting(ReadHook hook) { gReadHook.store(hook, std::memory_order_release); }

bool Gone(int err) { return err == ENOENT || err == ENOTDIR; }

namespace {

// statx of `path`; a path too long for the kernel is read in its folder,
// opened one component at a time (`folder` keeps that descriptor).
int statxLong(const std::string& path, int flags, unsigned mask, struct statx& st, Platform::UniqueFd& folder) {
  if (::statx(AT_FDCWD, path.c_str(), flags, mask, &st) == 0) return 0;
  if (errno != ENAMETOOLONG) return -1;
  folder.reset(Platform::OpenFolderPath(Platform::ParentOf(path)));
  if (folder.get() < 0) return -1;
  return ::statx(folder.get(), Platform::NameOf(path).c_str(), flags, mask, &st);
}

// The facts of one statx (`isRoot`: the object is a mount root).
Facts factsOf(const struct statx& st, bool isRoot) {
  Facts f;
  f.dev = makedev(st.stx_dev_major, st.stx_dev_minor);
  f.ino = st.stx_ino;
  f.isDir = S_ISDIR(st.stx_mode);
  f.isSymlink = S_ISLNK(st.stx_mode);
  f.isRoot = isRoot;
  f.nodeID = f.isRoot ? 2u : uint32_t(st.stx_ino);
  f.nodeFlags = f.isDir ? MacFS::kFSNodeIsDirectoryMask : 0;
  if (st.stx_mask & STATX_BTIME) f.createDate = MacFS::UTCDateTime::FromUnix(st.stx_btime.tv_sec, st.stx_btime.tv_nsec);
  f.modDate = MacFS::UTCDateTime::FromUnix(st.stx_mtime.tv_sec, st.stx_mtime.tv_nsec);
  f.dataSize = f.isDir ? 0 : st.stx_size;
  return f;
}

}  // namespace

std::optional<Facts> Read(const std::string& path, bool followLink, int* err) {
  if (path.empty() || path[0] != '/') {
    if (err) *err = ENOENT;
    return std::nullopt;
  }
  if (ReadHook hook = gReadHook.load(std::memory_order_acquire)) hook(path);
  struct statx st {};
  unsigned mask = STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_BTIME | STATX_MTIME;
  const int flags = (followLink ? 0 : AT_SYMLINK_NOFOLLOW) | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC;
  Platform::UniqueFd folder;
  if (statxLong(path, flags, mask, st, folder) != 0) {
    if (err) *err = errno;
    return std::nullopt;
  }
  bool isRoot = false;
  if (path == "/") {
    isRoot = true;
  } else if (Platform::MountRootKnown(st)) {
    isRoot = Platform::IsMountRoot(st);
  } else {
    // Older kernels: a mount root is where the device changes.
    struct statx pst {};
    const int pflags = AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC;
    std::string parent = Platform::ParentOf(path);
    if ((folder.get() >= 0 ? ::statx(folder.get(), "", pflags | AT_EMPTY_PATH, STATX_INO, &pst)
                           : ::statx(AT_FDCWD, parent.c_str(), pflags, STATX_INO, &pst)) == 0)
      isRoot = pst.stx_dev_major != st.stx_dev_major || pst.stx_dev_minor != st.stx_dev_minor;
  }
  return factsOf(st, isRoot);
}

std::optional<Facts> ReadHolder(const std::string& folder, const std::string& name, uint64_t dev, uint64_t ino,
                                uint32_t listedID, bool nameFollowsLink) {
  if (folder.empty() || folder[0] != '/' || name.empty() || name == "." || name == ".." ||
      name.find('/') != std::string::npos || (ino == 0 && listedID == 0))
    return std::nullopt;
  if (ReadHook hook = gReadHook.load(std::memory_order_acquire)) hook(folder);
  // The folder as its path leads to it now (a link to a folder is that
  // folder, as for every folder above found items), held open: what is
  // looked at in it and what it is are one object.
  Platform::UniqueFd held;
  held.reset(::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!held.ok() && errno == ENAMETOOLONG) held.reset(Platform::OpenFolderPath(folder));
  if (held.get() < 0) return std::nullopt;
  const int flags = AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC;
  struct statx below {};
  if (::statx(held.get(), name.c_str(), flags | (nameFollowsLink ? 0 : AT_SYMLINK_NOFOLLOW), STATX_TYPE | STATX_INO,
              &below) != 0)
    return std::nullopt;
  const bool same = ino != 0
                        ? below.stx_ino == ino && (dev == 0 || makedev(below.stx_dev_major, below.stx_dev_minor) == dev)
                        : uint32_t(below.stx_ino) == listedID;
  if (!same) return std::nullopt;
  struct statx st {};
  const unsigned mask = STATX_TYPE | STATX_MODE | STATX_INO | STATX_SIZE | STATX_BTIME | STATX_MTIME;
  if (::statx(held.get(), "", flags | AT_EMPTY_PATH, mask, &st) != 0 || !S_ISDIR(st.stx_mode)) return std::nullopt;
  bool isRoot = false;
  if (folder == "/") {
    isRoot = true;
  } else if (Platform::MountRootKnown(st)) {
    isRoot = Platform::IsMountRoot(st);
  } else {
    struct statx pst {};
    if (::statx(held.get(), "..", flags, STATX_INO, &pst) == 0)
      isRoot = pst.stx_dev_major != st.stx_dev_major || pst.stx_dev_minor != st.stx_dev_minor;
  }
  return factsOf(st, isRoot);
}

namespace {

// What an item is known by: its identity, or without one the number its
// folder's listing gave (the low 32 bits; not an identity: an overlay lists
// other numbers than its files have), good only to find the item again
// where its path leads nowhere.
struct Identity {
  uint64_t dev = 0;
  uint64_t ino = 0;
  uint32_t listed = 0;
  bool Is(const std::optional<Facts>& f) const {
    if (!f) return false;
    if (ino != 0) return f->ino == ino && (dev == 0 || f->dev == dev);
    return listed != 0 && uint32_t(f->ino) == listed;
  }
  bool Listed(uint64_t dIno) const { return ino != 0 ? dIno == ino : listed != 0 && uint32_t(dIno) == listed; }
};

// The last folder found renamed (its old path and its new one, each ending
// in "/"): the other items below it are found again at one read each. And
// the last folder found gone without a trace, with the modification time of
// the folder that held it: while that folder is unchanged, the items below
// the gone one are not looked for again.
struct FolderMoves {
  std::mutex mutex;
  std::string from, to;
  std::string gone;
  int64_t goneAboveTime = 0;
};

FolderMoves& Moves() {
  static FolderMoves m;
  return m;
}

int64_t folderTime(const std::string& path, bool& ok) {
  struct statx st {};
  ok = ::statx(AT_FDCWD, path.c_str(), AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, STATX_MTIME | STATX_TYPE, &st) == 0 &&
       S_ISDIR(st.stx_mode);
  return int64_t(st.stx_mtime.tv_sec) * 1000000000 + st.stx_mtime.tv_nsec;
}

// The item is not in its folder, and its folder is gone: a folder above it
// may have been renamed. From the nearest folder above that still exists,
// each folder it holds is tried in place of the one that went, the rest of
// the path kept; the item is where that leads to its identity.
Resolved throughRenamedFolder(const std::string& path, const Identity& id, bool followLink) {
  Resolved r;
  FolderMoves& moves = Moves();
  {
    std::string candidate;
    {
      std::lock_guard<std::mutex> g(moves.mutex);
      if (!moves.from.empty() && path.compare(0, moves.from.size(), moves.from) == 0)
        candidate = moves.to + path.substr(moves.from.size());
    }
    if (!candidate.empty()) {
      auto f = Read(candidate, followLink);
      if (id.Is(f)) {
        r.path = std::move(candidate);
        r.facts = *f;
        return r;
      }
    }
  }
  std::string gone = Platform::ParentOf(path);
  std::string above = Platform::ParentOf(gone);
  bool aboveExists = false;
  int64_t aboveTime = folderTime(above, aboveExists);
  while (!aboveExists && above != "/" && above.size() > 1) {
    gone = above;
    above = Platform::ParentOf(above);
    aboveTime = folderTime(above, aboveExists);
  }
  if (!aboveExists || gone == above) return r;
  {
    std::lock_guard<std::mutex> g(moves.mutex);
    if (moves.gone == gone && moves.goneAboveTime == aboveTime) return r;
  }
  const std::string goneName = Platform::NameOf(gone);
  const std::string rest = path.substr(gone.size());  // from the "/" after the gone folder
  const std::string base = above == "/" ? std::string() : above;
  DIR* d = ::opendir(above.c_str());
  if (!d) return r;
  while (struct dirent* e = ::readdir(d)) {
    if (e->d_type != DT_DIR && e->d_type != DT_UNKNOWN) continue;
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0 || goneName == e->d_name) continue;
    std::string folder = base + "/" + e->d_name;
    auto f = Read(folder + rest, followLink);
    if (id.Is(f)) {
      r.path = folder + rest;
      r.facts = *f;
      std::lock_guard<std::mutex> g(moves.mutex);
      moves.from = gone + "/";
      moves.to = folder + "/";
      break;
    }
  }
  ::closedir(d);
  if (r.path.empty()) {
    std::lock_guard<std::mutex> g(moves.mutex);
    moves.gone = gone;
    moves.goneAboveTime = aboveTime;
  }
  return r;
}

}  // namespace

Resolved Resolve(const std::string& path, uint64_t dev, uint64_t ino, bool followLink, uint32_t listedID) {
  Resolved r;
  int err = 0;
  auto f = Read(path, followLink, &err);
  if (f && f->ino == ino && (dev == 0 || f->dev == dev)) {
    r.path = path;
    r.facts = *f;
    return r;
  }
  if (!f && !Gone(err)) {
    r.unreadable = true;
    return r;
  }
  // Not (or no longer) at its path: a rename inside its folder keeps the
  // inode; look for it there, once. Without an identity, only where the
  // path leads nowhere, by the number its listing gave.
  const Identity id{dev, ino, ino == 0 ? listedID : 0};
  if (path.empty() || path[0] != '/' || (ino == 0 && (f || id.listed == 0))) return r;
  std::string dir = Platform::ParentOf(path);
  DIR* d = ::opendir(dir.c_str());
  if (!d && errno == ENAMETOOLONG) {
    const Platform::UniqueFd folder(Platform::OpenFolderPath(dir));
    const int fd = folder.get() < 0 ? -1 : ::openat(folder.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0 && !(d = ::fdopendir(fd))) ::close(fd);
  }
  if (!d) return Gone(errno) ? throughRenamedFolder(path, id, followLink) : r;
  while (struct dirent* e = ::readdir(d)) {
    if (!id.Listed(e->d_ino)) continue;
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    std::string candidate = dir == "/" ? "/" + std::string(e->d_name) : dir + "/" + e->d_name;
    auto cf = Read(candidate, followLink);
    if (id.Is(cf)) {
      r.path = std::move(candidate);
      r.facts = *cf;
      break;
    }
  }
  ::closedir(d);
  return r;
}

namespace {

// The entry `name` of the held folder `dirfd`, a final link not followed.
bool statBeneath(int dirfd, const char* name, struct statx& st) {
  return ::statx(dirfd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_DONT_SYNC, STATX_TYPE | STATX_INO,
                 &st) == 0;
}

// The folder `rel` below `held` (empty: `held` itself), never through a link.
int openBeneath(int held, const std::string& rel) {
  return rel.empty() ? ::openat(held, ".", O_PATH | O_DIRECTORY | O_CLOEXEC) : Platform::OpenFolderBeneath(held, rel);
}

// A folder on the way is gone, or is no folder of this mount any more.
bool changedOnTheWay(int err) { return Gone(err) || err == ELOOP || err == EXDEV; }

std::string joinRel(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// Whether `name` in the folder `folder` (held) is the item: then it is
// `found`, and holds the folder. Another item there leaves errno 0.
bool takeIf(Platform::UniqueFd& folder, const std::string& name, const Identity& id, Beneath& found) {
  struct statx st {};
  if (!statBeneath(folder.get(), name.c_str(), st)) return false;
  const uint64_t dev = makedev(st.stx_dev_major, st.stx_dev_minor);
  if (id.ino != 0 && !(st.stx_ino == id.ino && (id.dev == 0 || dev == id.dev))) {
    errno = 0;
    return false;
  }
  found.folder.reset(folder.release());
  found.name = name;
  found.dev = dev;
  found.ino = st.stx_ino;
  return true;
}

// Calls `each(name, d_type, d_ino)` for the entries of the held folder
// `dirfd` but "." and "..", until it answers true.
template <class Each>
void eachEntry(int dirfd, Each each) {
  const int fd = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  DIR* d = ::fdopendir(fd);
  if (!d) {
    ::close(fd);
    return;
  }
  while (struct dirent* e = ::readdir(d)) {
    if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0) continue;
    if (each(e->d_name, e->d_type, uint64_t(e->d_ino))) break;
  }
  ::closedir(d);
}

// The item's folder `folderRel` is gone from below `held`: a folder above it
// may have been renamed. From the nearest folder above that still stands,
// each folder it holds is tried in place of the one that went, the rest of
// the way kept; all below `held`.
bool throughRenamedFolderBeneath(int held, const std::string& folderRel, const std::string& name, const Identity& id,
                                 BeneathMoves* moves, Beneath& found) {
  const std::string way = folderRel + "/";
  if (moves && !moves->from.empty() && way.compare(0, moves->from.size(), moves->from) == 0) {
    std::string moved = moves->to + way.substr(moves->from.size());
    moved.pop_back();  // the "/"
    Platform::UniqueFd folder(openBeneath(held, moved));
    if (folder.ok() && takeIf(folder, name, id, found)) return true;
  }
  std::string gone = folderRel;
  std::string above = Platform::ParentOf("/" + gone).substr(1);
  Platform::UniqueFd aboveFd(openBeneath(held, above));
  while (!aboveFd.ok() && changedOnTheWay(errno) && !above.empty()) {
    gone = above;
    above = Platform::ParentOf("/" + gone).substr(1);
    aboveFd.reset(openBeneath(held, above));
  }
  if (!aboveFd.ok()) return false;
  struct statx ast {};
  const int64_t aboveTime = ::statx(aboveFd.get(), "", AT_EMPTY_PATH | AT_STATX_DONT_SYNC, STATX_MTIME, &ast) == 0
                                ? int64_t(ast.stx_mtime.tv_sec) * 1000000000 + ast.stx_mtime.tv_nsec
                                : 0;
  if (moves && moves->gone == gone && moves->goneAboveTime == aboveTime) return false;
  const std::string goneName = gone.substr(above.empty() ? 0 : above.size() + 1);
  const std::string rest = folderRel.substr(gone.size());  // from the "/" after the gone folder
  bool hit = false;
  eachEntry(aboveFd.get(), [&](const char* entry, unsigned char type, uint64_t) {
    if ((type != DT_DIR && type != DT_UNKNOWN) || goneName == entry) return false;
    Platform::UniqueFd folder(Platform::OpenFolderBeneath(aboveFd.get(), entry + rest));
    if (!folder.ok() || !takeIf(folder, name, id, found)) return false;
    if (moves) {
      moves->from = gone + "/";
      moves->to = joinRel(above, entry) + "/";
    }
    hit = true;
    return true;
  });
  if (!hit && moves) {
    moves->gone = gone;
    moves->goneAboveTime = aboveTime;
  }
  return hit;
}

}  // namespace

bool FindBeneath(int held, const std::string& rel, uint64_t dev, uint64_t ino, BeneathMoves* moves, Beneath& found) {
  const size_t slash = rel.rfind('/');
  const std::string folderRel = slash == std::string::npos ? std::string() : rel.substr(0, slash);
  const std::string name = slash == std::string::npos ? rel : rel.substr(slash + 1);
  if (held < 0 || rel.empty() || rel[0] == '/' || name.empty() || name == "." || name == "..") return false;
  // Where the listing left it: compared only with an identity.
  const Identity there{dev, dev != 0 ? ino : 0, 0};
  const Identity id{dev, ino, 0};
  Platform::UniqueFd folder(openBeneath(held, folderRel));
  if (!folder.ok()) {
    return changedOnTheWay(errno) && ino != 0 && throughRenamedFolderBeneath(held, folderRel, name, id, moves, found);
  }
  if (takeIf(folder, name, there, found)) return true;
  if (ino == 0 || (errno != 0 && !Gone(errno))) return false;  // nothing to look for, or there but unreadable
  // A rename inside its folder keeps the inode: look for it there, once.
  bool hit = false;
  eachEntry(folder.get(), [&](const char* entry, unsigned char, uint64_t dIno) {
    if (dIno == ino) hit = takeIf(folder, entry, id, found);
    return hit;
  });
  return hit;
}

void ReadFinder(const std::string& path, bool isSymlink, uint16_t& finderFlags, uint64_t& rsrcSize) {
  if (ReadHook hook = gReadHook.load(std::memory_order_acquire)) hook(path);
  MacFS::FSCatalogInfo ci;
  MacFS::FillFinderInfo(AT_FDCWD, path.c_str(), isSymlink, MacFS::kFSCatInfoFinderInfo | MacFS::kFSCatInfoRsrcSizes,
                        ci);
  finderFlags = ci.finderInfo.fdFlags;
  rsrcSize = ci.rsrcLogicalSize;
}

std::vector<std::string> HiddenList(const std::string& folder) {
  // With the calling thread's right to read, as the search read the folder:
  // in the root copy what root's list hides stays hidden.
  return MacFS::HiddenList::LoadPath(folder).names();
}

}  // namespace FoundItemFs
