#include "platform/Trash.h"

#include "platform/PathParts.h"

#include "platform/PercentEncoding.h"
#include "platform/Privileges.h"
#include "platform/Syscalls.h"
#include "platform/UniqueFd.h"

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
#include <vector>

namespace Trash {
namespace {

std::mutex gSeamMutex;
std::function<std::string(const std::string&)> gMountTopSeam;
std::optional<TrashUser> gUser;    // guarded by gSeamMutex
std::optional<TrashUser> gOthers;  // the same; set: the root copy's rules

using Platform::NameOf;
using Platform::ParentOf;
using Platform::UniqueFd;

std::string stripTrailingSlashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

bool othersSet() {
  std::lock_guard<std::mutex> lock(gSeamMutex);
  return gOthers.has_value();
}

// A folder by its path: with `noLinks` (the root copy) each component
// opened without following a link that root does not own.
int openFolder(const std::string& path, bool noLinks) {
  if (!noLinks) return ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  int err = 0;
  const int fd = Platform::OpenFolderNoLinks(path, err);
  if (fd < 0) errno = err;
  return fd;
}

// The item's folder, opened one component at a time (a path longer than
// PATH_MAX is reached too), and in `item` the item's path with that
// folder's part resolved (the last component is kept as it is, so a link is
// the link). In the root copy the folder is reached through real folders
// only (a link root does not own gives ELOOP) and `item` is the path as
// given. -1 on failure, errno set.
int openItemFolder(const std::string& path, std::string& item, bool noLinks) {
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
  if (noLinks) {
    item = p;
    return openFolder(ParentOf(p), true);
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
// longer than PATH_MAX). `topOut`, when given, holds the top's descriptor.
std::string kernelMountTop(int folderFd, const std::string& folder, UniqueFd* topOut = nullptr) {
  std::string cur = folder;
  UniqueFd here(::openat(folderFd, ".", O_PATH | O_DIRECTORY | O_CLOEXEC));
  auto done = [&](std::string top) {
    if (topOut) topOut->reset(here.release());
    return top;
  };
  while (here.ok() && cur != "/") {
    UniqueFd up(::openat(here.get(), "..", O_PATH | O_DIRECTORY | O_CLOEXEC));
    struct statx sx;
    if (::statx(here.get(), "", AT_EMPTY_PATH | AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &sx) == 0 &&
        Platform::MountRootKnown(sx)) {
      if (Platform::IsMountRoot(sx)) return done(cur);
    } else {
      // No mount-root attribute: the mount ends where the mount id (or,
      // on old kernels, the device) changes.
      if (!up.ok() || !sameMount(mountIdAt(here.get(), ""), mountIdAt(up.get(), ""))) return done(cur);
    }
    cur = ParentOf(cur);
    here.reset(up.release());
  }
  return done("/");
}

// The top of the mount of `item`, whose folder is open as `folderFd`;
// `topOut`, when given, holds it open (reached from the folder by "..",
// never by its path).
std::string mountTopOf(const std::string& item, int folderFd, UniqueFd* topOut = nullptr) {
  {
    std::lock_guard<std::mutex> lock(gSeamMutex);
    if (gMountTopSeam) {
      std::string top = gMountTopSeam(item);
      if (topOut) topOut->reset(openFolder(top, true));
      return top;
    }
  }
  return kernelMountTop(folderFd, item == "/" ? item : ParentOf(item), topOut);
}

std::string envOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return v && *v && v[0] == '/' ? std::string(v) : fallback;
}

// Whose trash, and how its folders are made: the registered user, or this
// process's own user with its own identity.
TrashUser currentUser() {
  {
    std::lock_guard<std::mutex> lock(gSeamMutex);
    if (gUser) return *gUser;
  }
  return TrashUser{::geteuid(), HomeTrash(), {}};
}

// Whose trash an item owned by `owner` goes to: in the root copy, the
// invoking user's for that user's own items and root's for every other.
TrashUser userFor(uid_t owner, bool& others) {
  {
    std::lock_guard<std::mutex> lock(gSeamMutex);
    others = gOthers && (!gUser || owner != gUser->uid);
    if (others) return *gOthers;
  }
  return currentUser();
}

// Runs `step` with the identity the user's trash folders are made with.
// False (and `step` not run, errno EPERM) when that identity cannot be taken.
bool asTrashUser(const TrashUser& user, const std::function<void()>& step) {
  if (!user.asUser) {
    step();
    return true;
  }
  if (user.asUser(step)) return true;
  errno = EPERM;
  return false;
}

// Why a trash folder that is there was not taken: the refusal and the
// folder's path, kept for the report (the last refusal of a search for a
// trash names the folder the user would look at).
struct Refused {
  Refusal why = Refusal::None;
  std::string folder;
  void note(Refusal r, std::string path) {
    why = r;
    folder = std::move(path);
  }
};

// The folder `name` of the open folder `dirFd` (whose path is `path`), made
// (mode 0700) when missing, opened without following a link: it must be a
// real folder owned by `uid`, and with `privateToOwner` open to nobody else
// (no group or other bit). Everything below it is made relative to the
// descriptor, so a name swapped for a link after the check can no longer
// lead elsewhere. -1 with errno otherwise, and in `refused` why a folder
// that is there was not taken.
int openOwnFolder(int dirFd, const std::string& name, const std::string& path, uid_t uid, bool privateToOwner,
                  Refused& refused) {
  if (::mkdirat(dirFd, name.c_str(), 0700) != 0 && errno != EEXIST) return -1;
  const int fd = ::openat(dirFd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // A link or a file where the folder should be.
    const int e = errno;
    if (e == ELOOP || e == ENOTDIR) refused.note(Refusal::NotAFolder, path);
    errno = e;
    return -1;
  }
  struct stat st;
  const bool read = ::fstat(fd, &st) == 0;
  const Refusal why = !read || !S_ISDIR(st.st_mode)               ? Refusal::NotAFolder
                      : st.st_uid != uid                          ? Refusal::Owner
                      : privateToOwner && (st.st_mode & 077) != 0 ? Refusal::OpenToOthers
                                                                  : Refusal::None;
  if (why != Refusal::None) {
    ::close(fd);
    refused.note(why, path);
    errno = EPERM;
    return -1;
  }
  return fd;
}

// The trash folder `name` of the open folder `dirFd` with its "files" and
// "info" folders, made when missing; `files` and `infos` hold them.
// With `privateToOwner` (root's trash in the root copy) the trash folder
// must be open to its owner alone, so nothing in it is the invoking user's
// to read.
// `path` is the trash folder's path, for `refused`.
bool prepareTrash(int dirFd, const std::string& name, const std::string& path, uid_t uid, UniqueFd& files,
                  UniqueFd& infos, bool privateToOwner, Refused& refused) {
  const UniqueFd trash(openOwnFolder(dirFd, name, path, uid, privateToOwner, refused));
  if (!trash.ok()) return false;
  files.reset(openOwnFolder(trash.get(), "files", path + "/files", uid, false, refused));
  if (!files.ok()) return false;
  infos.reset(openOwnFolder(trash.get(), "info", path + "/info", uid, false, refused));
  return infos.ok();
}

// The folder `path`, made when missing (mode 0700, like mkdir -p): the part
// that exists is opened as it is set up (its links followed), each missing
// folder is made relative to the one above it and opened without following
// a link; with `noLinks` the part that exists is reached through real
// folders only. -1 with errno on failure.
int openMakingFolders(const std::string& path, bool noLinks) {
  std::vector<std::string> missing;
  std::string cur = path;
  int fd;
  for (;;) {
    fd = openFolder(cur, noLinks);
    if (fd >= 0) break;
    if (errno != ENOENT || cur == "/" || cur.empty()) return -1;
    missing.push_back(NameOf(cur));
    cur = ParentOf(cur);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdirat(fd, it->c_str(), 0700) != 0 && errno != EEXIST) {
      const int e = errno;
      ::close(fd);
      errno = e;
      return -1;
    }
    const int next = ::openat(fd, it->c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    const int e = errno;
    ::close(fd);
    if (next < 0) {
      errno = e;
      return -1;
    }
    fd = next;
  }
  return fd;
}

struct Choice {
  std::string trash;  // empty: none
  std::string top;    // the mount top for a top-folder trash; empty for the home trash
  UniqueFd files;     // the trash's "files" and "info" folders, held
  UniqueFd infos;
  int err = 0;
  Refused refused;  // why a trash folder that is there was not taken
};

// Whether the home trash is the trash of an item whose folder is open as
// `folderFd`: it lies on the same mount. Its own folder may not exist yet:
// its mount is that of the nearest existing ancestor.
bool homeTrashServes(const std::string& home, int folderFd) {
  std::string probe = home;
  struct stat st;
  while (probe != "/" && ::stat(probe.c_str(), &st) != 0) probe = ParentOf(probe);
  return sameMount(mountIdAt(folderFd, ""), mountIdAt(AT_FDCWD, probe.c_str()));
}

// The trash at the top `top` of the item's mount (the item's folder is open
// as `folderFd`), as the freedesktop trash rule says: "$top/.Trash/$uid" when
// "$top/.Trash" is a real folder (not a link) with the sticky bit, else
// "$top/.Trash-$uid". Each folder is looked at on its descriptor and the
// next one made relative to it.
// With `strict` (root's trash in the root copy) the top is the one held
// since it was reached from the item's folder, it must be that user's own
// (a top the invoking user owns could have its trash folders renamed away
// and replaced), a shared ".Trash" must be that user's too, and the trash
// folder open to its owner alone.
void chooseTopTrash(const std::string& top, int heldTop, int folderFd, uid_t uid, bool strict, Choice& c) {
  const UniqueFd topFd(strict ? (heldTop >= 0 ? ::dup(heldTop) : -1)
                              : ::open(top.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!topFd.ok()) return;
  struct stat tst;
  if (strict && (::fstat(topFd.get(), &tst) != 0 || tst.st_uid != uid)) {
    c.refused.note(Refusal::TopOwner, top);
    errno = EPERM;
    return;
  }
  // The top must be the item's mount's own folder, not one swapped in for it.
  if (!sameMount(mountIdAt(topFd.get(), ""), mountIdAt(folderFd, ""))) {
    errno = EXDEV;
    return;
  }
  const std::string base = top == "/" ? std::string() : top;
  const std::string uidText = std::to_string(uid);
  const UniqueFd shared(::openat(topFd.get(), ".Trash", O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat st;
  if (shared.ok() && ::fstat(shared.get(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX) &&
      (!strict || st.st_uid == uid) &&
      prepareTrash(shared.get(), uidText, base + "/.Trash/" + uidText, uid, c.files, c.infos, strict, c.refused)) {
    c.trash = base + "/.Trash/" + uidText;
    c.top = top;
    return;
  }
  if (prepareTrash(topFd.get(), ".Trash-" + uidText, base + "/.Trash-" + uidText, uid, c.files, c.infos, strict,
                   c.refused)) {
    c.trash = base + "/.Trash-" + uidText;
    c.top = top;
  }
}

// The trash of an item whose folder is open as `folderFd` and whose mount's
// top is `top` (held as `heldTop` in the root copy): found and made with the
// trash user's identity. `strict`: root's trash in the root copy (see
// chooseTopTrash); its home trash is reached through real folders only.
void chooseTrash(int folderFd, const std::string& top, int heldTop, const TrashUser& user, bool strict, Choice& c) {
  const bool ran = asTrashUser(user, [&] {
    errno = 0;
    if (!user.homeTrash.empty() && homeTrashServes(user.homeTrash, folderFd)) {
      const UniqueFd dataHome(openMakingFolders(ParentOf(user.homeTrash), strict));
      struct stat st;
      if (dataHome.ok() && strict && (::fstat(dataHome.get(), &st) != 0 || st.st_uid != user.uid)) {
        c.refused.note(Refusal::Owner, ParentOf(user.homeTrash));
        c.err = EPERM;
        return;
      }
      if (dataHome.ok() && prepareTrash(dataHome.get(), NameOf(user.homeTrash), user.homeTrash, user.uid, c.files,
                                        c.infos, strict, c.refused)) {
        c.trash = user.homeTrash;
        return;
      }
      c.err = errno ? errno : EPERM;
      return;
    }
    if (top.empty()) {
      c.err = ENOENT;
      return;
    }
    chooseTopTrash(top, heldTop, folderFd, user.uid, strict, c);
    if (c.trash.empty()) c.err = errno ? errno : EPERM;
  });
  if (!ran) c.err = errno;
  if (c.trash.empty()) {
    c.files.reset(-1);
    c.infos.reset(-1);
  }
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
  {
    std::lock_guard<std::mutex> lock(gSeamMutex);
    if (gUser) return gUser->homeTrash;
  }
  std::string home = envOr("HOME", "/");
  return envOr("XDG_DATA_HOME", (home == "/" ? std::string() : home) + "/.local/share") + "/Trash";
}

std::string MountTop(const std::string& path) {
  {
    std::lock_guard<std::mutex> lock(gSeamMutex);
    if (gMountTopSeam) return gMountTopSeam(path);
  }
  std::string item;
  const UniqueFd folder(openItemFolder(path, item, false));
  if (!folder.ok()) return {};
  return mountTopOf(item, folder.get());
}

void SetTrashUser(std::optional<TrashUser> user) {
  std::lock_guard<std::mutex> lock(gSeamMutex);
  gUser = std::move(user);
}

void SetOthersTrashUser(std::optional<TrashUser> others) {
  std::lock_guard<std::mutex> lock(gSeamMutex);
  gOthers = std::move(others);
}

void SetMountTopForTesting(std::function<std::string(const std::string&)> fn) {
  std::lock_guard<std::mutex> lock(gSeamMutex);
  gMountTopSeam = std::move(fn);
}

std::string EncodeTrashInfoPath(const std::string& path) { return Platform::PercentEncodePath(path); }

std::string TrashFolderFor(const std::string& path, int* err) {
  std::string item;
  const UniqueFd folder(openItemFolder(path, item, false));
  if (!folder.ok()) {
    if (err) *err = errno;
    return {};
  }
  Choice c;
  chooseTrash(folder.get(), mountTopOf(item, folder.get()), -1, currentUser(), false, c);
  if (err) *err = c.err;
  return c.trash;
}

Result MoveToTrash(const std::string& path, std::optional<Identity> expected) {
  Result r;
  // The root copy: the item is reached without following a link, and it
  // must be the very item the caller found.
  const bool strict = othersSet();
  if (strict && (!expected || expected->ino == 0)) {
    r.err = ESTALE;
    return r;
  }
  std::string item;
  const UniqueFd parent(openItemFolder(path, item, strict));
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
  UniqueFd heldTop;
  const std::string top = mountTopOf(item, parent.get(), strict ? &heldTop : nullptr);
  if (Platform::IsMountRoot(sx) || top == item) {
    r.err = EBUSY;
    return r;
  }
  // Whose trash: in the root copy root's for every item that is not the
  // invoking user's own (its owner as the held folder shows it).
  bool rootsTrash = false;
  const TrashUser user = userFor(sx.stx_uid, rootsTrash);
  Choice c;
  chooseTrash(parent.get(), top, heldTop.get(), user, rootsTrash, c);
  if (c.trash.empty()) {
    r.outcome = Outcome::NoTrash;
    r.err = c.err;
    r.refusal = c.refused.why;
    r.refusedFolder = c.refused.folder;
    return r;
  }
  // Never trash a trash folder (or a folder holding it) into itself.
  if (c.trash == item || c.trash.compare(0, item.size() + 1, item + "/") == 0) {
    r.err = EBUSY;
    return r;
  }
  const UniqueFd& files = c.files;
  const UniqueFd& infos = c.infos;
  // The info files are the trash user's, made and removed as that user.
  auto removeInfo = [&](const std::string& infoName) {
    asTrashUser(user, [&] { ::unlinkat(infos.get(), infoName.c_str(), 0); });
  };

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
    int infoErr = 0;
    const bool ran = asTrashUser(user, [&] {
      const int fd =
          ::openat(infos.get(), infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd < 0) {
        infoErr = errno;
        return;
      }
      bool written = writeAll(fd, info);
      int writeErr = errno;
      if (::close(fd) != 0 && written) {
        written = false;
        writeErr = errno;
      }
      if (!written) {
        ::unlinkat(infos.get(), infoName.c_str(), 0);
        infoErr = writeErr ? writeErr : EIO;
      }
    });
    if (!ran) infoErr = errno;
    if (infoErr == EEXIST) continue;
    if (infoErr != 0) {
      r.err = infoErr;
      return r;
    }
    // The administrator trashes any item found: in the root copy, the
    // rights to take it out of any folder (sticky ones too), for this
    // rename and the one that puts back what was not the item. The trash's
    // folders and its info file are made without them.
    Privileges::Raise raised(Privileges::kDacOverride | Privileges::kFowner);
    if (::renameat2(parent.get(), itemName.c_str(), files.get(), candidate.c_str(), RENAME_NOREPLACE) != 0) {
      int e = errno;
      removeInfo(infoName);
      if (e == EEXIST) continue;  // someone took the name between our check and the rename
      r.err = e;
      return r;
    }
    // The entry may have been replaced in its folder since it was looked
    // at: what moved must be the item, else it goes back where it was.
    if (!sameIdentity(seen, identityOf(files.get(), candidate))) {
      ::renameat2(files.get(), candidate.c_str(), parent.get(), itemName.c_str(), RENAME_NOREPLACE);
      removeInfo(infoName);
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
