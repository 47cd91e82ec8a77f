// What the window benchmarks share: a home of their own, the event loop's
// heartbeat, a paged scroll of a view with its per-page figures, and their
// table.
#pragma once

#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QScrollBar>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "bench/BenchRun.h"
#include "core/AppServices.h"
#include "core/SmartPreferences.h"
#include "ui/PaintBands.h"

namespace scrollbench {

/// The style the application sets as it starts (scroll bars drawn in bands,
/// ui/PaintBands.h); with ZV_BENCH_NO_BANDS set, Qt's own, so one binary
/// measures the drawing with and without. After the QApplication is made.
inline void ApplicationStyle() {
  if (!std::getenv("ZV_BENCH_NO_BANDS")) UI::DrawTallControlsInBands();
}

// The window stores its places and choices: a bench runs in a home of its own
// (HOME and the XDG folders), removed when the bench ends.
class BenchHome {
 public:
  explicit BenchHome(const std::string& name) : mPath("/tmp/zv-" + name + "-XXXXXX") {
    if (!mkdtemp(mPath.data())) {
      mPath.clear();
      return;
    }
    for (const char* var : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
      setenv(var, mPath.c_str(), 1);
  }
  // The preference store's last save comes first: written after the folder
  // went, it would bring the folder back.
  ~BenchHome() {
    if (mPath.empty()) return;
    App::Prefs().Flush();
    std::filesystem::remove_all(mPath);
  }
  BenchHome(const BenchHome&) = delete;
  BenchHome& operator=(const BenchHome&) = delete;
  bool ok() const { return !mPath.empty(); }

 private:
  std::string mPath;
};

// What the calling thread's kernel counters say: voluntary switches (it
// waited: a lock, a semaphore, the disk), involuntary ones (it was
// preempted) and minor page faults.
struct ThreadWaits {
  long waits = 0, preempted = 0, faults = 0;
};
inline ThreadWaits threadWaits() {
  struct rusage r {};
  getrusage(RUSAGE_THREAD, &r);
  return {r.ru_nvcsw, r.ru_nivcsw, r.ru_minflt};
}

// The process's context switches so far, all its threads together (the GUI
// thread and every helper it wakes and waits for): voluntary and
// involuntary.
inline long processSwitches() {
  struct rusage r {};
  getrusage(RUSAGE_SELF, &r);
  return r.ru_nvcsw + r.ru_nivcsw;
}

// The time the calling thread has spent runnable but waiting for a processor
// so far (the scheduler's run delay, /proc/thread-self/schedstat), read
// through `fd`, a descriptor of that file opened on the thread; 0 when the
// system does not keep it.
inline qint64 runDelayNs(int fd) {
  char buf[96];
  if (fd < 0) return 0;
  const ssize_t n = ::pread(fd, buf, sizeof buf - 1, 0);
  if (n <= 0) return 0;
  buf[n] = 0;
  unsigned long long ran = 0, waited = 0;
  return std::sscanf(buf, "%llu %llu", &ran, &waited) == 2 ? qint64(waited) : 0;
}

// The event loop's heartbeat: the largest gap between ticks of a 1 ms timer
// (wall clock) and the most GUI-thread CPU time between two ticks. A long
// gap's wall time is the GUI thread's CPU time, the time it was runnable
// but waited for a processor (preempted: the machine's load), and the rest,
// when it slept (a lock, a page fault's wait, the disk; and up to a
// millisecond in the event loop's wait for the next tick).
class Heartbeat {
 public:
  Heartbeat() : mSchedFd(::open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {
    mTimer.setInterval(1);
    mTimer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&mTimer, &QTimer::timeout, [this] {
      const qint64 now = mClock.nsecsElapsed();
      const qint64 cpu = benchrun::ThreadCpuNs();
      const ThreadWaits waits = threadWaits();
      const qint64 delay = runDelayNs(mSchedFd);
      mMax = std::max(mMax, now - mLast);
      mMaxCpu = std::max(mMaxCpu, cpu - mLastCpu);
      if (mLongNs > 0 && now - mLast >= mLongNs)
        mLong.push_back({double(mLast - mStart) / 1e6, double(now - mLast) / 1e6, double(cpu - mLastCpu) / 1e6,
                         double(delay - mLastDelay) / 1e6, waits.waits - mWaits.waits,
                         waits.preempted - mWaits.preempted, waits.faults - mWaits.faults});
      mWaits = waits;
      mLast = now;
      mLastCpu = cpu;
      mLastDelay = delay;
    });
    mClock.start();
    mTimer.start();
    Reset();
  }
  ~Heartbeat() {
    if (mSchedFd >= 0) ::close(mSchedFd);
  }
  Heartbeat(const Heartbeat&) = delete;
  Heartbeat& operator=(const Heartbeat&) = delete;
  void Reset() {
    mMax = 0;
    mMaxCpu = 0;
    mLast = mClock.nsecsElapsed();
    mStart = mLast;
    mLastCpu = benchrun::ThreadCpuNs();
    mLastDelay = runDelayNs(mSchedFd);
    mWaits = threadWaits();
    mLong.clear();
  }
  double MaxGapMs() const { return double(mMax) / 1e6; }
  double MaxCpuMs() const { return double(mMaxCpu) / 1e6; }
  /// Gaps of at least `ms` are listed (0: none), from the next Reset on.
  void ListGapsOver(double ms) { mLongNs = qint64(ms * 1e6); }
  struct Gap {
    double atMs;         // since Reset
    double ms;           // wall clock
    double cpuMs;        // GUI-thread CPU time in it
    double runDelayMs;   // the GUI thread was runnable, waiting for a processor
    long waits = 0;      // the GUI thread waited (voluntary switches)
    long preempted = 0;  // it was preempted
    long faults = 0;     // its minor page faults
  };
  const std::vector<Gap>& LongGaps() const { return mLong; }
  /// "12.3 (cpu 10.1 r1.2 w1 p0 f5) at +250, ..." or "none" (r: ms
  /// runnable, waiting for a processor; w: waits, p: preemptions, f: page
  /// faults in the gap).
  std::string LongGapsText() const {
    std::string out;
    char buf[128];
    for (const Gap& g : mLong) {
      std::snprintf(buf, sizeof buf, "%s%.1f (cpu %.1f r%.1f w%ld p%ld f%ld) at +%.0f", out.empty() ? "" : ", ", g.ms,
                    g.cpuMs, g.runDelayMs, g.waits, g.preempted, g.faults, g.atMs);
      out += buf;
    }
    return out.empty() ? "none" : out;
  }

 private:
  QTimer mTimer;
  QElapsedTimer mClock;
  qint64 mLast = 0;
  qint64 mMax = 0;
  qint64 mLastCpu = 0;
  qint64 mLastDelay = 0;
  int mSchedFd = -1;
  qint64 mMaxCpu = 0;
  qint64 mStart = 0;
  qint64 mLongNs = 0;
  std::vector<Gap> mLong;
  ThreadWaits mWaits;
};

// Spins the event loop for `ms` (a bench may; the product never does).
inline void runFor(double ms) {
  QElapsedTimer c;
  c.start();
  while (double(c.nsecsElapsed()) / 1e6 < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 1);
}

inline bool runUntil(const std::function<bool()>& done, double timeoutMs) {
  QElapsedTimer c;
  c.start();
  while (!done()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
    if (double(c.elapsed()) > timeoutMs) return false;
  }
  return true;
}

struct PageStats {
  std::vector<double> step, stepCpu, stall, busy;
  long switches = 0;  // the process's context switches over all the pages
  void Add(double s, double sc, double st, double b) {
    step.push_back(s);
    stepCpu.push_back(sc);
    stall.push_back(st);
    busy.push_back(b);
  }
  static double pct(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
  }
  // The pages whose step took the most GUI-thread CPU time, worst first.
  void PrintWorst(const char* who, int count) const {
    std::vector<size_t> order(stepCpu.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return stepCpu[a] > stepCpu[b]; });
    std::printf("%s, costliest pages (page: cpu ms):", who);
    for (size_t i = 0; i < order.size() && int(i) < count; ++i) std::printf(" %zu: %.1f", order[i], stepCpu[order[i]]);
    std::printf("\n");
  }
  void Print(const char* who) const {
    std::printf("| %-26s | %6zu | %6.1f | %6.1f | %7.1f | %7.1f | %7.1f | %7.1f | %7.1f | %7.1f | %7.1f |\n", who,
                step.size(), pct(step, 0.5), pct(step, 0.99), pct(step, 1.0), pct(stepCpu, 0.5), pct(stepCpu, 1.0),
                pct(stall, 0.5), pct(stall, 0.99), pct(stall, 1.0), pct(busy, 1.0));
  }
};

inline void header() {
  std::printf("| %-26s | %6s | %6s | %6s | %7s | %7s | %7s | %7s | %7s | %7s | %7s |\n", "view", "pages", "step50",
              "step99", "stepmax", "cpu50", "cpumax", "stall50", "stall99", "stallmx", "busymax");
  const std::string d7(9, '-');
  std::printf("|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|%s|\n", std::string(28, '-').c_str(), std::string(8, '-').c_str(),
              std::string(8, '-').c_str(), std::string(8, '-').c_str(), d7.c_str(), d7.c_str(), d7.c_str(), d7.c_str(),
              d7.c_str(), d7.c_str(), d7.c_str());
}

// Pages through `bar`'s range: scroll one page, paint `viewport` at once,
// let the event loop run for 5 ms. `checkpoint(fraction)` runs with the
// fraction scrolled past when the scroll position passes 1 %, 10 %, 50 % and
// 100 % of the range (and at the last page).
inline PageStats scrollPages(QScrollBar* bar, QWidget* viewport, int page, int maxPages, Heartbeat& beat,
                             const std::function<void(double)>& checkpoint) {
  PageStats stats;
  const long switches0 = processSwitches();
  const int last = bar->maximum();
  const double marks[] = {0.01, 0.10, 0.50, 1.0};
  size_t nextMark = 0;
  for (int p = 0, v = 0; p < maxPages && v < last; ++p) {
    v = std::min(v + page, last);
    beat.Reset();
    QElapsedTimer c;
    c.start();
    const qint64 cpu0 = benchrun::ThreadCpuNs();
    bar->setValue(v);
    viewport->repaint();
    const double step = double(c.nsecsElapsed()) / 1e6;
    const double stepCpu = double(benchrun::ThreadCpuNs() - cpu0) / 1e6;
    runFor(5);
    stats.Add(step, stepCpu, std::max(step, beat.MaxGapMs()), std::max(stepCpu, beat.MaxCpuMs()));
    while (nextMark < std::size(marks) && (double(v) >= marks[nextMark] * last || p + 1 == maxPages)) {
      if (checkpoint) checkpoint(last > 0 ? double(v) / last : 1.0);
      ++nextMark;
    }
  }
  stats.switches = processSwitches() - switches0;
  return stats;
}

}  // namespace scrollbench
