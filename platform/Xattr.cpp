/*
 * Reads, sets and removes extended attributes by path, by open descriptor, or by name inside an
 * open folder. The readers that return a whole value measure it and read it again when it changes
 * size between the two calls. The folder variant prefers one system call and falls back to a
 * /proc/self/fd path. The only state kept between calls is an atomic flag that remembers a kernel
 * without that call.
 */
#include "platform/Xattr.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/syscall.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <string>

namespace Platform {

std::optional<std::string> GetXattr(const std::string& path, const char* name) {
  // Most values are small (FinderInfo is 32 bytes): try a stack buffer first.
  char small[256];
  ssize_t n = ::lgetxattr(path.c_str(), name, small, sizeof small);
  if (n >= 0) return std::string(small, size_t(n));
  if (errno != ERANGE) return std::nullopt;
  // The value may grow between measuring and reading: measured at 300 bytes but 400 by the read,
  // it gives ERANGE and the next round measures anew. Four rounds keep constant rewriting from
  // holding the caller here.
  for (int tries = 0; tries < 4; ++tries) {
    ssize_t need = ::lgetxattr(path.c_str(), name, nullptr, 0);
    if (need < 0) return std::nullopt;
    std::string v(size_t(need), '\0');
    n = ::lgetxattr(path.c_str(), name, v.data(), v.size());
    if (n >= 0) {
      // A value that shrank meanwhile leaves padding zeros at the end, which this cuts off.
      v.resize(size_t(n));
      return v;
    }
    if (errno != ERANGE) return std::nullopt;
  }
  return std::nullopt;
}

long XattrSize(const std::string& path, const char* name) { return long(::lgetxattr(path.c_str(), name, nullptr, 0)); }

bool SetXattr(const std::string& path, const char* name, const std::string& value) {
  // Flags 0 creates the attribute or replaces its value.
  return ::lsetxattr(path.c_str(), name, value.data(), value.size(), 0) == 0;
}

bool RemoveXattr(const std::string& path, const char* name) {
  if (::lremovexattr(path.c_str(), name) == 0) return true;
  return errno == ENODATA;
}

namespace {
// "/proc/self/fd/N": setxattr follows this one link to the open item itself
// (fsetxattr refuses an O_PATH descriptor).
std::string fdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }
}  // namespace

// Uses getxattr, not lgetxattr, which would look at the /proc link itself.
std::optional<std::string> GetXattrFd(int fd, const char* name) {
  const std::string path = fdPath(fd);
  for (int tries = 0; tries < 4; ++tries) {
    const ssize_t need = ::getxattr(path.c_str(), name, nullptr, 0);
    if (need < 0) return std::nullopt;
    std::string v(size_t(need), '\0');
    const ssize_t n = ::getxattr(path.c_str(), name, v.data(), v.size());
    if (n >= 0) {
      v.resize(size_t(n));
      return v;
    }
    if (errno != ERANGE) return std::nullopt;
  }
  return std::nullopt;
}

bool SetXattrFd(int fd, const char* name, const std::string& value) {
  return ::setxattr(fdPath(fd).c_str(), name, value.data(), value.size(), 0) == 0;
}

bool RemoveXattrFd(int fd, const char* name) {
  if (::removexattr(fdPath(fd).c_str(), name) == 0) return true;
  return errno == ENODATA;
}

namespace {
// getxattrat(2): the same number on every architecture (new calls share one table).
constexpr long kSysGetxattrat = 464;
// The kernel reads this layout directly, so field order and widths must stay; `value` carries the
// buffer's address.
struct XattrArgs {
  uint64_t value;
  uint32_t size;
  uint32_t flags;
};
// Relaxed access is enough: a thread that sees the flag late only makes one more failing call.
std::atomic<bool> gNoGetxattrat{false};
}  // namespace

long GetXattrAt(int dirfd, const char* name, const char* attr, void* buf, size_t size) {
  // An absolute name does not depend on `dirfd`, and AT_FDCWD has no /proc/self/fd entry.
  if (name[0] == '/' || dirfd == AT_FDCWD) return long(::lgetxattr(name, attr, buf, size));
  if (!gNoGetxattrat.load(std::memory_order_relaxed)) {
    XattrArgs args{reinterpret_cast<uintptr_t>(buf), uint32_t(size), 0};
    long r = ::syscall(kSysGetxattrat, dirfd, name, AT_SYMLINK_NOFOLLOW, attr, &args, sizeof args);
    // Other errors, such as ENODATA, are the real answer. EINVAL falls back for this call only;
    // ENOSYS does so for good.
    if (r >= 0 || (errno != ENOSYS && errno != EINVAL)) return r;
    if (errno == ENOSYS) gNoGetxattrat.store(true, std::memory_order_relaxed);
  }
  char path[4096 + 64];
  int n = snprintf(path, sizeof path, "/proc/self/fd/%d/%s", dirfd, name);
  // A cut path could name a different item, so it is refused.
  if (n < 0 || size_t(n) >= sizeof path) {
    errno = ENAMETOOLONG;
    return -1;
  }
  return long(::lgetxattr(path, attr, buf, size));
}

}  // namespace Platform
