#pragma once
// BSD — the few C-library file-system calls the rest of the system uses.
//
// Paths are raw bytes (std::string) passed as NUL-terminated strings. The
// records hold the Linux structs (64-bit inodes and devices) plus the named
// fields callers read. No state, no shared buffers: any thread may call.
// Failures return the C library's value (-1, false, nullopt) and leave errno
// for BSD::errno_() right after the call.
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fs/FolderItem.h"

namespace BSD {

struct stat_t {
  struct ::stat st {};
  uint64_t dev() const { return st.st_dev; }  ///< makedev form
  uint32_t mode() const { return st.st_mode; }
};

struct statfs_t {
  struct ::statfs st {};
  std::string fstypename;   ///< file-system type name from mountinfo ("ext4", "nfs4")
  std::string mntonname;    ///< mount point
  std::string mntfromname;  ///< mount source
};

struct dirent_t {
  uint64_t ino = 0;
  unsigned char type = 0;  ///< DT_*
  std::string name;        ///< raw bytes
};

/// An open directory (closedir on destruction).
class DirHandle;
using Dir = std::unique_ptr<DirHandle, void (*)(DirHandle*)>;

int lstat(const std::string& path, stat_t& out);
/// statfs of the path, with the type name and mount point filled from
/// mountinfo (the mount holding the path). Stats the path: never call it on
/// the GUI thread for a path on a network mount.
int statfs(const std::string& path, statfs_t& out);
int errno_();
bool IsSymlink(const std::string& path);
int chown(const std::string& path, uint32_t uid, uint32_t gid);
Dir opendir(const std::string& path);
bool readdir(DirHandle* dir, dirent_t& out);
int closedir(Dir& dir);
std::string nameFromDir(const dirent_t& d);
uint32_t getuid();
uint32_t getgid();
/// Every entry name of a folder, "." and ".." included, in listing order;
/// empty when it cannot be opened.
std::vector<std::string> ReadDir(const std::string& path);
/// Whether `path` is the root of a mount and whether it is an automount
/// trigger. False (both outputs false) when the path cannot be reached.
bool GetMountPointInfo(const std::string& path, bool& isMountPoint, bool& isTrigger);
/// One record per mounted file system (from mountinfo; no statfs of any
/// mount, so safe on the GUI thread); pseudo file systems included.
std::vector<statfs_t> getfsstat();
int open(const std::string& path, int flags);
int64_t read(int fd, void* buf, uint32_t count);
/// Closes fd (when not 0 or negative) and sets it to 0; true when close() returned 0.
bool close(int& fd);
int readlink(const std::string& path, char* buf, size_t size);
/// The device number (st_dev) of the item, not following a final link;
/// UINT64_MAX on failure.
uint64_t DevIDFromPath(const std::string& path);
inline constexpr uint64_t kNoDevice = UINT64_MAX;
/// The device number of a file item (its path, not following a final link).
inline uint64_t DevIDFromFolderItem(const FolderItem& item) {
  return item.IsNull() ? kNoDevice : DevIDFromPath(item.NativePath());
}
/// rename that never replaces: renameat2(RENAME_NOREPLACE). -1 with EEXIST
/// when the target exists.
int renameNoReplace(const std::string& from, const std::string& to);

}  // namespace BSD
