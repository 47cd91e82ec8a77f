#include "platform/Trash.h"

#include "platform/PathParts.h"

#include "platform/PercentEncoding.h"
#include "platform/Privileges.h"
#include "platform/Syscalls.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace Trash {
namespace {

std::mutex gSeamMutex;
std::function<std::string(const std::string&)> gMountTopSeam;

using Platform::NameOf;
using Platform::ParentOf;

std::string stripTrailingSlashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// A descriptor closed when it goes out of scope.
class Fd {
 public:
  explicit Fd(int fd) : mFd(fd) {}
  ~Fd() { reset(-1); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  bool ok() const { return mFd >= 0; }
  int get() const { return mFd; }
  void reset(int fd) {
    if (mFd >= 0) ::close(mFd);
    mFd = fd;
  }
  int release() {
    const int fd = mFd;
    mFd = -1;
    return fd;
  }

 private:
  int mFd;
};

// The item's folder, opened one component at a time (a path longer than
// PATH_MAX is reached too), and in `item` the item's path with that
// folder's part resolved (the last component is kept as it is, so a link is
// the link). -1 on failure, errno set.
int openItemFolder(const std::string& path, std::string& item) {
  std::string p = stripTrailingSlashes(path);
  if (p.empty()) {
    errno = ENOENT;
    return -1;
  }
  if (p == "/") {
    item = p;
    return ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  }
  const std::string name = NameOf(p);
  if (name == "." || name == "..") {
    errno = EINVAL;
    return -1;
  }
  std::string folder;
  const int fd = Platform::OpenFolderPath(ParentOf(p), &folder);
  if (fd < 0) return -1;
  item = folder == "/" ? "/" + name : folder + "/" + name;
  return fd;
}

struct MountId {
  bool ok = false;
  uint64_t id = 0;
  bool isMntId = false;  // false: `id` is a device number (kernels before 5.8)
};

// The mount of `p` below `dirfd` (of `dirfd` itself with an empty `p`),
// links followed.
MountId mountIdAt(int dirfd, const char* p) {
  MountId m;
  struct statx sx;
  const int flags = AT_NO_AUTOMOUNT | (*p ? 0 : AT_EMPTY_PATH);
  if (::statx(dirfd, p, flags, STATX_BASIC_STATS | STATX_MNT_ID, &sx) != 0) return m;
  m.ok = true;
  if (sx.stx_mask & STATX_MNT_ID) {
    m.id = sx.stx_mnt_id;
    m.isMntId = true;
  } else {
    m.id = (uint64_t(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
  }
  return m;
}

bool sameMount(const MountId& a, const MountId& b) { return a.ok && b.ok && a.isMntId == b.isMntId && a.id == b.id; }

// Climbs from an open folder, whose canonical path is `folder`, to the top
// of its mount, through the descriptors of its parents (the path may be
// longer than PATH_MAX).
std::string kernelMountTop(int folderFd, const std::string& folder) {
  std::string cur = folder;
  Fd here(::openat(folderFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  while (here.ok() && cur != "/") {
    Fd up(::openat(here.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct statx sx;
    if (::statx(here.get(), "", AT_EMPTY_PATH | AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &sx) == 0 &&
        Platform::MountRootKnown(sx)) {
      if (Platform::IsMountRoot(sx)) return cur;
    } else {
      // No mount-root attribute: the mount ends where the mount id (or,
      // on old kernels, the device) changes.
      if (!up.ok() || !sameMount(mountIdAt(here.get(), ""), mountIdAt(up.get(), ""))) return cur;
    }
    cur = ParentOf(cur);
    here.reset(up.release());
  }
  return "/";
}

// The top of the mount of `item`, whose folder is open as `folderFd`.
std::string mountTopOf(const std::string& item, int folderFd) {
  {
    std::lock_guard<std::mutex> lock(gSeamMutex);
    if (gMountTopSeam) return gMountTopSeam(item);
  }
  return kernelMountTop(folderFd, item == "/" ? item : ParentOf(item));
}

bool mkdirOwned(const std::string& p) {
  if (::mkdir(p.c_str(), 0700) == 0) return true;
  return errno == EEXIST;
}

// A folder we may put trash into: a real folder (not a link), ours.
bool usableFolder(const std::string& p, uid_t uid) {
  struct stat st;
  if (::lstat(p.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != uid) {
    errno = EPERM;
    return false;
  }
  return true;
}

bool prepareTrash(const std::string& trash, uid_t uid) {
  if (!mkdirOwned(trash) || !usableFolder(trash, uid)) return false;
  for (const char* sub : {"/files", "/info"}) {
    std::string s = trash + sub;
    if (!mkdirOwned(s) || !usableFolder(s, uid)) return false;
  }
  return true;
}

std::string envOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v && v[0] == '/' ? std::string(v) : fallback;
}

struct Choice {
  std::string trash;  // empty: none
  std::string top;    // the mount top for a top-folder trash; empty for the home trash
  int err = 0;
};

// The trash of `item`, whose folder is open as `folderFd`.
Choice chooseTrash(const std::string& item, int folderFd) {
  Choice c;
  uid_t uid = ::geteuid();
  std::string home = HomeTrash();
  // The home trash's own folder may not exist yet: its mount is that of the
  // nearest existing ancestor.
  std::string probe = home;
  while (probe != "/" && ::access(probe.c_str(), F_OK) != 0) probe = ParentOf(probe);
  if (sameMount(mountIdAt(folderFd, ""), mountIdAt(AT_FDCWD, probe.c_str()))) {
    std::string dataHome = ParentOf(home);
    std::string cur;
    // Make $XDG_DATA_HOME when missing (mkdir -p), then the trash in it.
    for (size_t i = 1; i <= dataHome.size(); ++i) {
      if (i == dataHome.size() || dataHome[i] == '/') {
        cur = dataHome.substr(0, i);
        ::mkdir(cur.c_str(), 0700);
      }
    }
    if (prepareTrash(home, uid)) {
      c.trash = home;
      return c;
    }
    c.err = errno;
    return c;
  }

  std::string top = mountTopOf(item, folderFd);
  if (top.empty()) {
    c.err = errno ? errno : ENOENT;
    return c;
  }
  std::string base = top == "/" ? std::string() : top;
  std::string uidText = std::to_string(uid);

  // $top/.Trash/$uid: only under an administrator-made shared .Trash that is
  // a real folder with the sticky bit (otherwise others could swap ours).
  std::string shared = base + "/.Trash";
  struct stat st;
  if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
    std::string mine = shared + "/" + uidText;
    if (prepareTrash(mine, uid)) {
      c.trash = mine;
      c.top = top;
      return c;
    }
  }
  std::string own = base + "/.Trash-" + uidText;
  if (prepareTrash(own, uid)) {
    c.trash = own;
    c.top = top;
    return c;
  }
  c.err = errno ? errno : EPERM;
  return c;
}

std::string deletionDate() {
  std::time_t now = std::time(nullptr);
  struct tm tmv;
  ::localtime_r(&now, &tmv);
  char buf[32];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &tmv);
  return buf;
}

bool writeAll(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t n = ::write(fd, s.data() + off, s.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    off += static_cast<size_t>(n);
  }
  return true;
}

// The name an item gets in the trash. Its info file is that name plus
// ".trashinfo" and must fit NAME_MAX too, with room for a ".N" counter: a
// longer name is cut. A cut inside a UTF-8 character goes back to the
// character's first byte; bytes that are no UTF-8 character there (a
// continuation byte with no lead byte within three bytes before it) are cut
// where the room ends, so the name is never empty. The info file keeps the
// original path, percent-encoded, so nothing is lost by the cut.
std::string trashBaseName(const std::string& name) {
  constexpr size_t kRoom = NAME_MAX - (sizeof(".trashinfo") - 1) - (sizeof(".99999") - 1);
  if (name.size() <= kRoom) return name;
  auto byte = [&name](size_t i) { return static_cast<unsigned char>(name[i]); };
  size_t cut = kRoom;
  if ((byte(cut) & 0xC0) == 0x80) {
    for (size_t lead = cut; lead + 2 >= cut && lead > 0; --lead) {
      if ((byte(lead - 1) & 0xC0) == 0x80) continue;
      if (byte(lead - 1) >= 0xC0) cut = lead - 1;
      break;
    }
  }
  return name.substr(0, cut);
}

// The identity of the entry `name` of an open folder, a link not followed;
// {0, 0} when there is none.
Identity identityOf(int dirFd, const std::string& name) {
  struct stat st;
  if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return {};
  return {uint64_t(st.st_dev), uint64_t(st.st_ino)};
}

bool sameIdentity(const Identity& a, const Identity& b) { return a.ino != 0 && a.dev == b.dev && a.ino == b.ino; }

}  // namespace

std::string HomeTrash() {
  std::string home = envOr("HOME", "/");
  return envOr("XDG_DATA_HOME", (home == "/" ? std::string() : home) + "/.local/share") + "/Trash";
}

std::string MountTop(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(gSeamMutex);
    if (gMountTopSeam) return gMountTopSeam(path);
  }
  std::string item;
  const Fd folder(openItemFolder(path, item));
  if (!folder.ok()) return {};
  return mountTopOf(item, folder.get());
}

void SetMountTopForTesting(std::function<std::string(const std::string&)> fn) {
  std::lock_guard<std::mutex> lock(gSeamMutex);
  gMountTopSeam = std::move(fn);
}

std::string EncodeTrashInfoPath(const std::string& path) { return Platform::PercentEncodePath(path); }

std::string TrashFolderFor(const std::string& path, int* err) {
  std::string item;
  const Fd folder(openItemFolder(path, item));
  if (!folder.ok()) {
    if (err) *err = errno;
    return {};
  }
  Choice c = chooseTrash(item, folder.get());
  if (err) *err = c.err;
  return c.trash;
}

Result MoveToTrash(const std::string& path, std::optional<Identity> expected) {
  Result r;
  std::string item;
  const Fd parent(openItemFolder(path, item));
  if (!parent.ok()) {
    r.err = errno;
    return r;
  }
  if (item == "/") {
    r.err = EBUSY;
    return r;
  }
  const std::string itemName = NameOf(item);
  // From here on the item is its entry in the folder just opened.
  struct statx sx;
  if (::statx(parent.get(), itemName.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &sx) != 0) {
    r.err = errno;
    return r;
  }
  const Identity seen = identityOf(parent.get(), itemName);
  if (expected && !sameIdentity(*expected, seen)) {
    r.err = ESTALE;
    return r;
  }
  if (Platform::IsMountRoot(sx) || mountTopOf(item, parent.get()) == item) {
    r.err = EBUSY;
    return r;
  }
  Choice c = chooseTrash(item, parent.get());
  if (c.trash.empty()) {
    r.outcome = Outcome::NoTrash;
    r.err = c.err;
    return r;
  }
  // Never trash a trash folder (or a folder holding it) into itself.
  if (c.trash == item || c.trash.compare(0, item.size() + 1, item + "/") == 0) {
    r.err = EBUSY;
    return r;
  }
  const Fd trash(::open(c.trash.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  const Fd files(trash.ok() ? ::openat(trash.get(), "files", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1);
  const Fd infos(trash.ok() ? ::openat(trash.get(), "info", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1);
  if (!files.ok() || !infos.ok()) {
    r.err = errno;
    return r;
  }

  // A path inside a top-folder trash is written relative to the mount top,
  // so that the trash stays valid when the disk is mounted elsewhere.
  std::string infoPath = item;
  if (!c.top.empty() && c.top != "/" && item.compare(0, c.top.size() + 1, c.top + "/") == 0)
    infoPath = item.substr(c.top.size() + 1);
  std::string info = "[Trash Info]\nPath=" + EncodeTrashInfoPath(infoPath) + "\nDeletionDate=" + deletionDate() + "\n";

  const std::string name = trashBaseName(itemName);
  for (int n = 1; n < 100000; ++n) {
    const std::string candidate = n == 1 ? name : name + "." + std::to_string(n);
    const std::string infoName = candidate + ".trashinfo";
    struct stat probe;
    if (::fstatat(files.get(), candidate.c_str(), &probe, AT_SYMLINK_NOFOLLOW) == 0) continue;
    int fd = ::openat(infos.get(), infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      r.err = errno;
      return r;
    }
    bool written = writeAll(fd, info);
    int writeErr = errno;
    if (::close(fd) != 0 && written) {
      written = false;
      writeErr = errno;
    }
    if (!written) {
      ::unlinkat(infos.get(), infoName.c_str(), 0);
      r.err = writeErr;
      return r;
    }
    // The administrator trashes any item found: in the root copy, the
    // rights to take it out of any folder (sticky ones too), for this
    // rename and the one that puts back what was not the item. The trash's
    // folders and its info file are made without them.
    Privileges::Raise raised(Privileges::kDacOverride | Privileges::kFowner);
    if (::renameat2(parent.get(), itemName.c_str(), files.get(), candidate.c_str(), RENAME_NOREPLACE) != 0) {
      int e = errno;
      ::unlinkat(infos.get(), infoName.c_str(), 0);
      if (e == EEXIST) continue;  // someone took the name between our check and the rename
      r.err = e;
      return r;
    }
    // The entry may have been replaced in its folder since it was looked
    // at: what moved must be the item, else it goes back where it was.
    if (!sameIdentity(seen, identityOf(files.get(), candidate))) {
      ::renameat2(files.get(), candidate.c_str(), parent.get(), itemName.c_str(), RENAME_NOREPLACE);
      ::unlinkat(infos.get(), infoName.c_str(), 0);
      r.err = ESTALE;
      return r;
    }
    r.outcome = Outcome::Moved;
    r.trashedPath = c.trash + "/files/" + candidate;
    r.infoPath = c.trash + "/info/" + infoName;
    return r;
  }
  r.err = EEXIST;
  return r;
}

}  // namespace Trash
