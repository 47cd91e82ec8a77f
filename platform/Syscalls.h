#pragma once
// Thin wrappers of the Linux system calls the walk and the references use.
// No state beyond the one-time file-limit raise; any thread.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#ifndef STATX_ATTR_MOUNT_ROOT
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif

namespace Platform {

/// The record getdents64 fills.
struct Dirent64 {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

/// getdents64(fd, buf, size): bytes filled, 0 at the end, -1 with errno.
long GetDents64(int fd, void* buf, size_t size);

/// statx(dirfd, path, flags, mask, out): 0 or -1 with errno.
int Statx(int dirfd, const char* path, int flags, unsigned mask, struct statx* out);

/// Whether the kernel said in `st` if it is the root of a mount (Linux 5.8+;
/// before, callers compare the device or mount id with the parent's).
inline bool MountRootKnown(const struct statx& st) { return (st.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0; }
/// True when `st` is, by the kernel's word, the root of a mount.
inline bool IsMountRoot(const struct statx& st) {
  return MountRootKnown(st) && (st.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

/// openat2 with RESOLVE_NO_XDEV for a folder below `dirfd`:
/// O_RDONLY|O_DIRECTORY|O_NOFOLLOW|O_CLOEXEC. A mount point answers -1 with
/// EXDEV. When the kernel has no openat2 (ENOSYS), falls back to openat and
/// a statx mount-root check (the same answer, one call more).
int OpenFolderNoXdev(int dirfd, const char* name);
/// openat(dirfd, name, O_RDONLY|O_DIRECTORY|O_NOFOLLOW|O_CLOEXEC).
int OpenFolder(int dirfd, const char* name);
/// False when openat2 is missing and callers must compare devices.
bool OpenFolderNoXdevSupported();

/// Opens the folder `rel` (names separated by "/", relative) below `dirfd`
/// as an O_PATH descriptor, never anywhere else: no symbolic link on the
/// way is followed (ELOOP, or ENOTDIR for the last name), no mount is
/// crossed (EXDEV), and ".." cannot climb above `dirfd` (openat2 with
/// RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV). A path longer
/// than the kernel takes in one call is opened in pieces, each below the
/// one before. Without openat2 it is walked by OpenFolderBeneathStepwise.
/// -1 with errno on failure; the caller closes the descriptor.
int OpenFolderBeneath(int dirfd, std::string_view rel);
/// The same, one name at a time, each opened O_NOFOLLOW relative to the one
/// before and checked not to be the root of a mount; "." is passed over and
/// ".." refused (EXDEV).
int OpenFolderBeneathStepwise(int dirfd, std::string_view rel);

/// Opens the folder `path` (absolute, or relative to the working folder) as
/// an O_PATH descriptor for the *at calls, however long the path is: it is
/// walked one component at a time, each opened relative to the one before,
/// so PATH_MAX does not limit it (a name longer than NAME_MAX still fails).
/// Symbolic links on the way are followed as realpath follows them, and
/// with `canonical` the folder's path with every link, "." and ".."
/// resolved is given (what realpath gives, at any length). -1 with errno on
/// failure; the caller closes the descriptor.
int OpenFolderPath(const std::string& path, std::string* canonical = nullptr);

/// Opens the folder `path` (absolute) as an O_PATH descriptor for the *at
/// calls that act in it, one component at a time, each opened O_NOFOLLOW: a
/// symbolic link on the way is followed only when root owns it (the
/// system's layout, a /home that points elsewhere), any other gives ELOOP.
/// -1 with `err` on failure; the caller closes the descriptor.
int OpenFolderNoLinks(const std::string& path, int& err);

/// Raises the soft RLIMIT_NOFILE to the hard limit once per process and
/// returns the soft limit in force.
long RaiseFileLimit();

/// statfs f_type of an open fd, 0 on failure.
uint64_t FsMagicOf(int fd);

/// Number of online cores (at least 1).
int OnlineCores();

/// The cores the calling thread may run on: the number of CPUs in its
/// affinity mask (taskset, a container's cpuset), at most the online count,
/// at least 1. Every default thread count starts from this one, not from
/// OnlineCores() or std::thread::hardware_concurrency(), which count the
/// whole machine. Threads inherit the mask of the thread that starts them.
int UsableCores();

}  // namespace Platform
