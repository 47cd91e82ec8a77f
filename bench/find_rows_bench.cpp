// find_rows_bench — a saved search with many criteria rows opened in a find
// window offscreen, as the application opens a document: the event loop's
// longest turn while the rows are made (a 1 ms heartbeat, and the longest
// single event delivered, in wall clock and in GUI-thread CPU time: on a
// loaded machine the first stretches far beyond the second), how many turns
// took 50 ms or more, the time until
// every row is there, and the GUI thread's CPU time for it, as rows per
// second and CPU per row; the memory the rows take (the heap in use and
// the resident size, per row); then the window's closing.
//
// Each size is measured with the pointer away from the window and with the
// pointer over it (the rows area). Over it, every control that shows makes
// the toolkit look for the widget under the pointer: what that costs per
// row grows with the rows already there unless the rows avoid it. The
// pointer is put there with QCursor::setPos, which on the offscreen
// platform, as on a display, delivers the window's enter and a move.
//
//   find_rows_bench [--rows N]... [--runs R] [--pointer away|over|both]
//
// Defaults: 1000 and 5000 rows, one run each, both pointers. The rows cycle through four
// subjects (name, path and folder names contain a word, size greater than),
// about 30 bytes of document per row. Built from an older tree, the same
// source measures the row engine before a change (the "before" side).
#include <malloc.h>

#include <QApplication>
#include <QCursor>
#include <QPointer>
#include <QTimer>
#include <QtTest/QTest>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ScrollBench.h"
#include "bench/BenchRun.h"
#include "search/SaveableSearchInfo.h"
#include "windows/find/FindCriteriaRows.h"
#include "windows/find/FindWin.h"

namespace {

// The longest single event the GUI thread delivered at the outermost level.
class TimingApp : public benchrun::TimingApp<QApplication> {
 public:
  using benchrun::TimingApp<QApplication>::TimingApp;
  double longest = 0;       // wall clock
  double longestCpu = 0;    // this thread's CPU time: what the scheduler's share leaves out
  std::string longestWhat;  // its receiver's class and event type

 protected:
  void Delivered(const benchrun::Delivery& d) override {
    longest = std::max(longest, d.wallMs);
    if (d.cpuMs > longestCpu) {
      longestCpu = d.cpuMs;
      longestWhat = std::string(d.receiverClass) + "/" + std::to_string(d.type);
    }
  }
};

SaveableSearchInfoPtr DocWithRows(int rows) {
  std::vector<std::string> lines = {"#1", "-"};
  for (int i = 0; i < rows; ++i) {
    const std::string n = std::to_string(i);
    switch (i % 4) {
      case 0: lines.push_back("0\t9\tword" + n); break;
      case 1: lines.push_back("22\t9\t/dir" + n); break;
      case 2: lines.push_back("23\t9\tfolder" + n); break;
      default: lines.push_back("6\t1\t" + n + " KB"); break;
    }
  }
  lines.push_back("-");
  auto doc = std::make_shared<SaveableSearchInfo>();
  doc->SetTitleAndArgs("rows", lines);
  return doc;
}

struct Figures {
  double allRowsMs = 0, longestGapMs = 0, longestEventMs = 0, longestEventCpuMs = 0, cpuMs = 0, closeMs = 0;
  size_t longTurns = 0;
  std::string longestWhat;
  int rowsMade = 0;
  double heapKBPerRow = 0, residentKBPerRow = 0;
};

// The heap in use now, in bytes (what the allocator handed out and did not
// get back; the resident size also holds freed pages it keeps).
double HeapInUse() {
  const struct mallinfo2 m = ::mallinfo2();
  return double(m.uordblks) + double(m.hblkhd);
}

// Away: a point off every window. Over: the middle of the window's rows
// area (the first row, where the rows are made under it).
void PutPointer(FindWin* w, bool over) {
  if (!over) {
    QCursor::setPos(QPoint(5000, 5000));
  } else {
    QWidget* area = w->rows();
    QCursor::setPos(area->mapToGlobal(QPoint(area->width() / 2, 20)));
  }
  scrollbench::runFor(20);
}

Figures OpenOnce(TimingApp& app, int rows, bool pointerOver) {
  Figures f;
  SaveableSearchInfoPtr doc = DocWithRows(rows);
  QPointer<FindWin> w = new FindWin;
  w->show();
  scrollbench::runFor(50);
  PutPointer(w, pointerOver);
  ::malloc_trim(0);
  const double heap0 = HeapInUse(), resident0 = benchrun::ResidentMB();
  scrollbench::Heartbeat beat;
  beat.ListGapsOver(50);
  scrollbench::runFor(5);
  beat.Reset();
  app.longest = 0;
  app.longestCpu = 0;
  app.longestWhat.clear();
  QElapsedTimer clock;
  clock.start();
  const qint64 cpu0 = benchrun::ThreadCpuNs();
  // The document arrives as the application hands it over: in a turn of
  // the event loop.
  QTimer::singleShot(0, w, [w, doc] { w->DoFindFromSavedInfo(doc, true, false, false); });
  const bool done = scrollbench::runUntil([&] { return w && w->rows()->ChoiceMaxIdx() + 1 == rows; }, 30 * 60 * 1000);
  f.allRowsMs = double(clock.nsecsElapsed()) / 1e6;
  f.cpuMs = double(benchrun::ThreadCpuNs() - cpu0) / 1e6;
  scrollbench::runFor(20);
  f.heapKBPerRow = (HeapInUse() - heap0) / 1024.0 / rows;
  f.residentKBPerRow = (benchrun::ResidentMB() - resident0) * 1024.0 / rows;
  f.longestGapMs = beat.MaxGapMs();
  f.longestEventMs = app.longest;
  f.longestEventCpuMs = app.longestCpu;
  f.longestWhat = app.longestWhat;
  f.longTurns = beat.LongGaps().size();
  f.rowsMade = w ? w->rows()->ChoiceMaxIdx() + 1 : 0;
  if (!done) std::fprintf(stderr, "%d rows: not all made in time (%d)\n", rows, f.rowsMade);
  clock.restart();
  w->close();
  scrollbench::runUntil([&] { return !w; }, 10 * 60 * 1000);
  f.closeMs = double(clock.nsecsElapsed()) / 1e6;
  ::malloc_trim(0);
  return f;
}

// The offscreen platform's note on every window (it cannot pass size hints
// on) would bury the table.
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (message.contains(QLatin1String("does not support"))) return;
  qt_message_output(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
  qInstallMessageHandler(QuietHandler);
  scrollbench::BenchHome home("find-rows");
  if (!home.ok()) return 2;
  if (!std::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  TimingApp app(argc, argv);
  scrollbench::ApplicationStyle();
  std::vector<int> sizes;
  int runs = 1;
  std::vector<bool> pointers = {false, true};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--rows" && i + 1 < argc) {
      sizes.push_back(std::max(1, std::atoi(argv[++i])));
    } else if (a == "--runs" && i + 1 < argc) {
      runs = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--pointer" && i + 1 < argc) {
      const std::string p = argv[++i];
      pointers = p == "away"   ? std::vector<bool>{false}
                 : p == "over" ? std::vector<bool>{true}
                               : std::vector<bool>{false, true};
    } else {
      std::fprintf(stderr, "usage: find_rows_bench [--rows N]... [--runs R] [--pointer away|over|both]\n");
      return 2;
    }
  }
  if (sizes.empty()) sizes = {1000, 5000};
  double load[3] = {0, 0, 0};
  ::getloadavg(load, 3);
  std::printf("load average at start: %.1f %.1f %.1f\n", load[0], load[1], load[2]);
  std::printf("%7s %7s %4s %12s %10s %11s %14s %17s %11s %12s %11s %11s %10s\n", "rows", "pointer", "run",
              "all rows ms", "rows/s", "cpu us/row", "longest gap ms", "longest event ms", "turns>=50ms", "GUI cpu ms",
              "heap KB/row", "rss KB/row", "close ms");
  for (int n : sizes) {
    for (bool over : pointers) {
      for (int r = 0; r < runs; ++r) {
        const Figures f = OpenOnce(app, n, over);
        std::printf("%7d %7s %4d %12.0f %10.0f %11.0f %14.1f %7.1f (cpu %5.1f) %11zu %12.0f %11.1f %11.1f %10.0f%s\n",
                    n, over ? "over" : "away", r + 1, f.allRowsMs, n / (f.allRowsMs / 1000.0), f.cpuMs * 1000.0 / n,
                    f.longestGapMs, f.longestEventMs, f.longestEventCpuMs, f.longTurns, f.cpuMs, f.heapKBPerRow,
                    f.residentKBPerRow, f.closeMs, f.rowsMade == n ? "" : "  (incomplete)");
        std::printf("        the longest event by CPU time: %s\n", f.longestWhat.c_str());
        std::fflush(stdout);
      }
    }
  }
  ::getloadavg(load, 3);
  std::printf("load average at end: %.1f %.1f %.1f\n", load[0], load[1], load[2]);
  return 0;
}
