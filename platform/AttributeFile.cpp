#include "platform/AttributeFile.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

int OpenAttributeFile(int dirfd, const char* name, size_t maxBytes, FinalLink link) {
  if (!name || !*name) {
    errno = ENOENT;
    return -1;
  }
  const int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (link == FinalLink::Refuse ? O_NOFOLLOW : 0);
  const int fd = ::openat(dirfd, name, flags);
  if (fd < 0) return -1;
  struct stat st {};
  int e = 0;
  if (::fstat(fd, &st) != 0)
    e = errno;
  else if (!S_ISREG(st.st_mode))
    e = EINVAL;
  else if (uint64_t(st.st_size) > maxBytes)
    e = EFBIG;
  if (e) {
    ::close(fd);
    errno = e;
    return -1;
  }
  return fd;
}

int ReadAttributeFile(int dirfd, const char* name, size_t maxBytes, FinalLink link, std::string& out, bool* cut) {
  out.clear();
  if (cut) *cut = false;
  // A file that says it is larger is still opened when a cut is asked for:
  // its first bytes are what the caller keeps.
  const int fd = OpenAttributeFile(dirfd, name, cut ? SIZE_MAX : maxBytes, link);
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
