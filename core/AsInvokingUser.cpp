#include "core/AsInvokingUser.h"

#include <grp.h>
#include <pwd.h>
#include <sys/fsuid.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "core/AppServices.h"
#include "platform/Privileges.h"

namespace App {
namespace {

// The thread's own supplementary groups (glibc's setgroups would set them
// for every thread of the process).
bool setThreadGroups(const std::vector<gid_t>& groups) {
  return ::syscall(SYS_setgroups, groups.size(), groups.empty() ? nullptr : groups.data()) == 0;
}

std::vector<gid_t> groupsOfUser(uid_t uid, gid_t gid) {
  std::vector<gid_t> groups{gid};
  // getpwuid_r: guards are made on several threads at once (the log, the
  // preference writer, the GUI thread).
  passwd pwBuf{};
  passwd* pw = nullptr;
  char buf[4096];
  if (::getpwuid_r(uid, &pwBuf, buf, sizeof buf, &pw) != 0 || !pw) return groups;
  int n = 32;
  for (int tries = 0; tries < 4; ++tries) {
    groups.assign(size_t(n), 0);
    int count = n;
    if (::getgrouplist(pw->pw_name, gid, groups.data(), &count) >= 0) {
      groups.resize(size_t(count));
      return groups;
    }
    n = count > n ? count : n * 2;
  }
  return {gid};
}

// The guard in force on this thread: an inner one (a log line written
// while a search file is saved, say) changes nothing and undoes nothing.
thread_local const AsInvokingUser* tOuter = nullptr;

}  // namespace

AsInvokingUser::AsInvokingUser() {
  if (!RunsAsRoot()) return;
  if (tOuter) {
    mOk = tOuter->ok();
    return;
  }
  tOuter = this;
  mActive = true;
  mEffective = Privileges::ThreadEffective();
  if (::geteuid() == 0) {
    // Still root (a root process that never became the user): the
    // file-system ids and groups too, while CAP_SETUID and CAP_SETGID are
    // there to change them. Groups first: once the file-system user is not
    // root, nothing else may change.
    const uid_t uid = InvokingUid();
    const gid_t gid = InvokingGid();
    const int count = ::getgroups(0, nullptr);
    mRootGroups.resize(size_t(count > 0 ? count : 0));
    if (count > 0 && ::getgroups(count, mRootGroups.data()) != count) mRootGroups.clear();
    mSwitched = true;
    ::setfsgid(gid);
    mOk = setThreadGroups(groupsOfUser(uid, gid)) && ::setfsgid(gid_t(-1)) == int(gid);
    ::setfsuid(uid);
    mOk = mOk && ::setfsuid(uid_t(-1)) == int(uid);
  }
  // Nothing raised on this thread while the guard lives: not the right to
  // read any file, not CAP_SYSLOG's kernel addresses, nothing.
  mOk = Privileges::SetThreadEffective(0) && Privileges::ThreadEffective() == 0 && mOk;
}

AsInvokingUser::~AsInvokingUser() {
  if (!mActive) return;
  tOuter = nullptr;
  Privileges::SetThreadEffective(mEffective);
  if (!mSwitched) return;
  ::setfsuid(::geteuid());
  ::setfsgid(::getegid());
  setThreadGroups(mRootGroups);
  // Root's file-system user back brings the file capabilities back with it.
  Privileges::SetThreadEffective(mEffective);
}

}  // namespace App
