#pragma once
// The copy running as root writes files for the user who started it (recent
// searches, a saved search, its default search). Checking a folder first and
// writing into it as root afterwards leaves a window in which the user can
// swap the folder for a link to one of root's folders; and a path the user
// handed over names whatever the user likes. So those writes are made with
// the user's own identity instead: for as long as an AsInvokingUser lives,
// the calling thread's file-system user and group (setfsuid/setfsgid) and
// its supplementary groups are those of the invoking user. The kernel then
// refuses exactly what that user could not do, whatever a path resolves to,
// and what gets created belongs to the user from the start. Changing the
// file-system user away from 0 also drops the capabilities that would
// override file permissions; they come back with it.
//
// The change is the calling thread's alone (the raw setgroups system call,
// not glibc's, which would change every thread); other threads of the root
// copy go on as root meanwhile. In a normal copy nothing changes. Guards
// nest: one made while another lives on the thread changes nothing, and its
// end leaves the outer one in force.
//
// Threads: any; a guard is used on the thread that made it.
#include <sys/types.h>

#include <vector>

namespace App {

class AsInvokingUser {
 public:
  AsInvokingUser();
  ~AsInvokingUser();
  AsInvokingUser(const AsInvokingUser&) = delete;
  AsInvokingUser& operator=(const AsInvokingUser&) = delete;

  /// False when the root copy could not take the user's identity: the
  /// caller then writes nothing.
  bool ok() const { return mOk; }

 private:
  bool mSwitched = false;
  bool mOk = true;
  std::vector<gid_t> mRootGroups;
};

}  // namespace App
