#pragma once
// The copy running as root reads and writes files for the user who started
// it (recent searches, a saved search, its default search, the preferences,
// the log), in places that user controls. Checking a folder first and
// acting in it with root's power afterwards leaves a window in which the
// user can swap the folder for a link to one of root's folders or files; a
// path the user handed over names whatever the user likes. So those reads
// and writes are made with nothing more than the user's own rights: for as
// long as an AsInvokingUser lives, the calling thread has no effective
// capability at all, and its file-system user, group and supplementary
// groups are the invoking user's. The kernel then refuses exactly what that
// user could not do, whatever a path resolves to (a link to /proc/kallsyms
// shows the zeros the user sees), and what gets created belongs to the user
// from the start.
//
// The root copy has become that user at its start (platform/Privileges), so
// the guard only empties the thread's effective set; in a root process that
// did not (tests) it also sets the file-system ids and groups. Either change
// is the calling thread's alone (capset and the raw setgroups system call,
// not glibc's, which would change every thread). In a normal copy nothing
// changes. Guards nest: one made while another lives on the thread changes
// nothing, and its end leaves the outer one in force; a capability raised
// inside one (Privileges::Raise) is lowered again at that raise's end.
//
// Threads: any; a guard is used on the thread that made it.
#include <sys/types.h>

#include <cstdint>
#include <vector>

namespace App {

class AsInvokingUser {
 public:
  AsInvokingUser();
  ~AsInvokingUser();
  AsInvokingUser(const AsInvokingUser&) = delete;
  AsInvokingUser& operator=(const AsInvokingUser&) = delete;

  /// False when the root copy could not take the user's rights: the
  /// caller then reads and writes nothing.
  bool ok() const { return mOk; }

 private:
  bool mActive = false;
  bool mSwitched = false;
  bool mOk = true;
  uint64_t mEffective = 0;
  std::vector<gid_t> mRootGroups;
};

}  // namespace App
