/*
 * Thin wrappers over Linux file-system calls: paths go in as std::string, and results come back in
 * small records or as the C library's own return value. The statfs wrapper finds a path's mount by
 * matching the mount id from statx against the parsed mountinfo, while getfsstat turns that whole
 * table into records. Listing a folder runs opendir, then readdir until it answers false, then
 * closedir, and the deleter stored in Dir covers a caller that leaves early. Nothing is kept
 * between calls except errno.
 */
#include "fs/BSD.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/Mountinfo.h"
#include "platform/Syscalls.h"

namespace BSD {

// dir goes null once closedir() has closed the stream, so the deleter then frees only the wrapper.
class DirHandle {
 public:
  DIR* dir = nullptr;
};

namespace {
void closeHandle(DirHandle* h) {
  if (h) {
    if (h->dir) ::closedir(h->dir);
    delete h;
  }
}

// The mountinfo entry of the mount holding `path` (by mount id).
bool mountOf(const std::string& path, Platform::MountEntry& out) {
  struct statx st;
  // Success alone is not enough: a kernel that does not know STATX_MNT_ID ignores the request and
  // leaves the bit out of stx_mask. AT_NO_AUTOMOUNT keeps the lookup from mounting anything.
  if (Platform::Statx(AT_FDCWD, path.c_str(), AT_NO_AUTOMOUNT, STATX_MNT_ID, &st) != 0 || !(st.stx_mask & STATX_MNT_ID))
    return false;
  for (auto& m : Platform::ParseMountinfo(Platform::ReadMountinfoText())) {
    if (uint64_t(m.mountId) == st.stx_mnt_id) {
      out = std::move(m);
      return true;
    }
  }
  return false;
}
}  // namespace

int lstat(const std::string& path, stat_t& out) { return ::lstat(path.c_str(), &out.st); }

int statfs(const std::string& path, statfs_t& out) {
  if (::statfs(path.c_str(), &out.st) != 0) return -1;
  Platform::MountEntry m;
  // The mount lookup may change errno although statfs succeeded, so the value is put back. A
  // failed lookup still returns 0 and leaves the three names as the caller passed them.
  int saved = errno;
  if (mountOf(path, m)) {
    out.fstypename = m.fsType;
    out.mntonname = m.mountPoint;
    out.mntfromname = m.source;
  }
  errno = saved;
  return 0;
}

int errno_() { return errno; }

bool IsSymlink(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

int chown(const std::string& path, uint32_t uid, uint32_t gid) { return ::chown(path.c_str(), uid, gid); }

Dir opendir(const std::string& path) {
  DIR* d = ::opendir(path.c_str());
  if (!d) return Dir(nullptr, closeHandle);
  auto* h = new DirHandle;
  h->dir = d;
  return Dir(h, closeHandle);
}

bool readdir(DirHandle* dir, dirent_t& out) {
  if (!dir || !dir->dir) return false;
  // ::readdir returns null both at the end and on an error; clearing errno first lets the caller
  // tell them apart, since it stays 0 at the end.
  errno = 0;
  struct dirent* e = ::readdir(dir->dir);  // per-handle buffer: safe across threads
  if (!e) return false;
  out.ino = e->d_ino;
  out.type = e->d_type;
  out.name = e->d_name;
  return true;
}

int closedir(Dir& dir) {
  if (!dir) return 0;
  // Closed here rather than by the deleter to obtain the result; dir must then be nulled before
  // reset(), or the deleter would close the stream twice.
  int r = ::closedir(dir->dir);
  dir->dir = nullptr;
  dir.reset();
  return r;
}

std::string nameFromDir(const dirent_t& d) { return d.name; }
uint32_t getuid() { return ::getuid(); }
uint32_t getgid() { return ::getgid(); }

std::vector<std::string> ReadDir(const std::string& path) {
  std::vector<std::string> names;
  Dir d = opendir(path);
  if (!d) return names;
  dirent_t e;
  while (readdir(d.get(), e)) names.push_back(nameFromDir(e));
  closedir(d);
  return names;
}

bool GetMountPointInfo(const std::string& path, bool& isMountPoint, bool& isTrigger) {
  isMountPoint = false;
  isTrigger = false;
  struct statx st;
  if (Platform::Statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS, &st) != 0)
    return false;
  isMountPoint = Platform::IsMountRoot(st);
  // The attribute bit means something only when the mask says the file system reports it.
  isTrigger = (st.stx_attributes_mask & STATX_ATTR_AUTOMOUNT) && (st.stx_attributes & STATX_ATTR_AUTOMOUNT);
  return true;
}

std::vector<statfs_t> getfsstat() {
  std::vector<statfs_t> out;
  for (const auto& m : Platform::ParseMountinfo(Platform::ReadMountinfoText())) {
    // st stays zeroed in these records: sizes and block counts need the statfs wrapper.
    statfs_t r;
    r.fstypename = m.fsType;
    r.mntonname = m.mountPoint;
    r.mntfromname = m.source;
    out.push_back(std::move(r));
  }
  return out;
}

// O_CLOEXEC keeps the descriptor from leaking into programs started with exec. No mode is passed,
// so flags must not ask for a file to be created.
int open(const std::string& path, int flags) { return ::open(path.c_str(), flags | O_CLOEXEC); }

int64_t read(int fd, void* buf, uint32_t count) { return int64_t(::read(fd, buf, count)); }

bool close(int& fd) {
  // 0 stands for "no descriptor" here, so descriptor 0 is never closed. fd is reset even when
  // ::close fails, which makes a second call harmless and returns false.
  if (fd <= 0) return false;
  int r = ::close(fd);
  fd = 0;
  return r == 0;
}

// The bytes in buf are not NUL-terminated; the return value is their length, and a value equal to
// size may mean the target was cut.
int readlink(const std::string& path, char* buf, size_t size) { return int(::readlink(path.c_str(), buf, size)); }

uint64_t DevIDFromPath(const std::string& path) {
  struct stat st;
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return kNoDevice;
  return st.st_dev;
}

// The kernel checks for the target and renames in one step, so no other process can create the
// target in between.
int renameNoReplace(const std::string& from, const std::string& to) {
  return ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE);
}

}  // namespace BSD
