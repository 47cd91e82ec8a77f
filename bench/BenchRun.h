#pragma once
// What the benches' runs share beside their measures: the machine's load as a
// run begins (figures are only comparable within one run on a shared
// machine), perf's control fifo for profiling a single step, the process's
// resident size, this thread's CPU time, and an application that times the
// events it delivers.
#include <unistd.h>

#include <QElapsedTimer>
#include <QEvent>
#include <QObject>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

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

/// The process's resident size now, in MB.
inline double ResidentMB() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return double(resident) * double(sysconf(_SC_PAGESIZE)) / 1048576.0;
}

/// This thread's CPU time so far, in nanoseconds and in milliseconds.
inline int64_t ThreadCpuNs() {
  timespec ts{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}
inline double ThreadCpuMs() { return double(ThreadCpuNs()) / 1e6; }

/// One event an application delivered at the outermost level (TimingApp).
struct Delivery {
  // Named before the delivery: a deferred delete ends the receiver.
  const char* receiverClass = nullptr;
  const char* parentClass = nullptr;  // the receiver's parent's; null when it has none
  int type = 0;                       // the event's
  double wallMs = 0;
  double cpuMs = 0;  // this thread's: what the scheduler's share leaves out
};

/// An application (App: QApplication) that times each event it delivers at
/// the outermost level while `timing` is set, in wall time and in this
/// thread's CPU time, and tells `Delivered` of each.
template <class App>
class TimingApp : public App {
 public:
  using App::App;
  bool notify(QObject* receiver, QEvent* event) override {
    if (!timing || mDepth > 0) return App::notify(receiver, event);
    Delivery d;
    d.receiverClass = receiver->metaObject()->className();
    if (const QObject* parent = receiver->parent()) d.parentClass = parent->metaObject()->className();
    d.type = int(event->type());
    ++mDepth;
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = ThreadCpuMs();
    const bool r = App::notify(receiver, event);
    d.cpuMs = ThreadCpuMs() - cpu0;
    d.wallMs = double(wall.nsecsElapsed()) / 1e6;
    --mDepth;
    Delivered(d);
    return r;
  }
  bool timing = true;

 protected:
  virtual void Delivered(const Delivery& d) = 0;

 private:
  int mDepth = 0;
};

}  // namespace benchrun
