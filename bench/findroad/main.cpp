// find_road_bench — the road from the Find button to a filled result set, as
// the find window drives it (criteria row, source choice, SearchTask, the
// result set's sink, the status mailbox and its queued status writes) on a
// real event loop, side by side with the headless driver zvsearch on the
// same search in the same run. Also reports the longest time the GUI thread
// did not get back to its event loop while the search ran (a 1 ms timer
// measures the gaps between its ticks).
//
//   find_road_bench [--runs N] [--zvsearch PATH] [--results-window] [TREE] [NEEDLE]
//   find_road_bench --screenshot FILE.png [TREE]
//
// With --results-window the hand-over opens a real results window and the
// road ends when its first rows are shown (then the window is closed and
// its closing is measured as well); without it the road ends at the
// hand-over. Every event the GUI thread delivers meanwhile is timed (wall
// and thread CPU time, by receiver class and event type), so the report
// names what took the GUI thread's time; a stall longer than the longest
// event is time the scheduler gave to other threads and processes.
//
// TREE defaults to /tmp/zvbench/tree1m (bench/make-tree.py TREE --files
// 1000000), NEEDLE to "report". Runs alternate (driver, window, driver ...)
// and the medians are printed. --screenshot shows a find window with a
// name typed in and writes a picture of it, with TREE while it searches that
// tree (run it under xvfb-run with QT_QPA_PLATFORM=xcb to see the real look).
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <QtTest/QTest>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchRun.h"
#include "core/AppServices.h"
#include "core/PrefKeys.h"
#include "core/SmartPreferences.h"
#include "platform/Allocator.h"
#include "results/CollectionManager.h"
#include "results/FindResults.h"
#include "search/SaveableSearchInfo.h"
#include "windows/find/FindServices.h"
#include "windows/find/FindWin.h"
#include "windows/find/FindCriteriaRows.h"
#include "windows/results/ResultsWin.h"

namespace {

// The application, timing every event it delivers at the outermost level
// while `timing` is set: the longest delivery per receiver class and event
// type, in wall and in this thread's CPU time.
class TimingApp : public benchrun::TimingApp<QApplication> {
 public:
  TimingApp(int& argc, char** argv) : benchrun::TimingApp<QApplication>(argc, argv) { timing = false; }
  struct Cost {
    int count = 0;
    double totalMs = 0, maxMs = 0, maxCpuMs = 0;
  };
  std::map<QString, Cost> costs;

 protected:
  void Delivered(const benchrun::Delivery& d) override {
    const QString key = QString::fromLatin1(d.receiverClass) + " #" + QString::number(d.type);
    Cost& c = costs[key];
    ++c.count;
    c.totalMs += d.wallMs;
    if (d.wallMs > c.maxMs) {
      c.maxMs = d.wallMs;
      c.maxCpuMs = d.cpuMs;
    }
  }
};

TimingApp* gApp = nullptr;

// Turns the event loop until `ready` holds; says so on stderr when it does
// not within ten minutes (the figures of that run are then not to be read).
// The loop waits for its next event as the application's does (a 1 ms timer
// wakes it to look), never sleeping between passes: QTest::qWaitFor sleeps
// 10 ms after each, which the heartbeat counted as a stall of the window's.
template <class F>
bool WaitFor(F ready, const char* what) {
  QTimer look;
  look.setInterval(1);
  look.start();
  QElapsedTimer waited;
  waited.start();
  while (!ready()) {
    if (waited.elapsed() > 600000) {
      std::fprintf(stderr, "find road: timed out waiting for %s\n", what);
      return false;
    }
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  return true;
}

// Turns the event loop for `ms` milliseconds, as WaitFor does.
void TurnFor(int ms) {
  QElapsedTimer t;
  t.start();
  WaitFor([&] { return t.elapsed() >= ms; }, "the time to pass");
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

// One run of the headless driver; wall seconds of the whole command. The
// event loop keeps turning meanwhile (a 1 ms timer), so `stallMs` is the
// longest gap an idle GUI thread sees while a search loads the machine: the
// floor against which the window's own stalls are read.
double RunDriver(const std::string& zvsearch, const std::string& zvn, long& matches, double& stallMs) {
  const auto t0 = std::chrono::steady_clock::now();
  const std::string out = zvn + ".out";
  pid_t pid = ::fork();
  if (pid == 0) {
    FILE* f = std::freopen(out.c_str(), "w", stdout);
    (void)f;
    ::execl(zvsearch.c_str(), zvsearch.c_str(), zvn.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  stallMs = 0;
  QElapsedTimer sinceTick;
  sinceTick.start();
  QTimer ticker;
  ticker.setInterval(1);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    stallMs = std::max(stallMs, double(sinceTick.nsecsElapsed()) / 1e6);
    sinceTick.restart();
  });
  ticker.start();
  int status = 0;
  if (!WaitFor([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, "the driver")) ::waitpid(pid, &status, 0);
  ticker.stop();
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  std::ifstream in(out);
  matches = 0;
  std::string line;
  while (std::getline(in, line)) ++matches;
  std::remove(out.c_str());
  return secs;
}

struct WindowRun {
  double seconds = 0;
  double longestStallMs = 0;
  double stallAtMs = 0;  // when the longest stall ended, from the press of Find
  long matches = 0;
  double pressMs = 0, pressCpuMs = 0;  // the press of Find itself (starts the task)
  double handOverMs = 0;               // the hand-over hook (opening the results window)
  double firstRowsMs = 0;              // from the press to the results window's first rows
  double closeMs = 0;                  // closing the results window until it is gone
  double walkMs = 0;                   // after the road: one walk of the set on the GUI thread
  double residentAfterMB = 0;          // resident size a second after the results window closed
  std::map<QString, TimingApp::Cost> costs;
};

bool gOpenResultsWindow = false;

// A field of /proc/self/status ("VmRSS:", "VmHWM:") in MB.
double StatusMB(const char* field) {
  std::ifstream f("/proc/self/status");
  std::string line;
  const size_t n = std::strlen(field);
  while (std::getline(f, line))
    if (line.compare(0, n, field) == 0) return std::atof(line.c_str() + n) / 1024.0;
  return 0;
}

// One search through a find window, from the press of Find to the result
// set handed to the results-window hook.
WindowRun RunWindow(const std::string& tree, const QString& needle) {
  WindowRun r;
  auto* w = new FindWin;
  w->DropOnWherePop({tree}, false);
  w->rows()->objText()->setText(needle);
  emit w->rows()->userChanged();
  w->show();
  QCoreApplication::processEvents();  // the bench's own set-up, before the clock runs

  QElapsedTimer clock;
  QElapsedTimer sinceTick;
  bool done = false;
  QTimer ticker;
  ticker.setInterval(1);
  QObject::connect(&ticker, &QTimer::timeout, [&] {
    const double gap = double(sinceTick.nsecsElapsed()) / 1e6;
    if (gap > r.longestStallMs) {
      r.longestStallMs = gap;
      r.stallAtMs = double(clock.nsecsElapsed()) / 1e6;
    }
    sinceTick.restart();
  });
  QPointer<ResultsWin> results;
  std::shared_ptr<FindResults> kept;
  FindServices::SetOpenResultsHook([&](std::shared_ptr<FindResults> found, std::shared_ptr<SaveableSearchInfo> doc) {
    r.seconds = double(clock.nsecsElapsed()) / 1e9;
    r.matches = found->Count();
    QElapsedTimer t;
    t.start();
    if (gOpenResultsWindow)
      results = ResultsWin::Open(std::move(found), std::move(doc));
    else
      kept = std::move(found);  // as a results window would: freed after the road
    r.handOverMs = double(t.nsecsElapsed()) / 1e6;
    done = true;
  });
  gApp->costs.clear();
  gApp->timing = true;
  clock.start();
  sinceTick.start();
  ticker.start();
  {
    const double cpu0 = benchrun::ThreadCpuMs();
    QElapsedTimer t;
    t.start();
    w->PushFindButton();
    r.pressMs = double(t.nsecsElapsed()) / 1e6;
    r.pressCpuMs = benchrun::ThreadCpuMs() - cpu0;
  }
  WaitFor([&] { return done; }, "the search");
  if (results) {
    WaitFor([&] { return !results || results->FlatModel()->Count() > 0; }, "the first rows");
    r.firstRowsMs = double(clock.nsecsElapsed()) / 1e6;
    QElapsedTimer t;
    t.start();
    results->close();
    WaitFor([&] { return !results; }, "the results window to close");
    r.closeMs = double(t.nsecsElapsed()) / 1e6;
    TurnFor(1000);  // what the window let go of, given back meanwhile
    r.residentAfterMB = StatusMB("VmRSS:");
  }
  // A stall at the very end (the hand-over itself) shows up on the next tick.
  TurnFor(50);
  ticker.stop();
  gApp->timing = false;
  if (kept) {
    // What the road no longer does on the GUI thread, for comparison: a
    // walk of the set for its network items.
    QElapsedTimer t;
    t.start();
    (void)kept->CountNetworked();
    r.walkMs = double(t.nsecsElapsed()) / 1e6;
    kept.reset();
  }
  r.costs = std::move(gApp->costs);
  gApp->costs.clear();
  if (std::getenv("FIND_ROAD_VERBOSE"))
    std::fprintf(stderr, "run: %.3f s, longest stall %.1f ms ending at %.0f ms\n", r.seconds, r.longestStallMs,
                 r.stallAtMs);
  FindServices::SetOpenResultsHook({});
  delete w;
  return r;
}

// A picture of a find window with "report" typed in; with a tree, taken
// while it searches that tree.
int Screenshot(const QString& file, const std::string& tree) {
  auto* w = new FindWin;
  w->wherePop()->setCurrentIndex(1);
  if (!tree.empty()) w->DropOnWherePop({tree}, false);
  QTest::keyClicks(w->rows()->objText(), "report");
  w->show();
  if (!QTest::qWaitForWindowExposed(w)) std::fprintf(stderr, "find road: the window was never shown\n");
  QTest::qWait(300);
  if (!tree.empty()) {
    w->PushFindButton();
    QTest::qWait(700);
  }
  const bool ok = w->grab().save(file);
  std::fprintf(stderr, "%s %s\n", ok ? "wrote" : "could not write", file.toLocal8Bit().constData());
  delete w;
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Allocator::Tune();  // as the application does
  // A home of its own: the bench changes preferences and must leave the
  // user's alone.
  char homeTemplate[] = "/tmp/find-road-home-XXXXXX";
  const char* home = ::mkdtemp(homeTemplate);
  if (!home) return 2;
  ::setenv("HOME", home, 1);
  for (const char* v : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR"})
    ::setenv(v, (std::string(home) + "/" + v).c_str(), 1);
  struct HomeRemover {
    std::string path;
    ~HomeRemover() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  } remover{home};
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  TimingApp app(argc, argv);
  gApp = &app;
  CollectionManager::Start();  // as the application does as it starts: kinds, sizes and icons are collected
  std::string tree = "/tmp/zvbench/tree1m";
  QString needle = "report";
  int runs = 3;
  std::string zvsearch =
      QDir(QCoreApplication::applicationDirPath() + "/../zvsearch").absolutePath().toStdString() + "/zvsearch";
  std::vector<std::string> positional;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--screenshot" && i + 1 < argc) {
      const QString file = QString::fromLocal8Bit(argv[++i]);
      return Screenshot(file, i + 1 < argc ? std::string(argv[i + 1]) : std::string());
    }
    if (a == "--results-window") {
      gOpenResultsWindow = true;
    } else if (a == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--zvsearch" && i + 1 < argc) {
      zvsearch = argv[++i];
    } else {
      positional.push_back(a);
    }
  }
  if (positional.size() > 0) tree = positional[0];
  if (positional.size() > 1) needle = QString::fromStdString(positional[1]);
  struct stat st;
  if (::stat(tree.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
    std::fprintf(stderr, "no tree at %s (make one: bench/make-tree.py %s --files 1000000)\n", tree.c_str(),
                 tree.c_str());
    return 2;
  }
  if (::access(zvsearch.c_str(), X_OK) != 0) {
    std::fprintf(stderr, "no zvsearch at %s (build it, or pass --zvsearch PATH)\n", zvsearch.c_str());
    return 2;
  }
  // No result-limit question: the road ends at the hand-over. The network
  // limit keeps its default, so its check is on the road.
  App::Prefs().SetValue(PrefKey::ResultsLimit, PlistValue(int64_t(0)));
  App::Prefs().SetValue(PrefKey::RememberRecentSearches, PlistValue(false));

  char zvnTemplate[] = "/tmp/find-road-XXXXXX";
  const int fd = ::mkstemp(zvnTemplate);
  if (fd < 0) return 2;
  ::close(fd);
  const std::string zvn = zvnTemplate;
  {
    std::ofstream f(zvn);
    f << tree << "\r-\r0\t9\t" << needle.toStdString() << "\r-\r";
  }

  // Warm the page cache once with each, then alternate.
  long driverMatches = 0;
  double driverStall = 0;
  RunDriver(zvsearch, zvn, driverMatches, driverStall);
  const double residentBeforeMB = StatusMB("VmRSS:");
  const double residentAfterFirst = RunWindow(tree, needle).residentAfterMB;
  std::vector<double> driverTimes, windowTimes, stalls, idleStalls, presses, pressCpus, handOvers, firstRows, closes,
      walks, residentsAfter;
  std::map<QString, TimingApp::Cost> worst;  // per event kind: the worst of all runs
  long windowMatches = 0;
  for (int i = 0; i < runs; ++i) {
    driverTimes.push_back(RunDriver(zvsearch, zvn, driverMatches, driverStall));
    idleStalls.push_back(driverStall);
    WindowRun wr = RunWindow(tree, needle);
    windowTimes.push_back(wr.seconds);
    stalls.push_back(wr.longestStallMs);
    presses.push_back(wr.pressMs);
    pressCpus.push_back(wr.pressCpuMs);
    handOvers.push_back(wr.handOverMs);
    firstRows.push_back(wr.firstRowsMs);
    closes.push_back(wr.closeMs);
    walks.push_back(wr.walkMs);
    residentsAfter.push_back(wr.residentAfterMB);
    windowMatches = wr.matches;
    for (const auto& [key, c] : wr.costs) {
      TimingApp::Cost& w = worst[key];
      w.count = std::max(w.count, c.count);
      w.totalMs = std::max(w.totalMs, c.totalMs);
      if (c.maxMs > w.maxMs) {
        w.maxMs = c.maxMs;
        w.maxCpuMs = c.maxCpuMs;
      }
    }
  }
  std::remove(zvn.c_str());
  const double d = Median(driverTimes), wmed = Median(windowTimes);
  std::printf("tree: %s  needle: \"%s\"  runs: %d  cores: %ld\n", tree.c_str(), needle.toUtf8().constData(), runs,
              ::sysconf(_SC_NPROCESSORS_ONLN));
  std::printf("zvsearch (whole command)   median %.3f s   matches %ld\n", d, driverMatches);
  std::printf("find window (Find→results) median %.3f s   matches %ld\n", wmed, windowMatches);
  std::printf("ratio window/zvsearch      %.2f\n", d > 0 ? wmed / d : 0.0);
  std::printf("longest GUI-thread stall   median %.1f ms, worst %.1f ms\n", Median(stalls),
              *std::max_element(stalls.begin(), stalls.end()));
  std::printf("idle event loop beside zvsearch: longest gap median %.1f ms, worst %.1f ms\n", Median(idleStalls),
              *std::max_element(idleStalls.begin(), idleStalls.end()));
  double load[1] = {0};
  ::getloadavg(load, 1);
  std::printf("load average at the end       %.1f\n", load[0]);
  std::printf("press of Find (task start)  median %.1f ms wall, %.1f ms CPU\n", Median(presses), Median(pressCpus));
  if (!gOpenResultsWindow) {
    std::printf("off the road: one walk of the set on the GUI thread, median %.1f ms\n", Median(walks));
  } else {
    std::printf("hand-over (results window made) median %.1f ms\n", Median(handOvers));
    std::printf("press to first rows shown   median %.1f ms\n", Median(firstRows));
    std::printf("closing the results window  median %.1f ms\n", Median(closes));
    std::printf(
        "resident: %.0f MB before the first search, peak %.0f MB, a second after a window closed %.0f MB "
        "(first) / median %.0f MB\n",
        residentBeforeMB, StatusMB("VmHWM:"), residentAfterFirst, Median(residentsAfter));
  }
  // The event kinds that held the GUI thread longest, worst of all runs.
  std::vector<std::pair<QString, TimingApp::Cost>> kinds(worst.begin(), worst.end());
  std::sort(kinds.begin(), kinds.end(), [](const auto& a, const auto& b) { return a.second.maxMs > b.second.maxMs; });
  std::printf("longest single events on the GUI thread (receiver #event type: count, total, longest wall/CPU):\n");
  for (size_t i = 0; i < kinds.size() && i < 8; ++i)
    std::printf("  %-40s %6d  %8.1f ms  %6.1f / %6.1f ms\n", kinds[i].first.toUtf8().constData(), kinds[i].second.count,
                kinds[i].second.totalMs, kinds[i].second.maxMs, kinds[i].second.maxCpuMs);
  return driverMatches == windowMatches ? 0 : 1;
}
