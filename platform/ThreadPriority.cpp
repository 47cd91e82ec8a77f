#include "platform/ThreadPriority.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

namespace ThreadPriority {

// PRIO_PROCESS with a thread's id sets that thread's nice alone (Linux).
void Background() {
  if (Nice() < kBackgroundNice) setpriority(PRIO_PROCESS, id_t(gettid()), kBackgroundNice);
}

int Nice() {
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, id_t(gettid()));
  return errno == 0 ? nice : 0;
}

}  // namespace ThreadPriority
