#include "platform/OwnLimits.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Platform {
namespace {

// A small file of /proc or /sys (a number, a list of CPUs); nullopt when
// it cannot be read.
std::optional<std::string> readSmall(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return std::nullopt;
  std::string text(size_t(1) << 16, '\0');
  ssize_t n;
  do {
    n = ::read(fd, text.data(), text.size());
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n < 0 || size_t(n) == text.size()) return std::nullopt;
  text.resize(size_t(n));
  return text;
}

bool parseNumber(std::string_view s, unsigned long long& out) {
  if (s.empty() || s.size() > 18) return false;
  out = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + unsigned(c - '0');
  }
  return true;
}

// The descriptor limit: soft and hard to the larger of the hard limit and
// the floor (at most nr_open, beyond which the kernel refuses any). 0 or
// the errno.
int raiseFileLimit() {
  struct rlimit now {};
  if (::getrlimit(RLIMIT_NOFILE, &now) != 0) return errno;
  rlim_t floor = rlim_t(kOwnFileLimitFloor);
  unsigned long long nrOpen = 0;
  if (const std::optional<std::string> text = readSmall("/proc/sys/fs/nr_open")) {
    std::string_view v = *text;
    while (!v.empty() && (v.back() == '\n' || v.back() == ' ')) v.remove_suffix(1);
    if (parseNumber(v, nrOpen) && nrOpen > 0) floor = std::min(floor, rlim_t(nrOpen));
  }
  const rlim_t want = std::max(now.rlim_max, floor);
  rlimit to{want, want};
  if (::setrlimit(RLIMIT_NOFILE, &to) == 0) return 0;
  const int err = errno;
  // No right to raise the hard limit: the soft one as far as it goes.
  to = {now.rlim_max, now.rlim_max};
  ::setrlimit(RLIMIT_NOFILE, &to);
  return err;
}

// The calling thread's affinity: every online CPU. 0 or the errno.
int everyOnlineCpu() {
  std::optional<std::vector<unsigned>> cpus;
  if (const std::optional<std::string> text = readSmall("/sys/devices/system/cpu/online")) cpus = ParseCpuList(*text);
  if (!cpus) {
    // Every CPU the machine may have: the kernel keeps those that are on.
    const long configured = ::sysconf(_SC_NPROCESSORS_CONF);
    cpus.emplace();
    for (long i = 0; i < std::clamp(configured, 1L, 1L << 20); ++i) cpus->push_back(unsigned(i));
  }
  const size_t count = size_t(cpus->back()) + 1;
  cpu_set_t* set = CPU_ALLOC(count);
  if (!set) return ENOMEM;
  const size_t bytes = CPU_ALLOC_SIZE(count);
  CPU_ZERO_S(bytes, set);
  for (unsigned cpu : *cpus) CPU_SET_S(cpu, bytes, set);
  const int err = ::sched_setaffinity(0, bytes, set) == 0 ? 0 : errno;
  CPU_FREE(set);
  return err;
}

}  // namespace

std::optional<std::vector<unsigned>> ParseCpuList(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.remove_suffix(1);
  if (text.empty()) return std::nullopt;
  std::vector<unsigned> cpus;
  while (!text.empty()) {
    const size_t comma = text.find(',');
    const std::string_view part = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    const size_t dash = part.find('-');
    unsigned long long first = 0, last = 0;
    if (!parseNumber(part.substr(0, dash), first)) return std::nullopt;
    last = first;
    if (dash != std::string_view::npos && !parseNumber(part.substr(dash + 1), last)) return std::nullopt;
    if (last < first || last >= (1u << 20) || (!cpus.empty() && first <= cpus.back())) return std::nullopt;
    for (unsigned long long cpu = first; cpu <= last; ++cpu) cpus.push_back(unsigned(cpu));
    if (comma != std::string_view::npos && text.empty()) return std::nullopt;
  }
  return cpus;
}

std::string TakeOwnLimits() {
  std::string notSet;
  if (const int err = raiseFileLimit()) notSet = std::string("the descriptor limit (") + std::strerror(err) + ")";
  if (const int err = everyOnlineCpu())
    notSet += std::string(notSet.empty() ? "" : " and ") + "the CPU affinity (" + std::strerror(err) + ")";
  return notSet.empty() ? notSet : notSet + " could not be set";
}

}  // namespace Platform
