#pragma once
// What the benches' runs share beside their measures: the machine's load as a
// run begins (figures are only comparable within one run on a shared
// machine), and perf's control fifo for profiling a single step.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace benchrun {

/// "load average at start: L on N cores" and a line feed.
inline void PrintLoadAtStart() {
  double load[1] = {0};
  getloadavg(load, 1);
  std::printf("load average at start: %.1f on %ld cores\n", load[0], sysconf(_SC_NPROCESSORS_ONLN));
}

/// Writes `command` ("enable", "disable") to the perf control fifo named by
/// the environment variable `fifoVariable`, when it is set (perf record
/// --control fifo:PATH -D -1). A program names one variable: the fifo is
/// opened at the first call.
inline void PerfControl(const char* fifoVariable, const char* command) {
  static FILE* ctl = [fifoVariable] {
    const char* path = std::getenv(fifoVariable);
    return path ? std::fopen(path, "w") : nullptr;
  }();
  if (!ctl) return;
  std::fprintf(ctl, "%s\n", command);
  std::fflush(ctl);
}

}  // namespace benchrun
