// The copy started for another user sets its own descriptor limit and CPU
// affinity: what the user lowered before starting it comes back up. Run in
// a forked child (the settings belong to the process), with no right needed:
// a process may raise its soft limit to its hard one and widen its own
// affinity; with root's rights the hard limit rises to the floor as well.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include "platform/OwnLimits.h"
#include "zvtest/ChildReport.h"

namespace {

std::vector<int> affinity() {
  std::vector<int> cpus;
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
  return cpus;
}

// Whether this process may raise a hard limit (CAP_SYS_RESOURCE in effect).
bool mayRaiseHardLimits() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind("CapEff:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> 24) & 1;
  return false;
}

rlim_t nrOpen() {
  std::ifstream in("/proc/sys/fs/nr_open");
  unsigned long long n = 0;
  return in >> n ? rlim_t(n) : rlim_t(Platform::kOwnFileLimitFloor);
}

TEST(OwnLimits, ReadsTheKernelsListsOfCpus) {
  using List = std::vector<unsigned>;
  EXPECT_EQ(Platform::ParseCpuList("0-7\n"), (List{0, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(Platform::ParseCpuList("0"), (List{0}));
  EXPECT_EQ(Platform::ParseCpuList("0-1,4,6-7\n"), (List{0, 1, 4, 6, 7}));
  for (const char* bad : {"", "\n", "3-1", "1,1", "2,0", "a", "0-", "-3", "0,,1", "0,", "1 2", "0-99999999"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(Platform::ParseCpuList(bad).has_value());
  }
}

// The user's `prlimit --nofile=130:130` and a soft limit lowered below the
// hard one, with `taskset` to one CPU: afterwards the soft limit is the
// hard one (raised to the floor where the process may), and the process
// may run on every CPU it could before.
TEST(OwnLimits, TheLimitsAndCoresTheUserSetAreNotKept) {
  const std::vector<int> before = affinity();
  ASSERT_FALSE(before.empty());
  struct rlimit start {};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &start), 0);
  const bool mayRaise = mayRaiseHardLimits();
  const rlim_t floor = std::min<rlim_t>(Platform::kOwnFileLimitFloor, nrOpen());
  struct Case {
    const char* what;
    rlim_t soft, hard;
  };
  for (const Case& c : {Case{"soft lowered", 70, start.rlim_max}, Case{"both lowered", 130, 130}}) {
    SCOPED_TRACE(c.what);
    const std::string report = zvtest::ChildReport([&](std::string& report) {
      const struct rlimit lowered { c.soft, std::min(c.hard, start.rlim_max) };
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(before.front(), &one);
      if (::setrlimit(RLIMIT_NOFILE, &lowered) != 0 || ::sched_setaffinity(0, sizeof one, &one) != 0) {
        report += "could not lower the limit or the affinity\n";
        return;
      }
      const std::string notSet = Platform::TakeOwnLimits();
      struct rlimit now {};
      ::getrlimit(RLIMIT_NOFILE, &now);
      const rlim_t want = mayRaise ? std::max(lowered.rlim_max, floor) : lowered.rlim_max;
      if (now.rlim_cur != now.rlim_max || now.rlim_max < want)
        report += "limit " + std::to_string(now.rlim_cur) + ":" + std::to_string(now.rlim_max) + "\n";
      const std::vector<int> after = affinity();
      if (!std::includes(after.begin(), after.end(), before.begin(), before.end()))
        report += "runs on " + std::to_string(after.size()) + " of " + std::to_string(before.size()) + " CPUs\n";
      if (mayRaise && !notSet.empty()) report += "said: " + notSet + "\n";
    });
    EXPECT_EQ(report, "");
  }
}

}  // namespace
