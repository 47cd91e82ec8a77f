#pragma once
// OwnLimits — the settings a copy started for another user takes as its own.
//
// pkexec and sudo hand the program they start the resource limits and the
// CPU affinity of the process that asked, and the walk takes its descriptor
// budget from RLIMIT_NOFILE and its thread count from the affinity mask: a
// user who starts Find All as `taskset -c 5 prlimit --nofile=130:130 pkexec
// …` would choose how the root copy's walk is laid out (one walker, 65
// descriptors). The root copy therefore sets both itself, while it still
// has root's rights (a hard limit is raised only with CAP_SYS_RESOURCE).
//
// What it leaves as handed over, on purpose: the nice value and scheduling
// policy (a weight the user may lower for their own request, and the user
// can load the cores as well), RLIMIT_NPROC (it counts the user's processes,
// which the user can fill anyway; the walk goes on with the threads it got),
// and the limits of memory, stack, file size and CPU time, as sudo and
// pkexec hand them on. The umask of a program started as root is
// Privileges::RegainRootInChild's.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {

/// The least descriptor limit the copy takes: twice the walk's largest
/// budget (4096), so the walk holds as many folders as it ever does and as
/// many descriptors are left for the rest (the collectors, the toolkit).
inline constexpr uint64_t kOwnFileLimitFloor = 8192;

/// The CPUs of a list as the kernel writes it ("0-3,8,10-11\n"), in
/// order; nullopt for text that is no such list (empty, a range that runs
/// backwards, other characters).
std::optional<std::vector<unsigned>> ParseCpuList(std::string_view text);

/// Sets the process's own descriptor limit and CPU affinity: RLIMIT_NOFILE,
/// soft and hard, to the larger of its hard limit and kOwnFileLimitFloor
/// (bounded by /proc/sys/fs/nr_open; without the right to raise the hard
/// limit, the soft one to it), and the affinity to the machine's online
/// CPUs (/sys/devices/system/cpu/online; the kernel keeps those of the
/// process's cpuset). Affinity is per thread and inherited: call while the
/// process is one thread, before any other starts. "" when both were set,
/// else what was not, in a few words; what could be set is set either way.
std::string TakeOwnLimits();

}  // namespace Platform
