#pragma once
// Whether another copy of this program runs for the same user: the crash
// dialog stays away while one does (it may be writing the report or the
// preferences the dialog would reset). Another user's copies do not count;
// the user's copy run as root (pkexec, the invoking user in PKEXEC_UID) does,
// seen from either side: a root copy belongs to the user whose process it
// descends from.
#include <string>
#include <sys/types.h>
#include <vector>

namespace InstanceScan {

/// One process as /proc tells it.
struct Process {
  pid_t pid = 0;
  pid_t parent = 0;
  uid_t uid = 0;  ///< the real user
  std::string exe;
};

/// The user a copy runs for: PKEXEC_UID when it runs as root through pkexec,
/// else its real user.
uid_t UserOf(uid_t realUid, const char* pkexecUid);

/// True when `table` holds another process with executable `exe` that runs
/// for `user`: owned by the user, or owned by root and descended (within a
/// few generations) from a process of the user.
bool AnotherCopyFor(const std::vector<Process>& table, pid_t self, const std::string& exe, uid_t user);

/// The processes of /proc that can be read (their executable may be empty).
std::vector<Process> ReadProcesses();

}  // namespace InstanceScan
