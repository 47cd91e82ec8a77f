/*
 * Finds out from a snapshot of /proc whether another copy runs for the same user. ReadProcesses
 * takes the snapshot, and AnotherCopyFor judges the table alone, so it also works on one made by
 * hand.
 */
#include "app/InstanceScan.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <unistd.h>
#include <unordered_map>

namespace InstanceScan {

uid_t UserOf(uid_t realUid, const char* pkexecUid) {
  if (realUid != 0 || !pkexecUid || !*pkexecUid) return realUid;
  char* end = nullptr;
  const unsigned long uid = std::strtoul(pkexecUid, &end, 10);
  // The whole string must be a number: for real user 0, "1000" gives 1000, while "10x" leaves 0.
  return end && !*end ? uid_t(uid) : realUid;
}

bool AnotherCopyFor(const std::vector<Process>& table, pid_t self, const std::string& exe, uid_t user) {
  std::unordered_map<pid_t, const Process*> byPid;
  for (const Process& p : table) byPid[p.pid] = &p;
  // pkexec stands between the user's copy and the root copy; a shell or a
  // launcher may stand between as well.
  constexpr int kGenerations = 4;
  // Climbs from parent to parent until it meets a process of the user, a missing parent or pid 1.
  // The bound also ends the climb if the links form a loop.
  auto descendsFromUser = [&](const Process& p) {
    pid_t up = p.parent;
    for (int i = 0; i < kGenerations && up > 1; ++i) {
      const auto it = byPid.find(up);
      if (it == byPid.end()) return false;
      if (it->second->uid == user) return true;
      up = it->second->parent;
    }
    return false;
  };
  for (const Process& p : table) {
    if (p.pid == self || p.exe != exe) continue;
    if (p.uid == user || (p.uid == 0 && descendsFromUser(p))) return true;
  }
  return false;
}

std::vector<Process> ReadProcesses() {
  std::vector<Process> out;
  DIR* proc = ::opendir("/proc");
  if (!proc) return out;
  while (dirent* e = ::readdir(proc)) {
    char* end = nullptr;
    const long pid = std::strtol(e->d_name, &end, 10);
    // Skips entries that are not processes, such as "self".
    if (!end || *end || pid <= 0) continue;
    Process p;
    p.pid = pid_t(pid);
    char path[64];
    std::snprintf(path, sizeof path, "/proc/%ld/status", pid);
    FILE* status = std::fopen(path, "re");
    // The process may have ended since it was listed.
    if (!status) continue;
    bool haveUid = false;
    char line[256];
    while (std::fgets(line, sizeof line, status)) {
      if (std::strncmp(line, "PPid:", 5) == 0) p.parent = pid_t(std::strtol(line + 5, nullptr, 10));
      if (std::strncmp(line, "Uid:", 4) == 0) {
        p.uid = uid_t(std::strtoul(line + 4, nullptr, 10));
        haveUid = true;
      }
    }
    std::fclose(status);
    if (!haveUid) continue;
    std::snprintf(path, sizeof path, "/proc/%ld/exe", pid);
    char target[4096];
    const ssize_t n = ::readlink(path, target, sizeof target - 1);
    // readlink adds no terminator, so the length is passed. If it fails, the process stays in the
    // table with an empty exe, as it may still link a root copy to its user.
    if (n > 0) p.exe.assign(target, size_t(n));
    out.push_back(std::move(p));
  }
  ::closedir(proc);
  return out;
}

}  // namespace InstanceScan
