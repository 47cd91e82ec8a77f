// The preference store's saves as the GUI thread sees them, on the disk of
// the folder given (default: a new folder under $TMPDIR or /tmp, removed at
// the end): each round sets a few window settings, as a results window's
// view switch does, and saves them.
//   - peer: Sync on the calling thread (what a view switch paid when it saved
//     synchronously: lock, read, merge, write, fsync, rename);
//   - ours: SaveSoon (the save goes to the store's writer thread; the round
//     waits for it outside the timed call);
//   - reads while saves run back to back on another thread: how long a
//     GetInt takes while a save is on the disk.
// Prints median, 99th percentile and worst of each, in milliseconds, with
// the load average. `prefs_save_bench [--rounds N] [--dir FOLDER]`.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include "core/SmartPreferences.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Figures {
  double median = 0, p99 = 0, worst = 0;
};

Figures figures(std::vector<double> v) {
  Figures f;
  if (v.empty()) return f;
  std::sort(v.begin(), v.end());
  f.median = v[v.size() / 2];
  f.p99 = v[std::min(v.size() - 1, size_t(double(v.size()) * 0.99))];
  f.worst = v.back();
  return f;
}

void row(const char* what, const Figures& f, size_t n) {
  std::printf("| %-44s | %9.3f | %9.3f | %9.3f | %7zu |\n", what, f.median, f.p99, f.worst, n);
}

// A results window's settings, as its view switch writes them.
void setWindowSettings(SmartPreferences& p, int round) {
  p.SetValue("ResultsWin.top", PlistValue(int32_t(100 + round % 7)));
  p.SetValue("ResultsWin.left", PlistValue(int32_t(200 + round % 5)));
  p.SetValue("ResultsWin.panel2", PlistValue(int32_t(round % 3)));
  p.SetValue("ResultsWin.width", PlistValue(int32_t(900 + round % 11)));
}

double loadAverage() {
  double l[1] = {0};
  return getloadavg(l, 1) == 1 ? l[0] : -1;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 200;
  std::string dir;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rounds" && i + 1 < argc)
      rounds = std::max(1, std::atoi(argv[++i]));
    else if (a == "--dir" && i + 1 < argc)
      dir = argv[++i];
  }
  bool removeDir = false;
  if (dir.empty()) {
    const char* tmp = std::getenv("TMPDIR");
    std::string tmpl = std::string(tmp && *tmp ? tmp : "/tmp") + "/zv-prefs-bench-XXXXXX";
    if (!mkdtemp(tmpl.data())) {
      std::perror("mkdtemp");
      return 1;
    }
    dir = tmpl;
    removeDir = true;
  }
  const std::string file = dir + "/bench.plist";
  std::printf("preference saves, %d rounds, file %s\n", rounds, file.c_str());
  std::printf("load average at start: %.1f on %u cores\n\n", loadAverage(), std::thread::hardware_concurrency());

  // A store of a realistic size: a few hundred settings, some of them lists.
  {
    SmartPreferences seed(SmartPreferences::FilePath{file});
    for (int i = 0; i < 300; ++i) seed.SetValue("Setting" + std::to_string(i), PlistValue(int32_t(i)));
    PlistValue::Array recent;
    for (int i = 0; i < 50; ++i) recent.push_back(PlistValue("/home/user/Documents/search " + std::to_string(i)));
    seed.SetValue("RecentSearches", PlistValue(std::move(recent)));
    seed.Sync(false);
  }

  std::vector<double> syncCalls, soonCalls, soonSaved, reads;
  {
    SmartPreferences p(SmartPreferences::FilePath{file});
    for (int r = 0; r < rounds; ++r) {
      setWindowSettings(p, r);
      const auto t0 = Clock::now();
      p.Sync(false);
      syncCalls.push_back(ms(Clock::now() - t0));
    }
    for (int r = 0; r < rounds; ++r) {
      setWindowSettings(p, r + 1);
      std::promise<void> saved;
      const auto t0 = Clock::now();
      p.SaveSoon(false, [&saved](bool) { saved.set_value(); });
      const auto t1 = Clock::now();
      saved.get_future().wait();
      soonCalls.push_back(ms(t1 - t0));
      soonSaved.push_back(ms(Clock::now() - t0));
    }
    // Reads on this thread while another thread saves back to back.
    std::atomic<bool> stop{false};
    std::thread saver([&] {
      for (int r = 0; !stop.load(); ++r) {
        p.SetValue("ResultsWin.top", PlistValue(int32_t(r)));
        p.Sync(false);
      }
    });
    const auto until = Clock::now() + std::chrono::seconds(2);
    while (Clock::now() < until && reads.size() < 1000000) {
      const auto t0 = Clock::now();
      (void)p.GetInt("Setting7", 0);
      reads.push_back(ms(Clock::now() - t0));
    }
    stop.store(true);
    saver.join();
  }

  std::printf("| %-44s | %9s | %9s | %9s | %7s |\n", "step (ms)", "median", "p99", "worst", "count");
  std::printf("|----------------------------------------------|-----------|-----------|-----------|---------|\n");
  row("peer: Sync on the calling thread", figures(syncCalls), syncCalls.size());
  row("SaveSoon: the call", figures(soonCalls), soonCalls.size());
  row("SaveSoon: until the writer has saved", figures(soonSaved), soonSaved.size());
  row("GetInt while saves run on another thread", figures(reads), reads.size());
  std::printf("\nload average at the end: %.1f\n", loadAverage());
  if (removeDir) std::filesystem::remove_all(dir);
  return 0;
}
