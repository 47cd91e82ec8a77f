#pragma once
// Whether a file was opened, seen from outside: an inotify descriptor
// (IN_NONBLOCK) with IN_OPEN watches on the files a test must never see
// opened (a device, a FIFO, root's file behind a user's link).
#include <sys/inotify.h>
#include <unistd.h>

namespace zvtest {

/// Whether any watched file was opened since `watch` was last read; reads
/// every pending event.
inline bool AnyOpened(int watch) {
  alignas(inotify_event) char buf[4096];
  bool any = false;
  for (ssize_t n; (n = ::read(watch, buf, sizeof buf)) > 0;)
    for (ssize_t off = 0; off < n;) {
      const auto* e = reinterpret_cast<const inotify_event*>(buf + off);
      any = any || (e->mask & IN_OPEN);
      off += ssize_t(sizeof(inotify_event) + e->len);
    }
  return any;
}

}  // namespace zvtest
