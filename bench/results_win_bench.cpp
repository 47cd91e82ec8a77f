// Responsiveness of the results window with a large result set (offscreen).
//
// The result set is made from a generated tree (make-tree.py; by default
// /tmp/zvbench/tree1m, or $ZV_RESULTS_BENCH_TREE; $ZV_RESULTS_BENCH_LIMIT
// caps the count) the way a search hands hits over. Then a results window
// opens on it, and the bench measures, each from the moment it asks:
//   open      Create() until the first rows are shown (the items as they
//             were found, painted), then until the first pass's sorted
//             list is shown
//   re-sort   another sort column until the list shows the new order
//   filter    three keystrokes into the filter field, 40 ms apart, until
//             the list shows the last text's matches
//   switch    to the tree page and back
//   tree      Expand All on the tree page (every folder open), a refill
//             with every folder open, a filter text (all folders open for
//             the while) and its clearing, each until the tree's rows are
//             all in; Select All and Collapse; closing the open folders
//             of one depth at once (many folders apart) with the Left arrow
//   carry     a selection of every row carried to another view: Select
//             All in the list, then the tree; Select All in the tree, then
//             the list; the list's to the grid and the grid's back, each
//             until every carried row is selected in the view switched to
//   frames    a frame of the list and of the tree (every folder open),
//             every column shown: the GUI thread's CPU time of one repaint
//             of the whole list (header, rows, scroll bars), over 60
//             frames each a new place in the rows (the scroll included)
//             and 60 of the same place; median and worst
//   close     close() until the controller is gone
// and, for each, the longest stall of the event loop: a 1 ms heartbeat timer
// records the largest gap between its ticks (the time the GUI thread was
// busy with something else), plus the time the call itself took.
//
// The peer: the same sorted rows put into a QStandardItemModel, as a plain
// Qt list would hold them (one item per cell, made on the GUI thread).
//
// The hits are handed to the result set in batches while the tree is read,
// as a search hands them over (the set makes items on its own thread), so
// the hits of a whole search never exist at once.
//
// Memory: the process's resident size per result after the items were
// made, what the first rows and then the sorted list added, and the
// process's peak.
//
// usage: results_win_bench [--no-peer] [--open-only] [--frames-only]
//        (QT_QPA_PLATFORM=offscreen is set when unset; --open-only stops
//        after the first window's opening, to profile it; --frames-only
//        measures the frames right after the opening and stops)
//
// The heap given back: with ZV_RESULTS_WIN_BENCH_GIVE_BACK set, the tree's
// closing steps (Collapse All, Select All and Collapse, closing folders
// apart) start with every arena's free pages given back to the system, so
// that what they write to fresh memory shows (as page faults, "f", in their
// long turns).
//
// Profiling one step: with ZV_RESULTS_WIN_BENCH_PERF_CTL naming the control
// fifo of `perf record -D -1 --control fifo:CTL` and
// ZV_RESULTS_WIN_BENCH_PERF_STEP the step's row in the table (1 for the
// first), the bench writes "enable" as that step starts and "disable" when
// its row is printed; with ZV_RESULTS_WIN_BENCH_PERF_STEP=frames, while the
// frames are painted.
#include <fcntl.h>
#include <malloc.h>
#include <ftw.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QStandardItemModel>
#include <QTimer>
#include <QTableView>
#include <QTreeView>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bench/BenchRun.h"
#include "fs/CatalogInfo.h"
#include "fs/Ref.h"
#include "platform/Allocator.h"
#include "results/CollectionManager.h"
#include "results/FindResults.h"
#include "search/SaveableSearchInfo.h"
#include "search/SearchHit.h"
#include "bench/ScrollBench.h"
#include "bench/TreeHits.h"
#include "windows/results/ColumnPrefs.h"
#include "windows/results/FileGrid.h"
#include "windows/results/ResultsWin.h"
#include "zvgui/peers/ListBoxStatePeer.h"
#include "zvgui/peers/ResultsWinPeer.h"

namespace {

// The window's passes whose results were shown, through its test peer.
int fillCount(const ResultsWin* w) { return TestPeer<ResultsWin>::FillCount(*w); }

double peakMB() {
  struct rusage ru {};
  getrusage(RUSAGE_SELF, &ru);
  return double(ru.ru_maxrss) / 1024.0;
}

using scrollbench::Heartbeat;

// perf's control fifo, when profiling (see the head of this file).
void perfControl(const char* command) { benchrun::PerfControl("ZV_RESULTS_WIN_BENCH_PERF_CTL", command); }
int perfStep() {
  static const int step = [] {
    const char* s = std::getenv("ZV_RESULTS_WIN_BENCH_PERF_STEP");
    return s ? std::atoi(s) : 0;
  }();
  return step;
}
int gRowsPrinted = 0;
bool gProfiling = false;

// Runs the event loop until `done` holds. The loop sleeps while it has
// nothing to do (the heartbeat wakes it every millisecond), as the
// application's own loop does: a loop that spins would take a core from the
// threads being measured.
double runUntil(const std::function<bool()>& done, QElapsedTimer& clock, double timeoutMs = 120000) {
  while (!done()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (clock.elapsed() > timeoutMs) {
      std::fprintf(stderr, "timed out\n");
      break;
    }
  }
  return double(clock.nsecsElapsed()) / 1e6;
}

Heartbeat* gBeat = nullptr;

// With ZV_RESULTS_WIN_BENCH_GIVE_BACK set, the tree's closing steps start
// with the free pages of every arena given back to the system (malloc_trim),
// the state a pool thread letting go of rows can leave the GUI thread's heap
// in (see platform/Allocator.h): what the step writes to fresh memory costs
// a page fault a page, which its turn then shows ("f" in its long turns).
void giveBackIfAsked() {
  static const bool asked = std::getenv("ZV_RESULTS_WIN_BENCH_GIVE_BACK") != nullptr;
  if (asked) malloc_trim(0);
}

// Notes the first paint of a widget that has rows: "shown" means painted.
// `whole` tells whether a paint showed the list whole (every row of its
// fill in the view).
struct PaintSeen : QObject {
  explicit PaintSeen(QWidget* w, std::function<bool()> whole = {}) : mWhole(std::move(whole)) {
    w->installEventFilter(this);
  }
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) {
      seen = true;
      if (mWhole && mWhole()) seenWhole = true;
    }
    return false;
  }
  bool seen = false;
  bool seenWhole = false;
  std::function<bool()> mWhole;
};

// The flat list holds every row of its fill (none still growing into it).
bool flatWhole(ResultsWin* w) { return !w->FlatModel()->Growing() && w->FlatModel()->Count() > 0; }

// The application, noting each event it delivers at the outermost level
// that holds the GUI thread for 12 ms of its CPU time or more: what took a
// step's long turns (a timer's or a queued call's receiver is named with the
// object it belongs to).
class TimingApp : public benchrun::TimingApp<QApplication> {
 public:
  using benchrun::TimingApp<QApplication>::TimingApp;
  std::string longEvents;

 protected:
  void Delivered(const benchrun::Delivery& d) override {
    if (d.cpuMs < 12) return;
    std::string key = d.receiverClass;
    if (d.parentClass) key += std::string("<") + d.parentClass;
    key += " #" + std::to_string(d.type);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%s%.1f ", longEvents.empty() ? "" : ", ", d.cpuMs);
    longEvents += buf + key;
  }
};
TimingApp* gApp = nullptr;
// Each step's events of 12 ms CPU or more, listed after the turns.
std::string gLongEvents;

// total: until the step shows; call: the call itself; stall: the longest
// gap between heartbeat ticks (wall clock); busy: the most GUI-thread CPU
// time between two ticks (the part of a stall that is our own work).
// Each step's turns of 15 ms or more, listed after the table.
std::string gLongTurns;
// The steps during which the process's peak resident size grew, with the
// peak after each (MB).
std::string gPeakSteps;
void row(const char* what, double ms, double callMs, double stallMs) {
  static double lastPeak = 0;
  if (const double peak = peakMB(); peak > lastPeak + 1) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%s%s %.0f", gPeakSteps.empty() ? "" : ", ", what, peak);
    gPeakSteps += buf;
    lastPeak = peak;
  }
  if (++gRowsPrinted == perfStep() && gProfiling) {
    perfControl("disable");
    gProfiling = false;
  }
  // The opening's three rows time on from one start: the next one's profile
  // starts where this one ends.
  if (gRowsPrinted < 3 && gRowsPrinted + 1 == perfStep() && !gProfiling) {
    perfControl("enable");
    gProfiling = true;
  }
  std::printf("| %-38s | %10.1f | %9.1f | %9.1f | %9.1f |\n", what, ms, callMs, stallMs,
              gBeat ? gBeat->MaxCpuMs() : 0.0);
  // A step measured on from the one before lists only what it adds.
  static std::string last;
  const std::string text = gBeat && !gBeat->LongGaps().empty() ? gBeat->LongGapsText() : std::string();
  if (!text.empty() && text != last) gLongTurns += std::string("  ") + what + ": " + text + "\n";
  last = text;
  if (gApp && !gApp->longEvents.empty())
    gLongEvents += std::string("  ") + what + ": " + std::exchange(gApp->longEvents, {}) + "\n";
}

// The frames of a list: the GUI thread's CPU time of one repaint of the
// whole list (its header, the rows in view, the scroll bars), `n` times,
// each frame a new place in the rows (`move`: the scroll to it counted in)
// or the same place again. Median and worst, in a table of their own.
std::string gFrames;
void frames(const char* what, FileListBox* l, int n, bool move) {
  QScrollBar* bar = l->verticalScrollBar();
  const char* step = std::getenv("ZV_RESULTS_WIN_BENCH_PERF_STEP");
  const bool profile = step && std::strcmp(step, "frames") == 0;
  if (profile) perfControl("enable");
  std::vector<double> ms;
  for (int i = 0; i < n; ++i) {
    const double cpu0 = benchrun::ThreadCpuMs();
    if (move) bar->setValue(int(int64_t(bar->maximum()) * (i + 1) / n));
    // The whole list: its rows, header and scroll bars (repaint() of the
    // list itself leaves its children be).
    l->viewport()->repaint();
    l->horizontalHeader()->viewport()->repaint();
    bar->repaint();
    ms.push_back(benchrun::ThreadCpuMs() - cpu0);
    // What the frame asked for (the collectors' facts, a scroll's timers)
    // is done between frames, as between a user's scroll steps.
    QCoreApplication::processEvents();
  }
  if (profile) perfControl("disable");
  std::sort(ms.begin(), ms.end());
  char buf[200];
  std::snprintf(buf, sizeof buf, "| %-38s | %6d | %9.2f | %9.2f |\n", what, n, ms[ms.size() / 2], ms.back());
  gFrames += buf;
}

}  // namespace

int main(int argc, char** argv) {
  // The application's allocator settings.
  Allocator::Tune();
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  scrollbench::BenchHome home("results-win-bench");
  if (!home.ok()) return 2;
  bool peer = true;
  bool openOnly = false, framesOnly = false;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-peer") == 0) peer = false;
    if (std::strcmp(argv[i], "--open-only") == 0) openOnly = true;
    if (std::strcmp(argv[i], "--frames-only") == 0) framesOnly = true;
  }
  TimingApp app(argc, argv);
  scrollbench::ApplicationStyle();
  gApp = &app;
  CollectionManager::Start();  // as the application does as it starts: kinds, sizes and icons are collected

  // What the application does as it starts: its preferences are read (a
  // first run writes the file), and the results window's one-time work is
  // started on a pool thread while the search runs.
  (void)App::Prefs();
  ResultsWin::WarmUp();

  const char* root = std::getenv("ZV_RESULTS_BENCH_TREE");
  const char* limit = std::getenv("ZV_RESULTS_BENCH_LIMIT");
  const double rss0 = benchrun::ResidentMB();
  // The hits reach the result set as a search hands them over: in batches,
  // queued and made into items on the set's own thread while the walk goes
  // on, so the hits of one batch at most exist beside the items.
  auto found = std::make_shared<FindResults>();
  const size_t n = benchtree::StreamHitsOfTree(
      root ? root : "/tmp/zvbench/tree1m", limit ? size_t(std::strtoull(limit, nullptr, 10)) : 1000000, 512,
      [&](std::vector<SearchHit>&& batch) { found->AddHits(std::move(batch)); });
  if (n == 0) {
    std::fprintf(stderr, "no tree: run bench/make-tree.py /tmp/zvbench/tree1m --files 1000000\n");
    return 2;
  }
  found->MakeQueued();  // what the set's thread has not made yet
  const double rssItems = benchrun::ResidentMB();

  Heartbeat beat;
  beat.ListGapsOver(15);
  gBeat = &beat;
  // A step starts: the heartbeat starts over (and perf starts, when this is
  // the step to profile).
  auto stepStart = [&beat] {
    beat.Reset();
    gApp->longEvents.clear();
    if (!gProfiling && gRowsPrinted + 1 == perfStep()) {
      perfControl("enable");
      gProfiling = true;
    }
  };
  QElapsedTimer clock;
  std::printf("results window, %zu results\n\n", n);
  benchrun::PrintLoadAtStart();
  std::printf("\n");
  std::printf("| %-38s | %10s | %9s | %9s | %9s |\n", "step", "total ms", "call ms", "stall ms", "busy ms");
  std::printf("|%s|%s|%s|%s|%s|\n", std::string(40, '-').c_str(), std::string(12, '-').c_str(),
              std::string(11, '-').c_str(), std::string(11, '-').c_str(), std::string(11, '-').c_str());

  // Open.
  auto info = SaveableSearchInfo::CloneForResultsWin("bench", {"/tmp", "-", "-"}, false);
  stepStart();
  clock.start();
  ResultsWin* w = ResultsWin::Create(found, info);
  const double createMs = double(clock.nsecsElapsed()) / 1e6;
  // The turns after Create() apart from it: the first window's Create()
  // also pays what is left of the process's one-time costs (the style, the
  // first widgets of each kind), which the application pays with its find
  // window.
  stepStart();
  // The sorted list is shown when a paint after the first pass's fill
  // showed every row of it.
  PaintSeen painted(w->flatList()->viewport(), [w] { return fillCount(w) > 0 && flatWhole(w); });
  double t = runUntil([&] { return w->FlatModel()->Count() > 0 && painted.seen; }, clock);
  row("open: first rows shown (as found)", t, createMs, std::max(beat.MaxGapMs(), createMs));
  const double rssFirst = benchrun::ResidentMB();
  t = runUntil([&] { return w->DataReady() && painted.seenWhole; }, clock);
  row("open: sorted full list shown", t, createMs, std::max(beat.MaxGapMs(), createMs));
  row("open: the turns after Create()", t, 0, beat.MaxGapMs());
  if (openOnly) {  // a profile of the opening alone
    std::printf("\nturns of 15 ms or more (ms, after Create()):\n%s", gLongTurns.c_str());
    std::weak_ptr<ResultsController> c = w->Controller();
    w->close();
    runUntil([&] { return c.expired(); }, clock);
    return 0;
  }
  const double rssWin = benchrun::ResidentMB();

  // The frames of the list and of the tree with every folder open, every
  // column shown, in a window of a fixed size.
  auto frameSteps = [&] {
    QStringList every;
    for (const std::string& type : ColumnTypes::Keys()) every << QString::fromStdString(type);
    w->resize(1200, 800);
    w->switchView(0);
    FileListBox* flat = w->flatList();
    flat->SetColumnTypes(every.join(','));
    runUntil([&] { return w->DataReady() && flatWhole(w) && !flat->RowsComing(); }, clock);
    QCoreApplication::processEvents();
    frames("list: a frame, each a new place", flat, 60, true);
    frames("list: a frame, the same place", flat, 60, false);
    w->switchView(1);
    FileListBox* tree = w->treeList();
    tree->SetColumnTypes(every.join(','));
    auto settled = [&] { return w->DataReady() && !w->Controller()->IsRebuilding() && !tree->OpeningInSlices(); };
    runUntil(settled, clock);
    tree->selectAll();
    tree->ExpandSelectedRows(true, true);
    runUntil(settled, clock);
    tree->ClearSelection();
    QCoreApplication::processEvents();
    frames("tree: a frame, each a new place", tree, 60, true);
    frames("tree: a frame, the same place", tree, 60, false);
    tree->selectAll();
    tree->ExpandSelectedRows(false, true);
    runUntil(settled, clock);
    tree->ClearSelection();
    w->switchView(0);
    char head[200];
    std::snprintf(head, sizeof head, "\nframes, every column shown (%d rows of %d in view; GUI-thread CPU ms):\n",
                  flat->viewport()->height() / std::max(1, flat->DefaultRowHeight()), flat->ItemCount());
    gFrames = head + std::string("| frame                                  | frames |    median |     worst |\n") +
              "|" + std::string(40, '-') + "|" + std::string(8, '-') + "|" + std::string(11, '-') + "|" +
              std::string(11, '-') + "|\n" + gFrames;
  };
  if (framesOnly) {
    frameSteps();
    std::printf("%s", gFrames.c_str());
    std::weak_ptr<ResultsController> c = w->Controller();
    w->close();
    runUntil([&] { return c.expired(); }, clock);
    return 0;
  }

  // A second window on the same results: opening without the process's
  // one-time costs (fonts, style, icon theme).
  {
    stepStart();
    clock.restart();
    auto info2 = SaveableSearchInfo::CloneForResultsWin("bench", {"/tmp", "-", "-"}, false);
    ResultsWin* w2 = ResultsWin::Create(found, info2);
    const double ms = double(clock.nsecsElapsed()) / 1e6;
    PaintSeen painted2(w2->flatList()->viewport());
    t = runUntil([&] { return w2->FlatModel()->Count() > 0 && painted2.seen; }, clock);
    row("second window: first rows shown", t, ms, std::max(beat.MaxGapMs(), ms));
    std::weak_ptr<ResultsController> c2 = w2->Controller();
    w2->close();
    runUntil([&] { return c2.expired(); }, clock);
  }

  // Re-sort by another column.
  int fills = fillCount(w);
  stepStart();
  clock.restart();
  w->SetSortOrder("size", false);
  double callMs = double(clock.nsecsElapsed()) / 1e6;
  t = runUntil([&] { return w->DataReady() && fillCount(w) > fills && flatWhole(w); }, clock);
  row("re-sort by size (descending)", t, callMs, std::max(beat.MaxGapMs(), callMs));

  fills = fillCount(w);
  stepStart();
  clock.restart();
  w->SetSortOrder("name", true);
  callMs = double(clock.nsecsElapsed()) / 1e6;
  t = runUntil([&] { return w->DataReady() && fillCount(w) > fills && flatWhole(w); }, clock);
  row("re-sort by name", t, callMs, std::max(beat.MaxGapMs(), callMs));

  // A re-sort with three rows selected, far apart: until the selection is
  // back on the rows of the new order.
  {
    FileListBox* flat = w->flatList();
    const int n1 = flat->ItemCount();
    flat->selectRows({10, n1 / 2, n1 - 10}, true);
    fills = fillCount(w);
    stepStart();
    clock.restart();
    w->SetSortOrder("size", false);
    callMs = double(clock.nsecsElapsed()) / 1e6;
    t = runUntil(
        [&] {
          return w->DataReady() && fillCount(w) > fills && flatWhole(w) && !flat->RowsComing() &&
                 flat->SelectionCount() == 3;
        },
        clock);
    row("re-sort, 3 rows selected (kept)", t, callMs, std::max(beat.MaxGapMs(), callMs));
    fills = fillCount(w);
    w->SetSortOrder("name", true);
    runUntil([&] { return w->DataReady() && fillCount(w) > fills && !flat->RowsComing(); }, clock);
    flat->ClearSelection();
  }

  // A re-sort of `l` with every row selected: until every row is selected
  // again in the new order (`filled`: the pass's rows are all in), then back
  // to the name order with none selected.
  auto reSortEveryRowSelected = [&](const char* label, FileListBox* l, const std::function<bool()>& filled) {
    l->SelectAllRows(false);
    const int all = l->SelectionCount();
    fills = fillCount(w);
    stepStart();
    clock.restart();
    w->SetSortOrder("size", false);
    callMs = double(clock.nsecsElapsed()) / 1e6;
    t = runUntil(
        [&] { return fillCount(w) > fills && filled() && !l->State().Pending() && l->SelectionCount() == all; }, clock);
    row(label, t, callMs, std::max(beat.MaxGapMs(), callMs));
    fills = fillCount(w);
    w->SetSortOrder("name", true);
    runUntil([&] { return fillCount(w) > fills && filled(); }, clock);
    l->ClearSelection();
  };
  reSortEveryRowSelected("re-sort, every row selected (kept)", w->flatList(),
                         [&] { return w->DataReady() && flatWhole(w) && !w->flatList()->RowsComing(); });

  // Filter typing: three keystrokes 40 ms apart.
  fills = fillCount(w);
  stepStart();
  clock.restart();
  double worstCall = 0;
  const char* texts[] = {"r", "re", "rep"};
  for (int k = 0; k < 3; ++k) {
    QElapsedTimer c;
    c.start();
    w->SearchField()->setText(texts[k]);
    worstCall = std::max(worstCall, double(c.nsecsElapsed()) / 1e6);
    const qint64 until = clock.elapsed() + 40;
    if (k < 2) runUntil([&] { return clock.elapsed() >= until; }, clock);
  }
  clock.restart();
  t = runUntil(
      [&] { return w->DataReady() && !w->Controller()->IsRebuilding() && fillCount(w) > fills && flatWhole(w); },
      clock);
  row("filter \"rep\" typed (after last key)", t, worstCall, std::max(beat.MaxGapMs(), worstCall));
  const int matched = w->FlatModel()->Count();

  fills = fillCount(w);
  stepStart();
  clock.restart();
  w->SearchField()->setText("");
  callMs = double(clock.nsecsElapsed()) / 1e6;
  t = runUntil(
      [&] { return w->DataReady() && !w->Controller()->IsRebuilding() && fillCount(w) > fills && flatWhole(w); },
      clock);
  row("filter cleared", t, callMs, std::max(beat.MaxGapMs(), callMs));

  // Scrolling to the end and back.
  stepStart();
  clock.restart();
  w->flatList()->scrollToBottom();
  QCoreApplication::processEvents();
  w->flatList()->scrollToTop();
  QCoreApplication::processEvents();
  t = double(clock.nsecsElapsed()) / 1e6;
  row("scroll to the end and back", t, t, std::max(beat.MaxGapMs(), t));

  // Select All in the list (a million rows selected; the path bar counts
  // them), then none again.
  stepStart();
  clock.restart();
  w->flatList()->SelectAllRows(false);
  callMs = double(clock.nsecsElapsed()) / 1e6;
  t = runUntil([&] { return w->ItemPath().contains(QString::number(w->flatList()->ItemCount())); }, clock);
  row("list: Select All (path bar counts them)", t, callMs, std::max(beat.MaxGapMs(), callMs));
  stepStart();
  clock.restart();
  w->flatList()->ClearSelection();
  callMs = double(clock.nsecsElapsed()) / 1e6;
  t = runUntil([&] { return w->ItemPath().isEmpty(); }, clock);
  row("list: none selected again", t, callMs, std::max(beat.MaxGapMs(), callMs));

  // The tree page (roots only; folders open as the user opens them).
  stepStart();
  clock.restart();
  w->switchView(1);
  callMs = double(clock.nsecsElapsed()) / 1e6;
  QCoreApplication::processEvents();
  w->switchView(0);
  t = double(clock.nsecsElapsed()) / 1e6;
  row("switch to the tree and back", t, callMs, std::max(beat.MaxGapMs(), t));

  char treeNote[4096] = "";
  // The tree page with every folder open: Expand All on the roots (deep, as
  // the context menu's command), then a refill that opens them all again
  // (the open folders kept across it), then a filter text (which opens every
  // folder for the while) and its clearing. Each runs until the tree's rows
  // are all in and its openings are done.
  {
    FileListBox* tree = w->treeList();
    // Each step starts with no pass under way and ends when its own pass
    // has filled the tree and every folder's rows are in.
    auto settled = [&] { return w->DataReady() && !w->Controller()->IsRebuilding() && !tree->OpeningInSlices(); };
    // A step that `act` starts and that ends when its own pass has filled the
    // tree and every folder's rows are in.
    auto passStep = [&](const char* label, const std::function<void()>& act) {
      fills = fillCount(w);
      stepStart();
      clock.restart();
      act();
      callMs = double(clock.nsecsElapsed()) / 1e6;
      t = runUntil([&] { return fillCount(w) > fills && settled(); }, clock);
      row(label, t, callMs, std::max(beat.MaxGapMs(), callMs));
    };
    w->switchView(1);
    runUntil(settled, clock);
    const int roots = tree->ItemCount();
    stepStart();
    clock.restart();
    tree->selectAll();
    tree->ExpandSelectedRows(true, true);
    callMs = double(clock.nsecsElapsed()) / 1e6;
    t = runUntil([&] { return !tree->OpeningInSlices(); }, clock);
    row("tree: Expand All (every folder)", t, callMs, std::max(beat.MaxGapMs(), callMs));
    const int openRows = tree->ItemCount();

    passStep("tree: refill, every folder open", [&] { w->rebuildAll(true, false, false); });
    const int refilledRows = tree->ItemCount();

    passStep("tree: filter \"rep\" (all folders open)", [&] { w->SearchField()->setText("rep"); });
    const int filteredRows = tree->ItemCount();

    passStep("tree: filter cleared (folders reopen)", [&] { w->SearchField()->setText(""); });
    std::snprintf(treeNote, sizeof treeNote,
                  "tree rows: %d roots, %d after Expand All, %d after the refill, %d filtered, %d after clearing\n",
                  roots, openRows, refilledRows, filteredRows, tree->ItemCount());

    // A refill with a thousand rows selected, spread over the open tree:
    // they are selected again once the folders' rows are all back.
    {
      std::vector<int> spread;
      for (int r = 0; r < tree->ItemCount(); r += std::max(1, tree->ItemCount() / 1000)) spread.push_back(r);
      tree->selectRows(spread, true);
    }
    passStep("tree: refill, 1000 rows selected", [&] { w->rebuildAll(true, false, false); });
    const size_t kept = tree->SelectedItems().size();
    const double applyMs = TestPeer<ListBoxState>::LastApplyMs(tree->State());

    // The same in the open tree.
    reSortEveryRowSelected("tree: re-sort, every row selected (kept)", tree,
                           [&] { return settled() && !tree->State().Pending(); });

    // Collapse All, then Expand All with a refill asked for at once: the
    // refill lands while the folders are still opening, and its openings
    // finish what the Expand All asked for.
    tree->selectAll();
    giveBackIfAsked();
    stepStart();
    clock.restart();
    tree->ExpandSelectedRows(false, true);
    callMs = double(clock.nsecsElapsed()) / 1e6;
    QCoreApplication::processEvents();  // the heartbeat sees the call's turn (busy ms) even when settled at once
    t = runUntil(settled, clock);
    row("tree: Collapse All", t, callMs, std::max(beat.MaxGapMs(), callMs));
    bool openingAtRefill = false;
    QMetaObject::Connection atReset =
        QObject::connect(w->TreeModel(), &QAbstractItemModel::modelAboutToBeReset, tree,
                         [&] { openingAtRefill = openingAtRefill || tree->OpeningInSlices(); });
    fills = fillCount(w);
    stepStart();
    clock.restart();
    tree->selectAll();
    tree->ExpandSelectedRows(true, true);
    callMs = double(clock.nsecsElapsed()) / 1e6;
    // The refill is asked for once a fifth of the rows are in.
    runUntil([&] { return tree->ItemCount() > openRows / 5 || !tree->OpeningInSlices(); }, clock);
    w->rebuildAll(true, false, false);
    t = runUntil([&] { return fillCount(w) > fills && settled(); }, clock);
    row("tree: refill during Expand All", t, callMs, std::max(beat.MaxGapMs(), callMs));
    QObject::disconnect(atReset);
    std::snprintf(treeNote + std::strlen(treeNote), sizeof treeNote - std::strlen(treeNote),
                  "refill with a selection: %zu rows selected again, found in %.1f ms\n"
                  "refill during Expand All: %s, %d rows at the end (%d after Expand All alone)\n",
                  kept, applyMs, openingAtRefill ? "landed while folders were opening" : "landed after the opening",
                  tree->ItemCount(), openRows);
    // Back to the list with a selection of a thousand rows spread over the
    // open tree: the list finds their rows among a million.
    {
      std::vector<int> spread;
      for (int r = 0; r < tree->ItemCount(); r += std::max(1, tree->ItemCount() / 1000)) spread.push_back(r);
      tree->selectRows(spread, true);
    }
    stepStart();
    clock.restart();
    w->switchView(0);
    callMs = double(clock.nsecsElapsed()) / 1e6;
    QCoreApplication::processEvents();
    t = double(clock.nsecsElapsed()) / 1e6;
    std::snprintf(treeNote + std::strlen(treeNote), sizeof treeNote - std::strlen(treeNote),
                  "selection carried from the tree to the list: %zu rows\n", w->flatList()->SelectedItems().size());
    row("tree: back to the list, selection carried", t, callMs, std::max(beat.MaxGapMs(), callMs));

    // Select All in the open tree, then Collapse (the context menu's, every
    // selected folder closing).
    w->switchView(1);
    runUntil(settled, clock);
    stepStart();
    clock.restart();
    tree->SelectAllRows(false);
    callMs = double(clock.nsecsElapsed()) / 1e6;
    QCoreApplication::processEvents();
    t = double(clock.nsecsElapsed()) / 1e6;
    row("tree: Select All", t, callMs, std::max(beat.MaxGapMs(), callMs));
    const int beforeCollapse = tree->ItemCount();
    giveBackIfAsked();
    stepStart();
    clock.restart();
    tree->ExpandSelectedRows(false, true);
    callMs = double(clock.nsecsElapsed()) / 1e6;
    QCoreApplication::processEvents();
    t = double(clock.nsecsElapsed()) / 1e6;
    row("tree: Select All, Collapse", t, callMs, std::max(beat.MaxGapMs(), callMs));
    std::snprintf(treeNote + std::strlen(treeNote), sizeof treeNote - std::strlen(treeNote),
                  "Select All and Collapse: %d rows before, %d after\n", beforeCollapse, tree->ItemCount());

    // Every folder open, then the open folders at the depth with the most
    // selected: how many, and at which depth.
    auto selectWidestOpenLevel = [&]() -> std::pair<int, size_t> {
      tree->selectAll();
      tree->ExpandSelectedRows(true, true);
      runUntil(settled, clock);
      std::map<int, std::vector<int>> byDepth;
      const std::vector<FileListModel::Row>& rows = w->TreeModel()->Rows();
      for (size_t r = 0; r < rows.size(); ++r)
        if (rows[r].expanded && rows[r].d) byDepth[rows[r].d->indentLevel].push_back(int(r));
      auto most = std::max_element(byDepth.begin(), byDepth.end(),
                                   [](const auto& a, const auto& b) { return a.second.size() < b.second.size(); });
      if (most == byDepth.end()) return {0, 0};
      tree->selectRows(most->second, true);
      return {most->first, most->second.size()};
    };

    // Every folder open again; the rows of the open folders at one depth
    // (the depth with the most: none inside another) selected, and the Left
    // arrow closes them all at once. Then the first key Qt handles, once
    // the turns after the close are over (the rows that went are let go of
    // on a pool thread meanwhile, in the allocator's arena the GUI thread
    // takes from): a plain Down replaces the selection, Shift+Down extends
    // it (the selection first in Qt's form), Escape clears it, a typed
    // letter selects the next row whose name starts with it, the page keys
    // (with Shift too) only scroll. A key each.
    struct FirstKey {
      const char* row;
      const char* name;
      Qt::Key key;
      Qt::KeyboardModifiers modifiers;
      const char* text;
    };
    const FirstKey firstKeys[] = {
        {"tree: first key after closing N folders (Down)", "Down", Qt::Key_Down, Qt::NoModifier, ""},
        {"tree: first key after closing N folders (Shift+Down)", "Shift+Down", Qt::Key_Down, Qt::ShiftModifier, ""},
        {"tree: first key after closing N folders (Escape)", "Escape", Qt::Key_Escape, Qt::NoModifier, "\x1b"},
        {"tree: first key after closing N folders (letter)", "letter b", Qt::Key_B, Qt::NoModifier, "b"},
        {"tree: first key after closing N folders (Page Down)", "Page Down", Qt::Key_PageDown, Qt::NoModifier, ""},
        {"tree: first key after closing N folders (Shift+Page Down)", "Shift+Page Down", Qt::Key_PageDown,
         Qt::ShiftModifier, ""},
        {"tree: first key after closing N folders (End)", "End", Qt::Key_End, Qt::NoModifier, ""},
        {"tree: first key after closing N folders (Shift+End)", "Shift+End", Qt::Key_End, Qt::ShiftModifier, ""},
        {"tree: first key after closing N folders (Home)", "Home", Qt::Key_Home, Qt::NoModifier, ""}};
    for (const FirstKey& key : firstKeys) {
      const auto [depth, folders] = selectWidestOpenLevel();
      QCoreApplication::processEvents();  // the selection's own turns end before the key
      const int before = tree->ItemCount();
      const bool first = &key == &firstKeys[0];
      if (first) giveBackIfAsked();
      stepStart();
      clock.restart();
      QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
      QCoreApplication::sendEvent(tree, &left);
      callMs = double(clock.nsecsElapsed()) / 1e6;
      QCoreApplication::processEvents();
      t = double(clock.nsecsElapsed()) / 1e6;
      if (first) row("tree: close N separate folders (Left)", t, callMs, std::max(beat.MaxGapMs(), callMs));
      const size_t runs = tree->SelectedRowRuns().size();
      const int selectedAfter = tree->SelectionCount();
      bool waited = false;
      QTimer::singleShot(300, tree, [&] { waited = true; });
      runUntil([&] { return waited; }, clock);
      const bool held = tree->Selection().HeldAsRuns();
      stepStart();
      clock.restart();
      QKeyEvent down(QEvent::KeyPress, key.key, key.modifiers, QString::fromLatin1(key.text));
      QCoreApplication::sendEvent(tree, &down);
      callMs = double(clock.nsecsElapsed()) / 1e6;
      QCoreApplication::processEvents();
      t = double(clock.nsecsElapsed()) / 1e6;
      row(key.row, t, callMs, std::max(beat.MaxGapMs(), callMs));
      std::snprintf(treeNote + std::strlen(treeNote), sizeof treeNote - std::strlen(treeNote),
                    "close N separate folders: %zu folders at depth %d, %d rows before, %d after, %d selected "
                    "after in %zu runs (%s); %s: %d selected after, %lld ranges in Qt's form\n",
                    folders, depth, before, tree->ItemCount(), selectedAfter, runs,
                    held ? "held as runs" : "in Qt's form", key.name, tree->SelectionCount(),
                    static_cast<long long>(tree->selectionModel()->selection().size()));
      // Every folder closed again, as the steps after it expect the tree.
      tree->selectAll();
      tree->ExpandSelectedRows(false, true);
      runUntil(settled, clock);
    }
    // The same folders closed together, then opened again by Right (every
    // selected folder's opening in one batch), until their rows are all in:
    // each opening puts its rows in the middle of the list.
    {
      const size_t folders = selectWidestOpenLevel().second;
      QCoreApplication::processEvents();
      QKeyEvent left(QEvent::KeyPress, Qt::Key_Left, Qt::NoModifier);
      QCoreApplication::sendEvent(tree, &left);
      bool waited = false;
      QTimer::singleShot(300, tree, [&] { waited = true; });
      runUntil([&] { return waited; }, clock);
      const int closed = tree->ItemCount();
      stepStart();
      clock.restart();
      QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
      QCoreApplication::sendEvent(tree, &right);
      callMs = double(clock.nsecsElapsed()) / 1e6;
      t = runUntil([&] { return !tree->OpeningInSlices(); }, clock);
      row("tree: Right on N closed folders (rows all in)", t, callMs, std::max(beat.MaxGapMs(), callMs));
      std::snprintf(treeNote + std::strlen(treeNote), sizeof treeNote - std::strlen(treeNote),
                    "Right on N closed folders: %zu folders, %d rows before, %d after\n", folders, closed,
                    tree->ItemCount());
      tree->selectAll();
      tree->ExpandSelectedRows(false, true);
      runUntil(settled, clock);
    }
    w->switchView(0);
  }

  // Carrying a selection of every row to another view, each step until
  // every carried row is selected in the view switched to (the tree: every
  // row but the folders shown only on the way to found items).
  {
    FileListBox* flat = w->flatList();
    FileListBox* tree = w->treeList();
    FileGrid* grid = w->gridList();
    auto carryStep = [&](const char* label, int page, const std::function<bool()>& done) {
      stepStart();
      clock.restart();
      w->switchView(page);
      callMs = double(clock.nsecsElapsed()) / 1e6;
      t = runUntil(done, clock);
      row(label, t, callMs, std::max(beat.MaxGapMs(), callMs));
    };
    const int all = flat->ItemCount();
    flat->SelectAllRows(false);
    runUntil([&] { return w->ItemPath().contains(QString::number(all)); }, clock);
    carryStep("list: Select All, switch to the tree", 1,
              [&] { return !tree->RowsComing() && tree->SelectionCount() == all; });
    const int treeRows = tree->ItemCount();
    tree->SelectAllRows(false);
    runUntil([&] { return w->ItemPath().contains(QString::number(tree->SelectionCount())); }, clock);
    const int treeSelected = tree->SelectionCount();
    flat->ClearSelection();
    carryStep("tree: Select All, switch to the list", 0, [&] { return flat->SelectionCount() == all; });
    carryStep("list: Select All, switch to the grid", 2, [&] { return grid->SelectionCount() == all; });
    flat->ClearSelection();
    carryStep("grid: all selected, back to the list", 0, [&] { return flat->SelectionCount() == all; });
    // A thousand rows spread over the list to the tree with every folder
    // open: the rows of the folders to open are looked for among a million.
    {
      std::vector<int> spread;
      for (int r = 0; r < all; r += std::max(1, all / 1000)) spread.push_back(r);
      flat->selectRows(spread, true);
      const int want = int(spread.size());
      carryStep("list: 1000 rows, switch to the open tree", 1,
                [&] { return !tree->RowsComing() && tree->SelectionCount() == want; });
    }
    std::snprintf(treeNote + std::strlen(treeNote), sizeof treeNote - std::strlen(treeNote),
                  "carries: %d rows in the list; the tree %d rows, %d of them selected by its Select All\n", all,
                  treeRows, treeSelected);
  }

  frameSteps();

  // Close.
  std::weak_ptr<ResultsController> ctl = w->Controller();
  QPointer<ResultsWin> alive(w);
  fills = fillCount(w);
  w->SearchField()->setText("a");  // a pass under way while the window closes
  stepStart();
  clock.restart();
  w->close();
  callMs = double(clock.nsecsElapsed()) / 1e6;
  t = runUntil([&] { return ctl.expired() && !alive; }, clock);
  row("close during a pass (window, controller gone)", t, callMs, std::max(beat.MaxGapMs(), callMs));

  std::printf("\nturns of 15 ms or more (ms, from the step's start; open: after Create()):\n%s", gLongTurns.c_str());
  std::printf("\nevents of 12 ms CPU or more (ms, receiver<its parent #event type):\n%s", gLongEvents.c_str());
  std::printf("filter \"rep\": %d matches\n%s", matched, treeNote);
  std::printf(
      "memory: items %.0f bytes/result; first rows shown %.0f bytes/result more; sorted list shown %.0f "
      "bytes/result more; peak %.0f bytes/result (whole process)\n",
      (rssItems - rss0) * 1048576.0 / double(n), (rssFirst - rssItems) * 1048576.0 / double(n),
      (rssWin - rssFirst) * 1048576.0 / double(n), peakMB() * 1048576.0 / double(n));
  std::printf("peak resident size grew (MB after the step): %s\n", gPeakSteps.c_str());
  std::printf("%s", gFrames.c_str());

  if (peer) {
    // The peer: the same rows in a QStandardItemModel (4 columns), on the GUI thread.
    std::vector<FoundItem::Ptr> items = found->AllItems();
    stepStart();
    clock.restart();
    auto* model = new QStandardItemModel(int(items.size()), 4);
    for (int r = 0; r < int(items.size()); ++r) {
      FoundItem& it = *items[size_t(r)];
      model->setItem(r, 0, new QStandardItem(QString::fromStdString(FoundItem::TextualName(it, nullptr))));
      model->setItem(r, 1, new QStandardItem(QString::fromStdString(FoundItem::TextualKind(it, nullptr))));
      model->setItem(r, 2, new QStandardItem(QString::fromStdString(FoundItem::TextualModificationDate(it, nullptr))));
      model->setItem(r, 3, new QStandardItem(QString::fromStdString(FoundItem::TextualTotalSize(it, nullptr))));
    }
    QTreeView view;
    view.setUniformRowHeights(true);
    view.setModel(model);
    view.show();
    QCoreApplication::processEvents();
    t = double(clock.nsecsElapsed()) / 1e6;
    row("peer: QStandardItemModel fill", t, t, t);
    stepStart();
    clock.restart();
    model->sort(3, Qt::DescendingOrder);
    QCoreApplication::processEvents();
    t = double(clock.nsecsElapsed()) / 1e6;
    row("peer: its own sort by size", t, t, t);
    view.setModel(nullptr);
    // Not deleted: a QStandardItemModel lets go of its items one by one,
    // each looking itself up in its parent (minutes for four million cells);
    // the process's end returns the memory.
    (void)model;
  }
  return 0;
}
