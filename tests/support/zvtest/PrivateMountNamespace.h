#pragma once
// InPrivateMountNamespace — runs a test's step in a child process with a
// mount namespace of its own, so that the step may mount (a tmpfs, a bind
// mount) without touching the machine's mounts. The child ends with the
// step's value as its exit status; 77 stands for "cannot mount here" (no
// namespace could be made, or the step's own mount failed): the test skips.
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace zvtest {

inline int InPrivateMountNamespace(const std::function<int()>& fn) {
  pid_t pid = ::fork();
  if (pid < 0) return 77;
  if (pid == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
    _exit(fn());
  }
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return 255;
  return WEXITSTATUS(status);
}

}  // namespace zvtest
