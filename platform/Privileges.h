#pragma once
// Privileges — the copy started with administrator rights gives them up,
// and takes back the few it needs only where the administrator acts.
//
// DropToUser turns the process, while it is still one thread, into the
// invoking user: real, effective, saved and file-system user and group ids
// and the supplementary groups are that user's. Of root's capabilities it
// keeps in its permitted set only kKept (CHOWN, DAC_OVERRIDE,
// DAC_READ_SEARCH, FOWNER, FSETID, KILL, SETGID, SETUID); every other one is
// gone from every set, the bounding set included, so neither this process
// nor any program it starts can get them back. The effective set is then
// empty and the process not dumpable (the user cannot attach to it or read
// its memory).
//
// Capabilities belong to threads: the raw capget/capset system calls act on
// the calling thread alone, and a thread starts with the effective set of
// the thread that made it. Each thread therefore sets its own at rest
// (AtRest: CAP_DAC_READ_SEARCH on the threads that read what a search
// finds, nothing on the others) and changes it for a scope with Scoped
// (exactly these) or Raise (these besides), which put back what was there
// on every way out. Before a drop (a normal copy, a root shell) every one of
// these does nothing: the thread keeps what it has.
//
// Threads: DropToUser before any other thread exists; the rest on any
// thread, for that thread; RegainRootInChild only in a forked child before
// exec (async-signal-safe).
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace Privileges {

// Capability bits, as the kernel numbers them.
inline constexpr uint64_t kChown = uint64_t(1) << 0;
inline constexpr uint64_t kDacOverride = uint64_t(1) << 1;
inline constexpr uint64_t kDacReadSearch = uint64_t(1) << 2;
inline constexpr uint64_t kFowner = uint64_t(1) << 3;
inline constexpr uint64_t kFsetid = uint64_t(1) << 4;
inline constexpr uint64_t kKill = uint64_t(1) << 5;
inline constexpr uint64_t kSetgid = uint64_t(1) << 6;
inline constexpr uint64_t kSetuid = uint64_t(1) << 7;
/// What the dropped process may still raise.
inline constexpr uint64_t kKept = 0xff;

/// Becomes the user `uid` with the primary group `gid` and the
/// supplementary groups `groups` (see the file's note). False, with `why`
/// in a few words, when any step failed or could not be verified; the
/// caller then must not go on.
bool DropToUser(uid_t uid, gid_t gid, const std::vector<gid_t>& groups, std::string& why);

/// Whether DropToUser succeeded in this process.
bool Dropped();

/// The calling thread's sets, as the kernel reports them (0 on failure).
uint64_t ThreadEffective();
uint64_t ThreadPermitted();

/// Sets the calling thread's effective set to `caps` (within its
/// permitted set); the permitted and inheritable sets stay as they are.
bool SetThreadEffective(uint64_t caps);

/// A thread's set at rest. Readers: the threads that read what a search
/// finds (the walk, the collectors of facts, kinds, icons and sizes,
/// previews), which may read any folder and file. Others: nothing.
enum class Role { Reader, Other };
/// Sets the calling thread's effective set for `role`; nothing before a drop.
void AtRest(Role role);

/// For its scope, the calling thread's effective set is exactly `caps`
/// (within kKept); the set before comes back at its end. Nothing before a
/// drop. Nest freely.
class Scoped {
 public:
  explicit Scoped(uint64_t caps);
  ~Scoped();
  Scoped(const Scoped&) = delete;
  Scoped& operator=(const Scoped&) = delete;
  /// False when the set could not be made: the caller does not act.
  bool ok() const { return mOk; }

 private:
  bool mActive = false;
  bool mOk = true;
  uint64_t mBefore = 0;
};

/// For its scope, `caps` are raised on the calling thread besides what it
/// has; lowered again at its end. Nothing before a drop.
class Raise {
 public:
  explicit Raise(uint64_t caps);
  ~Raise();
  Raise(const Raise&) = delete;
  Raise& operator=(const Raise&) = delete;
  bool ok() const { return mOk; }

 private:
  bool mActive = false;
  bool mOk = true;
  uint64_t mBefore = 0;
};

/// For its scope, the calling thread makes files as root: its file-system
/// user and group are 0 (CAP_SETUID and CAP_SETGID raised for the switch),
/// which brings the file-system capabilities into its effective set as the
/// kernel does for a file-system user 0. What it makes is root's from the
/// start, never the invoking user's for a moment. The ids and the set before
/// come back at its end. Nothing before a drop (the process's own ids).
class AsRootsFiles {
 public:
  AsRootsFiles();
  ~AsRootsFiles();
  AsRootsFiles(const AsRootsFiles&) = delete;
  AsRootsFiles& operator=(const AsRootsFiles&) = delete;
  bool ok() const { return mOk; }

 private:
  bool mActive = false;
  bool mOk = true;
  uint64_t mBefore = 0;
};

/// The environment a program started as root gets (root's home and no
/// folder of the user's), set once before the drop; empty when none.
void SetRootChildEnvironment(std::vector<std::string> env);
/// Null when none was set; otherwise a null-ended array for execve.
char* const* RootChildEnvironment();
/// The value of `name` in that environment; empty when it has none.
std::string RootChildVariable(const char* name);

/// The environment a program started as the invoking user gets (that
/// user's home and folders, not the copy's own, which are root's), set once
/// at the copy's start; empty when none.
void SetUserChildEnvironment(std::vector<std::string> env);
/// Null when none was set; otherwise a null-ended array for execve.
char* const* UserChildEnvironment();

/// In a child forked by the dropped process, before exec: takes root's ids
/// back (user, group, groups {0}), so that the program runs as root with at
/// most the kept capabilities, and adds 022 to the umask. Async-signal-safe.
/// True on success.
bool RegainRootInChild();

}  // namespace Privileges
