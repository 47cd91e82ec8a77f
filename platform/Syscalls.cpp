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
#include <mutex>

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

}  // namespace Platform
