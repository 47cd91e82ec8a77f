// Scrolling the results window's flat list through 100,000 results on a cold
// cache (offscreen).
//
// The results are the first N entries (default 100,000; --rows N) of a
// generated tree (make-tree.py; $ZV_RESULTS_BENCH_TREE, by default
// /tmp/zvbench/tree1m), handed over the way a search hands its hits. A
// results window opens on them at 1000 x 700 on its list page. Once it is
// filled, the kernel's page cache is emptied (sync, then 3 written to
// /proc/sys/vm/drop_caches; only root may, and the run says whether it could),
// so the kinds, icons and sizes the rows ask for come from the disk. Then the
// list is scrolled page by page from the first row to the last (--pages N
// stops earlier), each page as a user's Page Down: the scroll position moves
// by one page of rows and the viewport is painted at once, then the event
// loop runs for 5 ms (the values the collectors deliver for the rows now on
// show arrive meanwhile).
//
// Per page: the step (scroll and paint) and the longest stall of the event
// loop while the page was on show (a 1 ms heartbeat records the largest gap
// between its ticks, and the most GUI-thread CPU time between two ticks). The
// table gives the median, the 99th percentile and the worst page; the goal is
// a worst stall under 50 ms.
//
// The peer, in the same run: a plain QTableView over a table model of the
// same names and kinds as ready strings (what a stock Qt table costs with
// nothing to look up), scrolled the same way.
//
// usage: list_scroll_bench [--rows N] [--pages N] [--no-peer] [--warm]
//        (QT_QPA_PLATFORM=offscreen is set when unset)
#include <sys/resource.h>
#include <unistd.h>

#include <QAbstractListModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QTableView>
#include <QAbstractTableModel>
#include <QHeaderView>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "bench/BenchRun.h"
#include "bench/ScrollBench.h"
#include "bench/TreeHits.h"
#include "results/CollectionManager.h"
#include "results/FindResults.h"
#include "search/SaveableSearchInfo.h"
#include "windows/results/FileListBox.h"
#include "windows/results/ResultsWin.h"

namespace {

using namespace scrollbench;

// The peer's model: the four columns as ready strings.
class TextModel : public QAbstractTableModel {
 public:
  explicit TextModel(std::vector<std::array<QString, 4>> rows) : mRows(std::move(rows)) {}
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(mRows.size()); }
  int columnCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : 4; }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid() || role != Qt::DisplayRole) return {};
    return mRows[size_t(index.row())][size_t(index.column())];
  }

 private:
  std::vector<std::array<QString, 4>> mRows;
};

// Empties the kernel's page cache; false when not permitted.
bool dropCaches() {
  ::sync();
  FILE* f = std::fopen("/proc/sys/vm/drop_caches", "w");
  if (!f) return false;
  const bool ok = std::fputs("3\n", f) >= 0;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  scrollbench::BenchHome home("list-scroll-bench");
  if (!home.ok()) return 2;
  bool peer = true, warm = false;
  size_t rows = 100000;
  int maxPages = 1 << 30;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-peer") == 0)
      peer = false;
    else if (std::strcmp(argv[i], "--warm") == 0)
      warm = true;
    else if (std::strcmp(argv[i], "--rows") == 0 && i + 1 < argc)
      rows = size_t(std::strtoull(argv[++i], nullptr, 10));
    else if (std::strcmp(argv[i], "--pages") == 0 && i + 1 < argc)
      maxPages = std::max(1, std::atoi(argv[++i]));
  }
  QApplication app(argc, argv);
  scrollbench::ApplicationStyle();
  CollectionManager::Start();  // as the application does as it starts: kinds, sizes and icons are collected

  size_t n = 0;
  std::shared_ptr<FindResults> found = benchtree::ResultsOfTree(rows, n);
  if (!found) return 2;

  std::printf("flat list of the results window, %zu results, 1000 x 700\n", n);
  benchrun::PrintLoadAtStart();

  auto info = SaveableSearchInfo::CloneForResultsWin("bench", {"/tmp", "-", "-"}, false);
  ResultsWin* w = ResultsWin::Create(found, info);
  w->switchView(0);
  w->resize(1000, 700);
  w->show();
  if (!runUntil([&] { return w->DataReady() && w->FlatModel()->Count() == int(n); }, 300000)) {
    std::fprintf(stderr, "the window did not fill\n");
    return 1;
  }
  FileListBox* list = w->flatList();
  runFor(50);
  const bool cold = !warm && dropCaches();
  std::printf("page cache: %s\n", warm   ? "warm (--warm)"
                                  : cold ? "emptied before scrolling"
                                         : "NOT emptied (not permitted: run as root for a cold cache)");
  QScrollBar* bar = list->verticalScrollBar();
  const int page = std::max(1, list->GetLastVisiblePosition() - list->GetScrollPosition() - 1);
  std::printf("list: %d rows, %d rows a page\n\n", list->ItemCount(), page);

  Heartbeat beat;
  header();
  PageStats ours = scrollPages(bar, list->viewport(), page, maxPages, beat, {});
  ours.Print("FileListBox (results win)");

  if (peer) {
    std::vector<std::array<QString, 4>> texts;
    texts.reserve(n);
    for (int i = 0; i < w->FlatModel()->Count(); ++i)
      texts.push_back({w->FlatModel()->CellText(i, 0), w->FlatModel()->CellText(i, 1), w->FlatModel()->CellText(i, 2),
                       w->FlatModel()->CellText(i, 3)});
    QTableView view;
    view.verticalHeader()->hide();
    view.verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view.verticalHeader()->setDefaultSectionSize(list->DefaultRowHeight());
    view.setSelectionBehavior(QAbstractItemView::SelectRows);
    view.setShowGrid(false);
    view.setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    TextModel model(std::move(texts));
    view.setModel(&model);
    view.resize(list->size());
    view.show();
    runFor(50);
    if (!warm) dropCaches();
    PageStats theirs = scrollPages(view.verticalScrollBar(), view.viewport(), page, maxPages, beat, {});
    theirs.Print("peer: QTableView, strings");
    std::printf("\n");
    ours.PrintWorst("FileListBox", 8);
    theirs.PrintWorst("peer", 8);
  } else {
    std::printf("\n");
    ours.PrintWorst("FileListBox", 8);
  }
  std::printf("\nstep: scroll one page and paint it (ms, wall clock); cpu: the GUI thread's CPU time for the step;\n");
  std::printf("stall: the longest event-loop gap while the page was on show (ms, the step included); busy: the\n");
  std::printf("most GUI-thread CPU time between two heartbeat ticks (or in the step).\n");
  w->close();
  return 0;
}
