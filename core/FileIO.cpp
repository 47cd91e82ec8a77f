/*
 * Reads, writes and renames files by bare name inside an already open folder. UserFolder::Open
 * yields the folder descriptor or an errno; the operations that take a UserFolder refuse a failed
 * one, switch to the invoking user's identity and then use the *at system calls. Whatever may
 * create a file passes through openCreating, which also checks its type and owner. Failures travel
 * as errno values: returned directly, or left in errno beside a -1.
 */
#include "core/FileIO.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

#include "core/AppServices.h"
#include "core/AsInvokingUser.h"

namespace CoreFileIO {
namespace {

// For the root copy: the folder must be the invoking user's own.
int checkOwner(int fd) {
  // A normal copy accepts any folder. For the root copy, a folder owned by uid 0 while the
  // invoking uid is 1000 gives EPERM.
  if (!App::RunsAsRoot()) return 0;
  struct stat st {};
  if (::fstat(fd, &st) != 0) return errno;
  if (!S_ISDIR(st.st_mode)) return ENOTDIR;
  return st.st_uid == App::InvokingUid() ? 0 : EPERM;
}

// Returns a descriptor the caller must close, or -1 with errno set; ReplaceFile depends on seeing
// EEXIST there. `mode` counts only when the file is new, and the umask narrows it.
int openCreating(const UserFolder& dir, const std::string& name, int flags, unsigned mode) {
  if (!dir.ok()) {
    errno = dir.error();
    return -1;
  }
  App::AsInvokingUser asUser;
  if (!asUser.ok()) {
    errno = EPERM;
    return -1;
  }
  // O_NONBLOCK: a FIFO in the file's place (anyone may make one in a folder
  // of theirs) fails at once instead of blocking the writer; only a regular
  // file is written.
  const int fd =
      ::openat(dir.fd(), name.c_str(), flags | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK, mode);
  // O_NONBLOCK alone does not stop a FIFO that already has a reader, so the type is checked on the
  // open descriptor as well.
  struct stat st {};
  if (fd >= 0 && (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  if (fd >= 0 && App::RunsAsRoot() && !App::FixFileOwnerFd(fd)) {
    // Saved because close() may overwrite errno.
    const int e = errno;
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

}  // namespace

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string NameOf(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Tries the path as it stands first and recurses only on ENOENT. With just /home/u present,
// "/home/u/a/b" recurses to "/home/u/a", which opens /home/u and makes a; then b is made inside
// it.
UserFolder UserFolder::Open(const std::string& path, bool create) {
  if (path.empty()) return UserFolder(-1, ENOENT);
  // The root copy reaches and makes the user's folders as that user.
  App::AsInvokingUser asUser;
  if (!asUser.ok()) return UserFolder(-1, EPERM);
  int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // "/" and "." are their own FolderOf, so without these two tests the recursion would not end.
  if (fd < 0 && errno == ENOENT && create && path != "/" && path != ".") {
    UserFolder parent = Open(FolderOf(path), true);
    if (!parent.ok()) return UserFolder(-1, parent.error());
    const std::string name = NameOf(path);
    // EEXIST is accepted since another process may have made the folder meanwhile; the openat
    // below decides whether it is usable.
    if (::mkdirat(parent.fd(), name.c_str(), 0700) != 0 && errno != EEXIST) return UserFolder(-1, errno);
    fd = ::openat(parent.fd(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0 && App::RunsAsRoot()) App::FixFileOwnerFd(fd);  // ours, new: the user's from now on
  }
  if (fd < 0) return UserFolder(-1, errno);
  // Also covers a failed ownership change above, whose result is not tested there: the actual
  // owner is read here.
  if (const int e = checkOwner(fd)) {
    ::close(fd);
    return UserFolder(-1, e);
  }
  return UserFolder(fd, 0);
}

UserFolder::~UserFolder() {
  // A moved-from object holds -1, so each descriptor is closed once.
  if (mFd >= 0) ::close(mFd);
}

// `out` is meaningful only when 0 is returned; a read error can leave the part read so far in it.
int ReadWholeFile(const UserFolder& dir, const std::string& name, std::string& out, size_t maxBytes) {
  out.clear();
  if (!dir.ok()) return dir.error();
  App::AsInvokingUser asUser;
  if (!asUser.ok()) return EPERM;
  const int fd = ::openat(dir.fd(), name.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) return errno;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int e = S_ISREG(st.st_mode) ? errno : EINVAL;
    ::close(fd);
    return e ? e : EINVAL;
  }
  if (uint64_t(st.st_size) > maxBytes) {
    ::close(fd);
    return EFBIG;
  }
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return e;
    }
    if (n == 0) break;
    // out.size() never exceeds maxBytes, so the subtraction cannot wrap. With a limit of 100000, a
    // first read of 65536 leaves room for 34464; a next read of 40000 bytes ends in EFBIG.
    if (size_t(n) > maxBytes - out.size()) {
      out.clear();
      ::close(fd);
      return EFBIG;
    }
    out.append(buf, size_t(n));
  }
  ::close(fd);
  return 0;
}

// On false, some bytes may already be in the file. Empty input succeeds without a write.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

int ReplaceFile(const UserFolder& dir, const std::string& name, std::string_view bytes, unsigned mode) {
  if (!dir.ok()) return dir.error();
  App::AsInvokingUser asUser;
  if (!asUser.ok()) return EPERM;
  // One generator per thread, so concurrent callers need no lock.
  static thread_local std::mt19937_64 rng{std::random_device{}()};
  std::string tmp;
  int fd = -1;
  for (int attempt = 0; attempt < 16 && fd < 0; ++attempt) {
    char suffix[32];
    std::snprintf(suffix, sizeof suffix, ".tmp-%012llx", static_cast<unsigned long long>(rng() & 0xFFFFFFFFFFFFull));
    tmp = name + suffix;
    fd = openCreating(dir, tmp, O_WRONLY | O_EXCL, 0600);  // O_EXCL: never an existing file or link
    // Only a name collision earns another random suffix; other errors would just repeat.
    if (fd < 0 && errno != EEXIST) return errno;
  }
  if (fd < 0) return EEXIST;
  int err = 0;
  // Sets the exact mode regardless of the umask; until here the file is private to its owner.
  if (::fchmod(fd, mode) != 0) err = errno;
  if (!err && !WriteAll(fd, bytes)) err = errno ? errno : EIO;
  // Must precede the rename, or a system crash could leave the final name on incomplete data.
  if (!err && ::fsync(fd) != 0) err = errno;
  // Runs even after a failure so the descriptor is not leaked, but the first error is the one
  // reported.
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && ::renameat(dir.fd(), tmp.c_str(), dir.fd(), name.c_str()) != 0) err = errno;
  if (err) ::unlinkat(dir.fd(), tmp.c_str(), 0);
  return err;
}

int OpenForAppend(const UserFolder& dir, const std::string& name, unsigned mode) {
  return openCreating(dir, name, O_WRONLY | O_APPEND, mode);
}

// Empties the existing file at once, unlike ReplaceFile, so a later write failure loses the old
// content.
int OpenForReplace(const UserFolder& dir, const std::string& name, unsigned mode) {
  return openCreating(dir, name, O_WRONLY | O_TRUNC, mode);
}

int OpenLockFile(const UserFolder& dir, const std::string& name) { return openCreating(dir, name, O_RDWR, 0600); }

int Rename(const UserFolder& dir, const std::string& from, const std::string& to) {
  if (!dir.ok()) return dir.error();
  App::AsInvokingUser asUser;
  if (!asUser.ok()) return EPERM;
  // RENAME_NOREPLACE makes the existence test and the rename one atomic step.
  return ::renameat2(dir.fd(), from.c_str(), dir.fd(), to.c_str(), RENAME_NOREPLACE) == 0 ? 0 : errno;
}

}  // namespace CoreFileIO
