#include "platform/AttributeFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Privileges.h"
#include "platform/Syscalls.h"
#include "platform/UniqueFd.h"

namespace Platform {
namespace {

bool sameObject(const struct stat& st, ItemIdentity expect) {
  return expect.ino == 0 || (uint64_t(st.st_dev) == expect.dev && uint64_t(st.st_ino) == expect.ino);
}

// Opens for reading the object an O_PATH descriptor holds, when it is a
// regular file within the bound: through its /proc/self/fd name, which
// leads to that very object and to nothing else, whatever its path names
// meanwhile. The kind was decided on `st` before anything was opened.
int openChecked(int pathFd, const struct stat& st, size_t maxBytes) {
  if (!S_ISREG(st.st_mode)) {
    errno = S_ISLNK(st.st_mode) ? ELOOP : EINVAL;
    return -1;
  }
  if (uint64_t(st.st_size) > maxBytes) {
    errno = EFBIG;
    return -1;
  }
  const std::string self = "/proc/self/fd/" + std::to_string(pathFd);
  const int fd = ::open(self.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return -1;
  struct stat now {};
  if (::fstat(fd, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino || !S_ISREG(now.st_mode)) {
    ::close(fd);
    errno = EINVAL;
    return -1;
  }
  return fd;
}

// The name itself opened O_PATH in its folder, without following a final
// link, its status read into `st`: -1 with ESTALE when it is another object
// than `expect`.
int openNamed(int dirfd, const char* name, ItemIdentity expect, struct stat& st) {
  UniqueFd path(::openat(dirfd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (path.get() < 0 || ::fstat(path.get(), &st) != 0) return -1;
  if (!sameObject(st, expect)) {
    errno = ESTALE;
    return -1;
  }
  return path.release();
}

// The name opened O_PATH, its kind decided, then opened for reading: with
// the calling thread's rights, on a thread that holds none beyond the
// user's, so no identity is asked for.
int openPlain(int dirfd, const char* name, size_t maxBytes, bool follow) {
  struct stat st {};
  const UniqueFd path(openNamed(dirfd, name, {}, st));
  if (path.get() < 0) return -1;
  if (!S_ISLNK(st.st_mode) || !follow) return openChecked(path.get(), st, maxBytes);
  const UniqueFd target(::openat(dirfd, name, O_PATH | O_CLOEXEC));
  if (target.get() < 0 || ::fstat(target.get(), &st) != 0) return -1;
  return openChecked(target.get(), st, maxBytes);
}

// A link, or a path that leads through one, is read with no capability:
// as the invoking user in the root copy.
int openAsUser(int dirfd, const char* name, size_t maxBytes, bool follow) {
  const Privileges::Scoped none(0);
  if (!none.ok()) {
    errno = EPERM;
    return -1;
  }
  return openPlain(dirfd, name, maxBytes, follow);
}

// Whether the calling thread reads with a right beyond the user's.
bool holdsRight() { return Privileges::Dropped() && Privileges::ThreadEffective() != 0; }

// With the right: the object itself, by name in its folder held open
// without following a link, checked against `expect`.
int openHeld(int dirfd, const char* name, size_t maxBytes, bool follow, ItemIdentity expect) {
  std::string folder, leaf;
  int heldDir = dirfd;
  UniqueFd held;
  const std::string n(name);
  if (dirfd == AT_FDCWD || n[0] == '/') {
    std::string abs = n;
    if (abs[0] != '/') {
      char cwd[4096];
      if (!::getcwd(cwd, sizeof cwd)) return -1;
      abs = std::string(cwd) + "/" + abs;
    }
    while (abs.size() > 1 && abs.back() == '/') abs.pop_back();
    const size_t slash = abs.rfind('/');
    folder = slash == 0 ? "/" : abs.substr(0, slash);
    leaf = abs.substr(slash + 1);
    if (leaf.empty()) leaf = ".";  // "/" itself: a folder, refused below
    int err = 0;
    held.reset(OpenFolderNoLinks(folder, err));
    if (held.get() < 0) {
      // A link of a user's on the way: what it leads to is read as the user.
      if (err == ELOOP) return openAsUser(AT_FDCWD, name, maxBytes, follow);
      errno = err;
      return -1;
    }
    heldDir = held.get();
  } else if (n.find('/') != std::string::npos) {
    // A path below the caller's folder is walked as the user.
    return openAsUser(dirfd, name, maxBytes, follow);
  } else {
    leaf = n;
  }
  struct stat st {};
  const UniqueFd path(openNamed(heldDir, leaf.c_str(), expect, st));
  if (path.get() < 0) return -1;
  // The link is what was found; what it points at is the user's to read.
  if (S_ISLNK(st.st_mode) && follow) return openAsUser(heldDir, leaf.c_str(), maxBytes, true);
  return openChecked(path.get(), st, maxBytes);  // a link not followed: ELOOP
}

}  // namespace

int OpenAttributeFile(int dirfd, const char* name, size_t maxBytes, FinalLink link, ItemIdentity expect) {
  if (!name || !*name) {
    errno = ENOENT;
    return -1;
  }
  const bool follow = link == FinalLink::Follow;
  return holdsRight() ? openHeld(dirfd, name, maxBytes, follow, expect) : openPlain(dirfd, name, maxBytes, follow);
}

int ReadAttributeFile(int dirfd, const char* name, size_t maxBytes, FinalLink link, std::string& out, bool* cut,
                      ItemIdentity expect) {
  out.clear();
  if (cut) *cut = false;
  // A file that says it is larger is still opened when a cut is asked for:
  // its first bytes are what the caller keeps.
  const int fd = OpenAttributeFile(dirfd, name, cut ? SIZE_MAX : maxBytes, link, expect);
  if (fd < 0) return errno;
  int e = 0;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      e = errno;
      break;
    }
    if (n == 0) break;
    // A file of /proc, or one that grows while it is read, may hold more
    // than its size said: the bound holds whatever the size was.
    const size_t room = maxBytes - out.size();
    out.append(buf, std::min(size_t(n), room));
    if (size_t(n) > room) {
      if (cut)
        *cut = true;
      else
        e = EFBIG;
      break;
    }
  }
  ::close(fd);
  if (e) out.clear();
  return e;
}

}  // namespace Platform
