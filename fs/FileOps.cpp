// Deleting a tree safely is the hard part of this file.
//
// A path-based recursive delete (lstat, then rmdir/unlink by full path) has a
// window between looking at an entry and acting on it: a folder can be
// replaced by a symbolic link to somewhere else, and the delete then walks
// into the link's target. Here every folder is entered with
// openat(parent, name, O_DIRECTORY | O_NOFOLLOW) relative to its parent's
// descriptor, and every entry is removed with unlinkat on that descriptor.
// A link (or a folder swapped for one) fails the O_NOFOLLOW open with ELOOP
// or ENOTDIR and is then unlinked itself; nothing is ever resolved through
// a path again once the top folder is open. Each opened folder's mount id
// is compared with the top folder's, so the delete never crosses into
// another mount (a mount point inside the tree is reported and left).
//
// The order follows the one the result views rely on: a folder's entries are
// listed completely first, then its files are deleted, then each subfolder
// depth first, then the folder itself. A failure is remembered (the first
// one is the result); with continueAfterErrors the work goes on and only the
// folders on the way to a failure stay; without it the first failure ends
// the work. Every item that stays is recorded in the caller's failure list.
//
// The item itself is reached the same way: its parent folder is opened one
// component at a time with O_NOFOLLOW (a link on the way is refused, unless
// root owns it), the refusals are decided on fstatat of the entry in that
// open folder, and the folder opened for the delete must be the one checked
// (device and inode). A path resolved twice would let a parent folder
// swapped for a link in between steer the delete into the link's target.
//
// The walk keeps its own stack of folders (no recursion, so no depth
// overflows the thread's stack), and only the deepest few keep a descriptor
// open; a shallower folder is opened again as ".." of its child and must
// still be the folder it was.
#include "fs/FileOps.h"

#include "platform/PathParts.h"

#include <QCoreApplication>
#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <syslog.h>
#include <unistd.h>
#include <vector>

#include "core/AppServices.h"
#include "core/AsInvokingUser.h"
#include "core/Exceptions.h"
#include "core/ThreadHandOff.h"
#include "core/HookSlot.h"
#include "core/Tr.h"
#include "fs/CFURL.h"
#include "fs/Volumes.h"
#include "platform/Mountinfo.h"
#include "platform/Syscalls.h"
#include "platform/Xattr.h"
#include "platform/Trash.h"
#include "platform/PosixAcl.h"
#include "platform/Privileges.h"

namespace Files {
namespace {

HookSlot<std::function<void(const std::string&)>> gListedHook;

using Platform::NameOf;
using Platform::ParentOf;

std::string joinPath(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

struct MountId {
  bool ok = false;
  bool isMntId = false;
  uint64_t id = 0;
  bool operator==(const MountId& o) const { return ok && o.ok && isMntId == o.isMntId && id == o.id; }
};

MountId mountOfFd(int fd) {
  MountId m;
  struct statx sx;
  if (::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS | STATX_MNT_ID, &sx) != 0) return m;
  m.ok = true;
  if (sx.stx_mask & STATX_MNT_ID) {
    m.isMntId = true;
    m.id = sx.stx_mnt_id;
  } else {
    m.id = (uint64_t(sx.stx_dev_major) << 32) | sx.stx_dev_minor;
  }
  return m;
}

struct Listed {
  std::vector<std::string> files, folders;
};

bool listFolder(int fd, Listed& out, int& err) {
  int dupFd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (dupFd < 0) {
    err = errno;
    return false;
  }
  DIR* d = ::fdopendir(dupFd);
  if (!d) {
    err = errno;
    ::close(dupFd);
    return false;
  }
  errno = 0;
  while (struct dirent* e = ::readdir(d)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    unsigned char type = e->d_type;
    if (type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) type = DT_DIR;
    }
    (type == DT_DIR ? out.folders : out.files).push_back(e->d_name);
    errno = 0;
  }
  err = errno;
  ::closedir(d);
  return err == 0;
}

// One folder on the way down. Only the deepest kMaxOpenFolders frames keep
// their descriptor; a shallower one is opened again from its child's ".."
// when the walk climbs back to it, and must be the same folder (device and
// inode) it was.
struct Frame {
  int fd = -1;
  dev_t dev = 0;
  ino_t ino = 0;
  std::string name;  // in the parent folder
  Listed listed;
  size_t nextFolder = 0;
  int32_t first = 0;  // first failure inside
};

constexpr size_t kMaxOpenFolders = 32;

struct DeleteRun {
  bool continueAfterErrors = false;
  std::vector<ItemFailure>* failures = nullptr;
  MountId mount;
  std::string topPath;
  std::vector<Frame> stack;
  size_t openFrom = 0;  // frames below this index have their descriptor closed

  ~DeleteRun() {
    for (Frame& f : stack)
      if (f.fd >= 0) ::close(f.fd);
  }

  int32_t fail(const std::string& path, int err) {
    int32_t code = MacFS::CodeFromErrno(err);
    if (failures) failures->push_back(ItemFailure{FolderItem(path), code, err});
    return code;
  }
  // A folder left in place because something inside it failed.
  void stays(const std::string& path, int32_t code) {
    if (failures) failures->push_back(ItemFailure{FolderItem(path), code, 0});
  }
  // The path of the first `depth` frames plus `name` (built only when needed).
  std::string pathOf(size_t depth, const std::string& name = {}) const {
    std::string p = topPath;
    for (size_t i = 1; i < depth && i < stack.size(); ++i) p = joinPath(p, stack[i].name);
    return name.empty() ? p : joinPath(p, name);
  }

  int32_t emptyTree(int fd, const std::string& path);
  int32_t enterFolder(Frame& f);
  bool enterChild(const std::string& name, int32_t& code);
  bool climbTo(Frame& parent, int childFd);
};

// Lists the frame's folder and deletes its files. Returns the failure that
// ends the work (0 to go on).
int32_t DeleteRun::enterFolder(Frame& f) {
  int err = 0;
  if (!listFolder(f.fd, f.listed, err)) {
    f.first = fail(pathOf(stack.size()), err);
    return continueAfterErrors ? 0 : f.first;
  }
  if (gListedHook.IsSet()) gListedHook.Call(pathOf(stack.size()));
  std::vector<std::string> becameFolders;
  for (const std::string& name : f.listed.files) {
    if (::unlinkat(f.fd, name.c_str(), 0) == 0) continue;
    const int e = errno;
    if (e == ENOENT) continue;  // already gone: nothing left to delete
    if (e == EISDIR) {
      becameFolders.push_back(name);  // it became a folder after the listing: delete it as one
      continue;
    }
    const int32_t code = fail(pathOf(stack.size(), name), e);
    if (!f.first) f.first = code;
    if (!continueAfterErrors) return code;
  }
  f.listed.folders.insert(f.listed.folders.begin(), becameFolders.begin(), becameFolders.end());
  return 0;
}

// Opens the subfolder `name` of the deepest frame without following a link
// and pushes it. False when there is nothing to enter (gone, or not a folder
// any more and deleted as the entry it is) or on a failure (`code`).
bool DeleteRun::enterChild(const std::string& name, int32_t& code) {
  code = 0;
  const int parentFd = stack.back().fd;
  const int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int e = errno;
    if (e == ENOENT) return false;
    if (e == ELOOP || e == ENOTDIR) {
      // No longer a folder (a link or a file took its place): delete the
      // entry itself, never what a link points to.
      if (::unlinkat(parentFd, name.c_str(), 0) != 0 && errno != ENOENT) code = fail(pathOf(stack.size(), name), errno);
      return false;
    }
    code = fail(pathOf(stack.size(), name), e);
    return false;
  }
  struct stat st;
  if (!(mountOfFd(fd) == mount) || ::fstat(fd, &st) != 0) {
    ::close(fd);
    code = fail(pathOf(stack.size(), name), EBUSY);  // a mount point: never entered, never unmounted
    return false;
  }
  Frame f;
  f.fd = fd;
  f.dev = st.st_dev;
  f.ino = st.st_ino;
  f.name = name;
  stack.push_back(std::move(f));
  // Keep the number of open folders bounded, however deep the tree.
  while (stack.size() - openFrom > kMaxOpenFolders) {
    Frame& old = stack[openFrom++];
    if (old.fd >= 0) ::close(old.fd);
    old.fd = -1;
  }
  return true;
}

// Opens `parent` again as the ".." of the folder just emptied; false when
// that is not the folder it was (the tree was moved meanwhile).
bool DeleteRun::climbTo(Frame& parent, int childFd) {
  if (parent.fd >= 0) return true;
  const int fd = ::openat(childFd, "..", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_dev != parent.dev || st.st_ino != parent.ino) {
    if (fd >= 0) ::close(fd);
    return false;
  }
  parent.fd = fd;
  openFrom = stack.size() - 1;
  return true;
}

// Empties the folder open as `fd` (taken over), depth first with an explicit
// stack: the files of a folder, then each subfolder, then the folder itself.
// The order and the failures are those described at the top of the file.
int32_t DeleteRun::emptyTree(int fd, const std::string& path) {
  topPath = path;
  Frame top;
  top.fd = fd;
  struct stat st;
  if (::fstat(fd, &st) == 0) {
    top.dev = st.st_dev;
    top.ino = st.st_ino;
  }
  stack.push_back(std::move(top));
  openFrom = 0;
  bool stop = enterFolder(stack.back()) != 0;
  for (;;) {
    Frame& f = stack.back();
    if (!stop && f.nextFolder < f.listed.folders.size()) {
      const std::string name = f.listed.folders[f.nextFolder++];
      int32_t code = 0;
      if (enterChild(name, code)) {
        if (enterFolder(stack.back()) != 0) stop = true;
      } else if (code != 0) {
        if (!f.first) f.first = code;
        if (!continueAfterErrors) stop = true;
      }
      continue;
    }
    if (stack.size() == 1) break;
    // This folder is done (or the work ends): back to its parent.
    Frame done = std::move(stack.back());
    stack.pop_back();
    Frame& parent = stack.back();
    const std::string donePath = done.first ? pathOf(stack.size(), done.name) : std::string();
    if (!climbTo(parent, done.fd)) {
      ::close(done.fd);
      const int32_t code = fail(pathOf(stack.size()), EBUSY);
      if (!parent.first) parent.first = code;
      stop = true;
      // The folders above can no longer be reached safely: all of them stay.
      while (stack.size() > 1) {
        Frame up = std::move(stack.back());
        stack.pop_back();
        if (up.fd >= 0) ::close(up.fd);
        stays(pathOf(stack.size(), up.name), code);
      }
      if (!stack.back().first) stack.back().first = code;
      break;
    }
    ::close(done.fd);
    if (done.first) {
      stays(donePath, done.first);
      if (!parent.first) parent.first = done.first;
    } else if (::unlinkat(parent.fd, done.name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
      const int32_t code = fail(pathOf(stack.size(), done.name), errno);
      if (!parent.first) parent.first = code;
      if (!continueAfterErrors) stop = true;
    }
  }
  const int32_t result = stack.back().first;
  if (stack.back().fd >= 0) ::close(stack.back().fd);
  stack.clear();
  return result;
}

}  // namespace

int OpenFolderNoLinks(const std::string& path, int& err) { return Platform::OpenFolderNoLinks(path, err); }

void UseInvokingUsersTrash() {
  Trash::TrashUser user;
  user.uid = App::InvokingUid();
  const std::string data = App::DataFolder();
  if (!data.empty()) user.homeTrash = data + "/Trash";
  user.asUser = [](const std::function<void()>& step) {
    App::AsInvokingUser asUser;
    if (!asUser.ok()) return false;
    step();
    return true;
  };
  Trash::SetTrashUser(std::move(user));
  // Every other item (root's, another user's) goes to root's trash, made as
  // root: the administrator's own act, out of the invoking user's reach.
  Trash::TrashUser root;
  root.uid = 0;
  std::string dataHome = Privileges::RootChildVariable("XDG_DATA_HOME");
  if (dataHome.empty() || dataHome[0] != '/') {
    std::string home = Privileges::RootChildVariable("HOME");
    if (home.empty() || home[0] != '/') {
      const passwd* pw = ::getpwuid(0);
      home = pw && pw->pw_dir && pw->pw_dir[0] == '/' ? pw->pw_dir : "/root";
    }
    dataHome = (home == "/" ? std::string() : home) + "/.local/share";
  }
  root.homeTrash = dataHome + "/Trash";
  root.asUser = [](const std::function<void()>& step) {
    Privileges::AsRootsFiles asRoot;
    if (!asRoot.ok()) return false;
    step();
    return true;
  };
  Trash::SetOthersTrashUser(std::move(root));
}

int OpenFolderForChange(const std::string& path, int& err) {
  if (App::RunsAsRoot()) return OpenFolderNoLinks(path, err);
  const int fd = ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) err = errno;
  return fd;
}

bool InvokingUserMayWriteIn(int dirfd) {
  if (!App::RunsAsRoot()) return true;
  // faccessat2 with AT_EACCESS asks with the file-system identity in force
  // (glibc may emulate it with the effective one, root's).
  App::AsInvokingUser as;
  return as.ok() && ::syscall(SYS_faccessat2, dirfd, ".", W_OK, AT_EACCESS) == 0;
}

namespace {

// Whether an entry of the item's ACL lets someone other than root write
// it: a named user but root, or a named group, with write that the mask
// lets through. An ACL that cannot be read or understood counts as one.
bool aclGrantsOthersWrite(int fd) {
  const std::optional<std::string> acl = Platform::GetXattrFd(fd, "system.posix_acl_access");
  if (!acl) return errno != ENODATA && errno != ENOTSUP && errno != EOPNOTSUPP;
  return Platform::AclGrantsOthers(*acl, Platform::kAclWrite).value_or(true);
}

// One question of whether only root can change a path, with the paths the
// mount rule asked about on the way (a loop device's backing file, an
// overlay's folders), each walked once.
struct Walk {
  const Platform::MountSources& sources;
  std::map<std::string, bool> judged;
  int depth = 0;
};

// A backing file on a mount whose backing file is on another such mount …:
// real stacks are one or two deep.
constexpr int kMaxStack = 4;

bool onlyRootCanChange(const std::string& path, Walk& walk);

// Whether the owners the mount of the descriptor shows are root's alone
// (Platform::KeepsOwnersForRoot), the walk having reached it at `path`.
bool onKeptMount(int fd, const std::string& path, Walk& walk) {
  struct statx sx {};
  if (Platform::Statx(fd, "", AT_EMPTY_PATH | AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_MNT_ID, &sx) != 0 ||
      !(sx.stx_mask & STATX_MNT_ID) || sx.stx_mnt_id > uint64_t(INT_MAX))
    return false;
  return Platform::KeepsOwnersForRoot(walk.sources, int(sx.stx_mnt_id), path, [&walk](const std::string& under) {
    if (walk.depth >= kMaxStack) return false;
    if (auto it = walk.judged.find(under); it != walk.judged.end()) return it->second;
    walk.judged[under] = false;  // a mount that stands on itself stands on nothing
    ++walk.depth;
    const bool only = onlyRootCanChange(under, walk);
    --walk.depth;
    walk.judged[under] = only;
    return only;
  });
}

// One object of the path, held open: root's, on a mount whose owners only
// root decides, and writable by nobody else; a sticky folder on the way may
// be written by others, who cannot rename or remove its entry of root's.
bool rootAloneChanges(int fd, const struct stat& st, bool onTheWay, const std::string& path, Walk& walk) {
  if (st.st_uid != 0 || S_ISLNK(st.st_mode)) return false;
  const bool passedSticky = onTheWay && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
  if (!passedSticky && ((st.st_mode & (S_IWGRP | S_IWOTH)) || aclGrantsOthersWrite(fd))) return false;
  return onKeptMount(fd, path, walk);
}

bool onlyRootCanChange(const std::string& path, Walk& walk) {
  if (path.empty() || path[0] != '/') return false;
  std::vector<std::string> parts;
  for (size_t i = 0; i < path.size();) {
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    if (j > i) parts.push_back(path.substr(i, j - i));
    i = j + 1;
  }
  int dir = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat dst {};
  std::string walked = "/";
  bool only = dir >= 0 && ::fstat(dir, &dst) == 0 && rootAloneChanges(dir, dst, !parts.empty(), walked, walk);
  for (size_t i = 0; i < parts.size() && only; ++i) {
    const std::string& name = parts[i];
    const bool last = i + 1 == parts.size();
    // A link is a name for a path, walked again by whoever opens it.
    const int next = name == "." || name == ".." ? -1 : ::openat(dir, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat nst {};
    walked += (walked.size() > 1 ? "/" : "") + name;
    only = next >= 0 && ::fstat(next, &nst) == 0 && (last || S_ISDIR(nst.st_mode)) &&
           rootAloneChanges(next, nst, !last, walked, walk);
    ::close(dir);
    dir = next;
  }
  if (dir >= 0) ::close(dir);
  return only;
}

}  // namespace

bool OnlyRootCanChange(const std::string& path, const Platform::MountSources& sources) {
  Walk walk{sources, {}, 0};
  return onlyRootCanChange(path, walk);
}

bool OnlyRootCanChange(const std::string& path) {
  return OnlyRootCanChange(path, Platform::MountSources::System(MacFS::CurrentMounts()));
}

int InvokingUserCannotRead(const std::string& path) {
  if (!App::RunsAsRoot()) return 0;
  App::AsInvokingUser as;
  if (!as.ok()) return EPERM;
  // As the program run as the user will open it: through links, along the
  // path as it stands.
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return errno;
  const int mode = S_ISDIR(st.st_mode) ? R_OK | X_OK : R_OK;
  return ::syscall(SYS_faccessat2, AT_FDCWD, path.c_str(), mode, AT_EACCESS) == 0 ? 0 : errno;
}

namespace {

// The user's home folder (in the root copy the invoking user's), or the
// one HOME names (root's there).
bool isHomeFolder(const struct stat& st) {
  const char* env = std::getenv("HOME");
  for (const std::string& home : {App::HomeFolder(), std::string(env ? env : "")}) {
    struct stat hs;
    if (!home.empty() && ::stat(home.c_str(), &hs) == 0 && hs.st_dev == st.st_dev && hs.st_ino == st.st_ino)
      return true;
  }
  return false;
}

std::string cleanPath(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

}  // namespace

std::string NameWithoutExtension(const std::string& name) {
  size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::string NameWithoutExtension(const FolderItem& item) { return NameWithoutExtension(item.Name()); }

std::string TrueName(const FolderItem& item) {
  std::string path = cleanPath(item.NativePath());
  if (path == "/") {
    MacFS::VolumeList vols = MacFS::VolumeList::Current();
    if (const MacFS::Volume* v = vols.ForPath("/")) return v->name;
    return "/";
  }
  return NameOf(path);
}

FolderItem FollowAlias(const FolderItem& item) {
  if (item.IsNull() || !item.IsSymlink()) return item;
  char buf[PATH_MAX];
  if (::realpath(item.NativePath().c_str(), buf)) return FolderItem(buf);
  // A dangling link: its target as written, relative to the link's folder.
  std::string cur = item.NativePath();
  for (int hops = 0; hops < 40; ++hops) {
    ssize_t n = ::readlink(cur.c_str(), buf, sizeof buf - 1);
    if (n < 0) break;
    std::string target(buf, static_cast<size_t>(n));
    cur = !target.empty() && target[0] == '/' ? target : joinPath(ParentOf(cur), target);
    struct stat st;
    if (::lstat(cur.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
  }
  return FolderItem(cur);
}

bool SameFolderItem(const FolderItem& a, const FolderItem& b) {
  if (a.IsNull() && b.IsNull()) return true;
  if (a.IsNull() || b.IsNull()) return false;
  if (a.NativePath() == b.NativePath()) return true;
  struct stat sa, sb;
  bool ea = ::lstat(a.NativePath().c_str(), &sa) == 0, eb = ::lstat(b.NativePath().c_str(), &sb) == 0;
  if (ea && eb) return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
  if (ea != eb) return false;
  // Neither exists: the same name in the same folder.
  struct stat pa, pb;
  if (::stat(ParentOf(a.NativePath()).c_str(), &pa) != 0 || ::stat(ParentOf(b.NativePath()).c_str(), &pb) != 0)
    return false;
  return pa.st_dev == pb.st_dev && pa.st_ino == pb.st_ino && a.Name() == b.Name();
}

int32_t DeleteFolder(const FolderItem& item, bool continueAfterErrors, std::vector<ItemFailure>* failures) {
  return DeleteFolder(item, 0, 0, continueAfterErrors, failures);
}

int32_t DeleteFolder(const FolderItem& item, uint64_t dev, uint64_t ino, bool continueAfterErrors,
                     std::vector<ItemFailure>* failures) {
  if (item.IsNull()) return 0;
  DeleteRun run;
  run.continueAfterErrors = continueAfterErrors;
  run.failures = failures;
  const std::string path = cleanPath(item.NativePath());
  const std::string name = NameOf(path);
  if (path == "/" || name.empty() || name == "." || name == ".." || path.find("/../") != std::string::npos)
    return run.fail(path, EBUSY);
  // Everything below is decided on what was opened, never on the path again:
  // the parent through real folders only, the item by its entry there.
  int err = 0;
  const int parentFd = OpenFolderNoLinks(ParentOf(path), err);
  if (parentFd < 0) return err == ENOENT ? 0 : run.fail(path, err);
  struct stat st;
  if (::fstatat(parentFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
    err = errno;
    ::close(parentFd);
    return err == ENOENT ? 0 : run.fail(path, err);
  }
  // The entry must still be the item the caller knows; everything after
  // this acts on the same parent descriptor, and a folder is entered only
  // when it is still this entry (checked again on the opened folder below).
  // The root copy deletes only an item it knows by the identity it found.
  if ((dev != 0 || ino != 0 || App::RunsAsRoot()) && (uint64_t(st.st_dev) != dev || uint64_t(st.st_ino) != ino)) {
    ::close(parentFd);
    if (failures) failures->push_back(ItemFailure{FolderItem(path), MacFS::fnfErr, ESTALE});
    return MacFS::fnfErr;
  }
  int32_t code = 0;
  // The administrator deletes any item found: in the root copy, the rights
  // to change any folder (sticky ones too) for this one item, on the folder
  // held and the descriptors opened from it.
  Privileges::Raise raised(Privileges::kDacOverride | Privileges::kFowner);
  if (!raised.ok()) {
    code = run.fail(path, EPERM);
  } else if (!S_ISDIR(st.st_mode)) {
    if (::unlinkat(parentFd, name.c_str(), 0) != 0 && errno != ENOENT) code = run.fail(path, errno);
  } else if (isHomeFolder(st)) {
    code = run.fail(path, EBUSY);
  } else {
    const int fd = ::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat opened;
    if (fd < 0) {
      code = errno == ENOENT ? 0 : run.fail(path, errno);
    } else if (::fstat(fd, &opened) != 0 || opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
      ::close(fd);
      code = run.fail(path, EBUSY);  // swapped between the check and the open
    } else {
      run.mount = mountOfFd(fd);
      struct statx sx;
      bool mountRoot = ::statx(fd, "", AT_EMPTY_PATH, STATX_BASIC_STATS, &sx) == 0 && Platform::IsMountRoot(sx);
      if (mountRoot || !(run.mount == mountOfFd(parentFd))) {
        ::close(fd);
        code = run.fail(path, EBUSY);  // a volume root or another mount point
      } else {
        code = run.emptyTree(fd, path);  // closes fd
        if (code != 0) {
          run.stays(path, code);
        } else if (::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) {
          code = run.fail(path, errno);
        }
      }
    }
  }
  if (code == 0) {
    struct stat after;
    if (::fstatat(parentFd, name.c_str(), &after, AT_SYMLINK_NOFOLLOW) == 0 && after.st_ino == st.st_ino) code = -1;
  }
  ::close(parentFd);
  return code;
}

int32_t MoveToTrashLeopard(const FolderItem& item, int* err, ItemFailure* failure) {
  if (err) *err = 0;
  if (item.IsNull()) return 0;
  std::optional<Trash::Identity> expected;
  if (item.HasIdentity()) expected = Trash::Identity{item.Device(), item.Inode()};
  Trash::Result r = Trash::MoveToTrash(item.NativePath(), expected);
  if (err) *err = r.err;
  if (failure) {
    failure->err = r.err;
    failure->refusal = r.refusal;
    failure->trashFolder = r.refusedFolder;
  }
  switch (r.outcome) {
    case Trash::Outcome::Moved: return 0;
    case Trash::Outcome::NoTrash: return MacFS::dirNFErr;
    case Trash::Outcome::Failed: break;
  }
  int32_t code = MacFS::CodeFromErrno(r.err ? r.err : EIO);
  ::syslog(LOG_DEBUG, "Cant't move to trash (err %d): %s", static_cast<int>(code), item.NativePath().c_str());
  return code;
}

std::vector<ItemFailure> MoveToTrash(const std::vector<FolderItem>& items) {
  std::vector<ItemFailure> failures;
  for (const FolderItem& item : items) {
    if (item.IsNull()) continue;
    ItemFailure f;
    const int32_t code = MoveToTrashLeopard(item, nullptr, &f);
    if (code != 0) {
      f.item = item;
      f.code = code;
      failures.push_back(std::move(f));
    }
  }
  return failures;
}

void MoveItemsToTrashWithErrorHandling(const std::vector<FolderItem>& items, MoveItemsToTrashFinishedProc finished,
                                       QObject* context) {
  // One entry per distinct URL text; a later item with the same URL replaces
  // the earlier one, so an item given twice is moved and reported once.
  auto urlMap = std::make_shared<std::map<std::string, FolderItem>>();
  std::vector<CoreFoundation::CFURL> urls;
  std::vector<std::optional<Trash::Identity>> identities;  // beside urls
  std::vector<FolderItem> unnamed;                         // items that have no URL at all
  for (const FolderItem& item : items) {
    CoreFoundation::CFURL url(item);
    if (url.IsNULL()) {
      if (!item.IsNull()) unnamed.push_back(item);
      continue;
    }
    auto [it, inserted] = urlMap->insert_or_assign(url.StringValue(), item);
    std::optional<Trash::Identity> identity;
    if (item.HasIdentity()) identity = Trash::Identity{item.Device(), item.Inode()};
    if (inserted) {
      urls.push_back(url);
      identities.push_back(identity);
    } else {
      identities[size_t(std::find(urls.begin(), urls.end(), url) - urls.begin())] = identity;
    }
  }
  if (urls.empty()) {
    // Nothing to move, but items to report: still later, on the event loop.
    if (!unnamed.empty() && finished && QCoreApplication::instance()) {
      QPointer<QObject> guard(context);
      const bool hasContext = context != nullptr;
      ThreadHandOff::Post(QCoreApplication::instance(), [unnamed, finished, guard, hasContext] {
        if (hasContext && !guard) return;
        Exceptions::Guard([&] { finished({}, unnamed, std::nullopt); });
      });
    }
    return;
  }
  Cocoa::NSWorkspace::RecycleURLs(
      urls,
      [urlMap, unnamed, finished = std::move(finished)](const Cocoa::NSWorkspace::MovedURLs& moved,
                                                        const std::optional<Cocoa::NSError>& error) {
        std::vector<FolderItem> movedItems, notMoved = unnamed;
        for (const auto& [oldURL, newURL] : moved) {
          auto it = urlMap->find(oldURL);
          if (it == urlMap->end()) continue;
          movedItems.push_back(it->second);
          urlMap->erase(it);
        }
        for (const auto& [url, item] : *urlMap) notMoved.push_back(item);
        if (finished) finished(movedItems, notMoved, error);
      },
      context, std::move(identities));
}

namespace {
std::string failureText(const ItemFailure& f, const QString& message) {
  return Tr::FileErrorWithCodeAndMsg()
      .replace(QLatin1String("$0"), QString::number(f.code))
      .replace(QLatin1String("$1"), message)
      .toStdString();
}
}  // namespace

std::string FailureText(const ItemFailure& f) {
  return failureText(
      f, f.err == ESTALE ? Tr::ItemReplacedSinceFound() : QString::fromLocal8Bit(std::strerror(f.err ? f.err : EIO)));
}

std::string TrashFailureText(const ItemFailure& f) {
  if (f.code != MacFS::dirNFErr) return FailureText(f);
  // A trash folder that is there but was refused is named, with why: "no
  // Trash folder" would send the user looking for one that exists.
  QString why;
  switch (f.refusal) {
    case Trash::Refusal::None: return failureText(f, Tr::VolumeHasNoTrashFolder());
    case Trash::Refusal::Owner: why = Tr::TrashFolderBelongsToAnotherUser(); break;
    case Trash::Refusal::OpenToOthers: why = Tr::TrashFolderIsOpenToOthers(); break;
    case Trash::Refusal::NotAFolder: why = Tr::TrashFolderIsNoFolder(); break;
    case Trash::Refusal::TopOwner: why = Tr::VolumeTopBelongsToAnotherUser(); break;
  }
  const QString folder = QString::fromLocal8Bit(f.trashFolder.data(), qsizetype(f.trashFolder.size()));
  return failureText(f, why.replace(QLatin1String("$0"), folder));
}

void MoveItemsToTrashViaFinder(const std::vector<FolderItem>& items, bool& hadError, bool& allDone,
                               std::string& errorText, std::vector<ItemFailure>* notMoved) {
  hadError = false;
  allDone = false;
  std::vector<ItemFailure> failures = MoveToTrash(items);
  if (notMoved) *notMoved = failures;
  if (failures.empty()) {
    allDone = true;
    return;
  }
  // Every item that stays is reported: failures with the same code and
  // message share one text, followed by the paths of their items.
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  for (const ItemFailure& f : failures) {
    const std::string text = TrashFailureText(f);
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == text; });
    if (it == groups.end()) {
      groups.emplace_back(text, std::vector<std::string>());
      it = groups.end() - 1;
    }
    it->second.push_back(f.item.NativePath());
  }
  errorText.clear();
  for (const auto& [text, paths] : groups) {
    if (!errorText.empty()) errorText += "\n";
    errorText += text;
    for (const std::string& p : paths) errorText += "\n" + p;
  }
  hadError = true;
}

void SetDeleteListedHookForTesting(std::function<void(const std::string&)> hook) { gListedHook.Set(std::move(hook)); }

}  // namespace Files
