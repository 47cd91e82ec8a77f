#include "platform/Syscalls.h"

#include <fcntl.h>
#include <sched.h>
#include <linux/openat2.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/PathParts.h"

namespace Platform {

long GetDents64(int fd, void* buf, size_t size) { return ::syscall(SYS_getdents64, fd, buf, size); }

int Statx(int dirfd, const char* path, int flags, unsigned mask, struct statx* out) {
  return ::statx(dirfd, path, flags, mask, out);
}

namespace {
std::atomic<bool> gNoOpenat2{false};
constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
}  // namespace

int OpenFolder(int dirfd, const char* name) { return ::openat(dirfd, name, kFolderFlags); }

int OpenFolderNoXdev(int dirfd, const char* name) {
  if (!gNoOpenat2.load(std::memory_order_relaxed)) {
    struct open_how how {};
    how.flags = kFolderFlags;
    how.resolve = RESOLVE_NO_XDEV;
    long fd = ::syscall(SYS_openat2, dirfd, name, &how, sizeof how);
    if (fd >= 0 || errno != ENOSYS) return int(fd);
    gNoOpenat2.store(true, std::memory_order_relaxed);
  }
  // No openat2 (kernels before 5.6): open, then ask whether we landed on
  // the root of another mount — one statx more per folder.
  int fd = OpenFolder(dirfd, name);
  if (fd < 0) return fd;
  struct statx st;
  if (::statx(fd, "", AT_EMPTY_PATH, 0, &st) == 0 && IsMountRoot(st)) {
    ::close(fd);
    errno = EXDEV;
    return -1;
  }
  return fd;
}

bool OpenFolderNoXdevSupported() {
  if (gNoOpenat2.load(std::memory_order_relaxed)) return false;
  int fd = OpenFolderNoXdev(AT_FDCWD, "/");
  if (fd >= 0) ::close(fd);
  return !gNoOpenat2.load(std::memory_order_relaxed);
}

namespace {

constexpr int kBeneathFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

// One openat2 call for a piece no longer than the kernel takes.
int OpenBeneathOnce(int dirfd, const std::string& piece) {
  if (!gNoOpenat2.load(std::memory_order_relaxed)) {
    struct open_how how {};
    how.flags = kBeneathFlags;
    how.resolve = RESOLVE_BENEATH | RESOLVE_NO_SYMLINKS | RESOLVE_NO_XDEV;
    long fd = ::syscall(SYS_openat2, dirfd, piece.c_str(), &how, sizeof how);
    if (fd >= 0 || errno != ENOSYS) return int(fd);
    gNoOpenat2.store(true, std::memory_order_relaxed);
  }
  return OpenFolderBeneathStepwise(dirfd, piece);
}

}  // namespace

int OpenFolderBeneath(int dirfd, std::string_view rel) {
  // Pieces shorter than PATH_MAX, cut at a "/": each is opened below the one
  // before, which the previous call has already confined below `dirfd`.
  int at = -1;  // ours to close: the folder reached so far
  std::string piece;
  for (size_t i = 0;;) {
    size_t len = rel.size() - i;
    if (len >= PATH_MAX) {
      const size_t cut = rel.rfind('/', i + PATH_MAX - 1);
      if (cut == std::string_view::npos || cut <= i) {
        if (at >= 0) ::close(at);
        errno = ENAMETOOLONG;
        return -1;
      }
      len = cut - i;
    }
    piece.assign(rel.substr(i, len));
    const int fd = OpenBeneathOnce(at >= 0 ? at : dirfd, piece);
    const int err = errno;
    if (at >= 0) ::close(at);
    if (fd < 0) {
      errno = err;
      return -1;
    }
    at = fd;
    i += len;
    if (i >= rel.size()) return at;
    ++i;  // the "/" cut at
  }
}

int OpenFolderBeneathStepwise(int dirfd, std::string_view rel) {
  int at = -1;  // ours to close: the folder reached so far
  auto fail = [&at](int err) {
    if (at >= 0) ::close(at);
    errno = err;
    return -1;
  };
  std::string name;
  for (size_t i = 0; i <= rel.size();) {
    size_t end = rel.find('/', i);
    if (end == std::string_view::npos) end = rel.size();
    name.assign(rel.substr(i, end - i));
    i = end + 1;
    if (name.empty() || name == ".") continue;
    if (name == "..") return fail(EXDEV);
    const int fd = ::openat(at >= 0 ? at : dirfd, name.c_str(), kBeneathFlags);
    if (fd < 0) return fail(errno);
    struct statx st;
    if (::statx(fd, "", AT_EMPTY_PATH, 0, &st) == 0 && IsMountRoot(st)) {
      ::close(fd);
      return fail(EXDEV);
    }
    if (at >= 0) ::close(at);
    at = fd;
  }
  return at >= 0 ? at : fail(ENOENT);  // no name at all
}

int OpenFolderPath(const std::string& path, std::string* canonical) {
  if (path.empty()) {
    errno = ENOENT;
    return -1;
  }
  std::string at;  // the canonical path of `fd`
  if (path[0] == '/') {
    at = "/";
  } else {
    char* cwd = ::getcwd(nullptr, 0);
    if (!cwd) return -1;
    at = cwd;
    std::free(cwd);
  }
  int fd = ::open(at.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return -1;
  std::vector<std::string> rest;  // the components still to walk, the next one last
  auto push = [&rest](const std::string& p) {
    std::vector<std::string> parts;
    for (size_t i = 0; i < p.size();) {
      size_t j = p.find('/', i);
      if (j == std::string::npos) j = p.size();
      if (j > i) parts.push_back(p.substr(i, j - i));
      i = j + 1;
    }
    rest.insert(rest.end(), parts.rbegin(), parts.rend());
  };
  push(path);
  auto failed = [&fd](int err) {
    ::close(fd);
    errno = err;
    return -1;
  };
  int links = 0;
  while (!rest.empty()) {
    const std::string c = std::move(rest.back());
    rest.pop_back();
    if (c == ".") continue;
    if (c == "..") {
      // `at` has no link in it: its parent is the parent by name.
      const int up = ::openat(fd, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (up < 0) return failed(errno);
      ::close(fd);
      fd = up;
      at = ParentOf(at);
      continue;
    }
    const int next = ::openat(fd, c.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return failed(errno);
    struct stat st;
    if (::fstat(next, &st) != 0) {
      const int err = errno;
      ::close(next);
      return failed(err);
    }
    if (S_ISLNK(st.st_mode)) {
      char buf[PATH_MAX];
      const ssize_t n = ++links <= 40 ? ::readlinkat(next, "", buf, sizeof buf) : -1;
      const int err = n < 0 ? (links > 40 ? ELOOP : errno) : 0;
      ::close(next);
      if (n < 0) return failed(err);
      if (n == 0 || size_t(n) >= sizeof buf) return failed(n == 0 ? ENOENT : ENAMETOOLONG);
      const std::string target(buf, size_t(n));
      if (target[0] == '/') {
        ::close(fd);
        fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) return -1;
        at = "/";
      }
      push(target);
      continue;
    }
    if (!S_ISDIR(st.st_mode)) {
      ::close(next);
      return failed(ENOTDIR);
    }
    ::close(fd);
    fd = next;
    at = at == "/" ? "/" + c : at + "/" + c;
  }
  if (canonical) *canonical = std::move(at);
  return fd;
}

long RaiseFileLimit() {
  static std::once_flag once;
  std::call_once(once, [] {
    struct rlimit rl {};
    if (::getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < rl.rlim_max) {
      rl.rlim_cur = rl.rlim_max;
      ::setrlimit(RLIMIT_NOFILE, &rl);
    }
  });
  struct rlimit rl {};
  if (::getrlimit(RLIMIT_NOFILE, &rl) != 0) return 1024;
  return rl.rlim_cur == RLIM_INFINITY ? 1L << 20 : long(rl.rlim_cur);
}

uint64_t FsMagicOf(int fd) {
  struct statfs sf {};
  if (::fstatfs(fd, &sf) != 0) return 0;
  return uint64_t(sf.f_type);
}

int OnlineCores() {
  long n = ::sysconf(_SC_NPROCESSORS_ONLN);
  return n < 1 ? 1 : int(n);
}

int UsableCores() {
  const int online = OnlineCores();
  // The mask is sized for the configured CPUs (a fixed cpu_set_t holds 1024
  // and sched_getaffinity fails with EINVAL on a machine with more).
  long configured = ::sysconf(_SC_NPROCESSORS_CONF);
  for (size_t cpus = size_t(std::max<long>({configured, long(online), 1024}));; cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (!set) return online;
    const size_t bytes = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(bytes, set);
    const int rc = ::sched_getaffinity(0, bytes, set);
    const int err = errno;
    const int count = rc == 0 ? CPU_COUNT_S(bytes, set) : 0;
    CPU_FREE(set);
    if (rc == 0) return std::clamp(count, 1, online);
    if (err != EINVAL || cpus >= (size_t(1) << 20)) return online;
  }
}

// One component at a time, so that what is checked and deleted afterwards
// is reached through real folders only. A link owned by root is the
// system's layout (/home pointing elsewhere, say) and is followed; any other
// link fails with ELOOP: a link planted by someone else in a folder on the
// way must never redirect a delete.
int OpenFolderNoLinks(const std::string& path, int& err) {
  std::vector<std::string> rest;  // components still to walk, last first
  auto pushPath = [&rest](const std::string& p) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i < p.size()) {
      size_t j = p.find('/', i);
      if (j == std::string::npos) j = p.size();
      if (j > i) parts.push_back(p.substr(i, j - i));
      i = j + 1;
    }
    rest.insert(rest.end(), parts.rbegin(), parts.rend());
  };
  if (path.empty() || path[0] != '/') {
    err = EINVAL;
    return -1;
  }
  int fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return -1;
  }
  pushPath(path);
  int links = 0;
  while (!rest.empty()) {
    const std::string c = std::move(rest.back());
    rest.pop_back();
    if (c == ".") continue;
    const int next = ::openat(fd, c.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (next < 0 || ::fstat(next, &st) != 0) {
      err = errno;
      if (next >= 0) ::close(next);
      ::close(fd);
      return -1;
    }
    if (S_ISLNK(st.st_mode)) {
      char buf[PATH_MAX];
      const ssize_t n = st.st_uid == 0 && ++links <= 40 ? ::readlinkat(next, "", buf, sizeof buf) : -1;
      ::close(next);
      if (n <= 0 || size_t(n) >= sizeof buf) {
        err = ELOOP;
        ::close(fd);
        return -1;
      }
      const std::string target(buf, size_t(n));
      if (target[0] == '/') {
        ::close(fd);
        fd = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) {
          err = errno;
          return -1;
        }
      }
      pushPath(target);
      continue;
    }
    ::close(fd);
    fd = next;
    if (!S_ISDIR(st.st_mode)) {
      ::close(fd);
      err = ENOTDIR;
      return -1;
    }
  }
  return fd;
}

}  // namespace Platform
