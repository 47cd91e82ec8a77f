#include "platform/Privileges.h"

#include <dirent.h>
#include <linux/capability.h>
#include <sys/fsuid.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <grp.h>

namespace Privileges {
namespace {

std::atomic<bool> gDropped{false};
std::vector<std::string> gChildEnv;
std::vector<char*> gChildEnvp;
std::vector<std::string> gUserChildEnv;
std::vector<char*> gUserChildEnvp;

struct Sets {
  uint64_t effective = 0;
  uint64_t permitted = 0;
  uint64_t inheritable = 0;
};

// The calling thread's sets (pid 0: this thread, whatever glibc does).
bool get(Sets& s) {
  __user_cap_header_struct hdr{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &hdr, data) != 0) return false;
  s.effective = uint64_t(data[0].effective) | uint64_t(data[1].effective) << 32;
  s.permitted = uint64_t(data[0].permitted) | uint64_t(data[1].permitted) << 32;
  s.inheritable = uint64_t(data[0].inheritable) | uint64_t(data[1].inheritable) << 32;
  return true;
}

bool set(const Sets& s) {
  __user_cap_header_struct hdr{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  data[0].effective = uint32_t(s.effective);
  data[1].effective = uint32_t(s.effective >> 32);
  data[0].permitted = uint32_t(s.permitted);
  data[1].permitted = uint32_t(s.permitted >> 32);
  data[0].inheritable = uint32_t(s.inheritable);
  data[1].inheritable = uint32_t(s.inheritable >> 32);
  return ::syscall(SYS_capset, &hdr, data) == 0;
}

// The highest capability this kernel knows: PR_CAPBSET_READ refuses the
// first number past it.
int lastCap() {
  int last = 63;
  while (last > 0 && ::prctl(PR_CAPBSET_READ, last, 0, 0, 0) < 0) --last;
  return last;
}

int threadCount() {
  DIR* d = ::opendir("/proc/self/task");
  if (!d) return -1;
  int n = 0;
  while (const dirent* e = ::readdir(d))
    if (e->d_name[0] != '.') ++n;
  ::closedir(d);
  return n;
}

bool fail(std::string& why, const char* step) {
  why = std::string(step) + ": " + std::strerror(errno ? errno : EPERM);
  return false;
}

}  // namespace

bool DropToUser(uid_t uid, gid_t gid, const std::vector<gid_t>& groups, std::string& why) {
  errno = 0;
  // The ids below change for every thread (glibc), the capabilities only
  // for this one: another thread would keep all of root's.
  if (threadCount() != 1) {
    errno = EBUSY;
    return fail(why, "other threads already run");
  }
  // The capabilities outlive the change of user...
  if (::prctl(PR_SET_KEEPCAPS, 1, 0, 0, 0) != 0) return fail(why, "keeping capabilities");
  // ...but only the kept ones, in every set: the bounding set first, while
  // CAP_SETPCAP is still there to drop it.
  const int last = lastCap();
  for (int cap = 8; cap <= last; ++cap)
    if (::prctl(PR_CAPBSET_DROP, cap, 0, 0, 0) != 0) return fail(why, "dropping the bounding set");
  if (::prctl(PR_CAP_AMBIENT, PR_CAP_AMBIENT_CLEAR_ALL, 0, 0, 0) != 0 && errno != EINVAL)
    return fail(why, "clearing the ambient set");
  if (::setgroups(groups.size(), groups.empty() ? nullptr : groups.data()) != 0) return fail(why, "setting the groups");
  if (::setresgid(gid, gid, gid) != 0) return fail(why, "setting the group");
  if (::setresuid(uid, uid, uid) != 0) return fail(why, "setting the user");
  Sets s;
  if (!get(s)) return fail(why, "reading the capabilities");
  s.permitted &= kKept;
  s.effective = 0;
  s.inheritable = 0;
  if (!set(s)) return fail(why, "setting the capabilities");
  if (::prctl(PR_SET_KEEPCAPS, 0, 0, 0, 0) != 0) return fail(why, "ending keeping capabilities");
  if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) return fail(why, "making the process not dumpable");

  // What the kernel now says, not what was asked.
  uid_t r = 0, e = 0, sv = 0;
  gid_t rg = 0, eg = 0, sg = 0;
  errno = EPERM;
  if (::getresuid(&r, &e, &sv) != 0 || r != uid || e != uid || sv != uid) return fail(why, "the user did not change");
  if (::getresgid(&rg, &eg, &sg) != 0 || rg != gid || eg != gid || sg != gid)
    return fail(why, "the group did not change");
  Sets now;
  if (!get(now) || (now.permitted & ~kKept) != 0 || now.effective != 0 || now.inheritable != 0)
    return fail(why, "capabilities are left");
  for (int cap = 8; cap <= last; ++cap)
    if (::prctl(PR_CAPBSET_READ, cap, 0, 0, 0) != 0) return fail(why, "the bounding set is left");
  if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) return fail(why, "the process is still dumpable");
  gDropped.store(true, std::memory_order_release);
  return true;
}

bool Dropped() { return gDropped.load(std::memory_order_acquire); }

uint64_t ThreadEffective() {
  Sets s;
  return get(s) ? s.effective : 0;
}

uint64_t ThreadPermitted() {
  Sets s;
  return get(s) ? s.permitted : 0;
}

bool SetThreadEffective(uint64_t caps) {
  Sets s;
  if (!get(s)) return false;
  s.effective = caps;
  return set(s);
}

void AtRest(Role role) {
  if (!Dropped()) return;
  SetThreadEffective(role == Role::Reader ? kDacReadSearch : 0);
}

Scoped::Scoped(uint64_t caps) {
  if (!Dropped()) return;
  mActive = true;
  Sets s;
  mOk = get(s);
  mBefore = s.effective;
  mOk = mOk && (s.effective == (caps & kKept) || SetThreadEffective(caps & kKept));
}

Scoped::~Scoped() {
  if (mActive) SetThreadEffective(mBefore);
}

Raise::Raise(uint64_t caps) {
  if (!Dropped()) return;
  mActive = true;
  Sets s;
  mOk = get(s);
  mBefore = s.effective;
  mOk = mOk && SetThreadEffective(s.effective | (caps & kKept));
}

Raise::~Raise() {
  if (mActive) SetThreadEffective(mBefore);
}

AsRootsFiles::AsRootsFiles() {
  if (!Dropped()) return;
  mActive = true;
  Sets s;
  mOk = get(s);
  mBefore = s.effective;
  mOk = mOk && SetThreadEffective(s.effective | kSetuid | kSetgid);
  // Group first: with the file-system user 0 the switch of the group still
  // needs CAP_SETGID, which is raised either way.
  if (mOk) {
    ::setfsgid(0);
    ::setfsuid(0);
    mOk = ::setfsgid(gid_t(-1)) == 0 && ::setfsuid(uid_t(-1)) == 0;
  }
  // The switch to user 0 brought the file-system capabilities; nothing
  // beyond them and what was there stays.
  mOk = mOk && SetThreadEffective(mBefore | kChown | kDacOverride | kDacReadSearch | kFowner | kFsetid);
}

AsRootsFiles::~AsRootsFiles() {
  if (!mActive) return;
  // Back to the user's own (real) ids, which needs no capability; leaving
  // user 0 drops the file-system capabilities, the set before comes back.
  ::setfsuid(::getuid());
  ::setfsgid(::getgid());
  SetThreadEffective(mBefore);
}

void SetRootChildEnvironment(std::vector<std::string> env) {
  gChildEnv = std::move(env);
  gChildEnvp.clear();
  if (gChildEnv.empty()) return;
  for (std::string& v : gChildEnv) gChildEnvp.push_back(v.data());
  gChildEnvp.push_back(nullptr);
}

char* const* RootChildEnvironment() { return gChildEnvp.empty() ? nullptr : gChildEnvp.data(); }

std::string RootChildVariable(const char* name) {
  const std::string prefix = std::string(name) + "=";
  for (const std::string& v : gChildEnv)
    if (v.compare(0, prefix.size(), prefix) == 0) return v.substr(prefix.size());
  return {};
}

void SetUserChildEnvironment(std::vector<std::string> env) {
  gUserChildEnv = std::move(env);
  gUserChildEnvp.clear();
  if (gUserChildEnv.empty()) return;
  for (std::string& v : gUserChildEnv) gUserChildEnvp.push_back(v.data());
  gUserChildEnvp.push_back(nullptr);
}

char* const* UserChildEnvironment() { return gUserChildEnvp.empty() ? nullptr : gUserChildEnvp.data(); }

bool RegainRootInChild() {
  // What the program makes is never writable by group or others for the
  // invoking user's umask (of 0, say): the union with 022, as sudo takes it.
  ::umask(::umask(0) | 022);
  // Raw system calls: the child of a threaded process may call nothing that
  // takes a lock; glibc's setgroups and setresuid signal other threads.
  Sets s;
  if (!get(s)) return false;
  s.effective = s.permitted;
  if (!set(s)) return false;
  const gid_t rootGroup = 0;
  if (::syscall(SYS_setgroups, 1, &rootGroup) != 0) return false;
  if (::syscall(SYS_setresgid, 0, 0, 0) != 0) return false;
  // Becoming user 0 again fills the effective set from the permitted one;
  // the program then gets what the bounding set leaves.
  return ::syscall(SYS_setresuid, 0, 0, 0) == 0;
}

}  // namespace Privileges
