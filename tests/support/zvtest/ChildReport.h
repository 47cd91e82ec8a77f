#pragma once
// Runs a test body in a forked child, where the calling thread is the only
// one (as in a copy that has just started and may still change its user or
// its rights), and hands back what the body reported, one failure a line; a
// child that died, or was ended by its alarm, adds a line saying so.
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <functional>
#include <string>

namespace zvtest {

// `alarmSeconds` (0: none) ends a child that hangs, so that a read which
// should never block fails the test instead of holding it.
inline std::string ChildReport(const std::function<void(std::string& report)>& body, unsigned alarmSeconds = 0) {
  int p[2];
  if (::pipe(p) != 0) return "no pipe";
  const pid_t pid = ::fork();
  if (pid < 0) return "no fork";
  if (pid == 0) {
    ::close(p[0]);
    if (alarmSeconds) ::alarm(alarmSeconds);
    std::string report;
    body(report);
    for (size_t done = 0; done < report.size();) {
      const ssize_t n = ::write(p[1], report.data() + done, report.size() - done);
      if (n <= 0) break;
      done += size_t(n);
    }
    ::_exit(0);
  }
  ::close(p[1]);
  std::string report;
  char buf[4096];
  for (ssize_t n; (n = ::read(p[0], buf, sizeof buf)) > 0;) report.append(buf, size_t(n));
  ::close(p[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) report += "the child died\n";
  return report;
}

}  // namespace zvtest
