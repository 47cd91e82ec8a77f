// Scrolling the results window's icon grid through a large result set
// (offscreen).
//
// The results are the first N entries (default 200,000; --cells N) of a
// generated tree (make-tree.py; $ZV_RESULTS_BENCH_TREE, by default
// /tmp/zvbench/tree1m), handed over the way a search hands its hits. A
// results window opens on them at 1000 x 700 and switches to the grid at its
// stored cell size (120). Then the grid is scrolled page by page from the
// first row to the last (--pages N stops earlier), each page as a user's
// Page Down: the scroll position moves by one page and the viewport is
// painted at once, then the event loop runs for 5 ms (the icons, kinds and
// sizes the collectors deliver for the cells now on show arrive meanwhile).
//
// Per page: the step (scroll and paint) and the longest stall of the event
// loop while the page was on show (a 1 ms heartbeat records the largest gap
// between its ticks, and the most GUI-thread CPU time between two ticks: the
// part of a stall that is our own work). The table gives the median, the
// 99th percentile and the worst page; then the context switches of the whole
// process while each view was scrolled (the helper threads a paint wakes
// and waits for count too). Memory: the process's resident size
// and the grid's caches at 1 %, 10 %, 50 % and 100 % of the cells scrolled
// past; what the grid keeps must not grow with the cells scrolled past.
//
// The peer, in the same run: a QListView in icon mode over a list model of
// the same names, every cell with one shared picture of the grid's icon
// size (the generic document icon the grid draws for a file until its own
// icon is collected: what a plain Qt icon view costs for the same pixels),
// scrolled the same way.
//
// usage: grid_scroll_bench [--cells N] [--pages N] [--no-peer]
//        (QT_QPA_PLATFORM=offscreen is set when unset)
#include <sys/resource.h>
#include <unistd.h>

#include <QAbstractListModel>
#include <QApplication>
#include <QElapsedTimer>
#include <QIcon>
#include <QListView>
#include <QPixmap>
#include <QScrollBar>
#include <QTimer>
#include <algorithm>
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
#include "fs/pictures/MacIcon.h"
#include "results/CollectionManager.h"
#include "results/FindResults.h"
#include "search/SaveableSearchInfo.h"
#include "windows/results/FileGrid.h"
#include "windows/results/ResultsWin.h"
#include "zvgui/peers/FileGridPeer.h"

namespace {

using namespace scrollbench;

// The peer's model: the names, and one icon for every row.
class NamesModel : public QAbstractListModel {
 public:
  NamesModel(std::vector<QString> names, QIcon icon) : mNames(std::move(names)), mIcon(std::move(icon)) {}
  int rowCount(const QModelIndex& parent) const override { return parent.isValid() ? 0 : int(mNames.size()); }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    if (role == Qt::DisplayRole) return mNames[size_t(index.row())];
    if (role == Qt::DecorationRole) return mIcon;
    return {};
  }

 private:
  std::vector<QString> mNames;
  QIcon mIcon;
};

}  // namespace

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  scrollbench::BenchHome home("grid-scroll-bench");
  if (!home.ok()) return 2;
  bool peer = true;
  size_t cells = 200000;
  int maxPages = 1 << 30;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--no-peer") == 0)
      peer = false;
    else if (std::strcmp(argv[i], "--cells") == 0 && i + 1 < argc)
      cells = size_t(std::strtoull(argv[++i], nullptr, 10));
    else if (std::strcmp(argv[i], "--pages") == 0 && i + 1 < argc)
      maxPages = std::max(1, std::atoi(argv[++i]));
  }
  QApplication app(argc, argv);
  scrollbench::ApplicationStyle();
  CollectionManager::Start();  // as the application does as it starts: kinds, sizes and icons are collected

  size_t n = 0;
  std::shared_ptr<FindResults> found = benchtree::ResultsOfTree(cells, n);
  if (!found) return 2;

  std::printf("icon grid of the results window, %zu results, 1000 x 700, cell size 120\n", n);
  benchrun::PrintLoadAtStart();
  std::printf("\n");

  auto info = SaveableSearchInfo::CloneForResultsWin("bench", {"/tmp", "-", "-"}, false);
  ResultsWin* w = ResultsWin::Create(found, info);
  w->resize(1000, 700);
  w->show();
  if (!runUntil([&] { return w->DataReady() && w->FlatModel()->Count() == int(n); }, 300000)) {
    std::fprintf(stderr, "the window did not fill\n");
    return 1;
  }
  w->switchView(2);
  FileGrid* grid = w->gridList();
  grid->mySetGridSize(120);
  runFor(50);
  QScrollBar* bar = grid->verticalScrollBar();
  const int page = std::max(1, grid->FullyVisibleRows()) * grid->GridHeight();
  std::printf("grid: %d columns, %d rows, %d fully visible rows a page, %d pixels a page\n\n", grid->ColumnsPerRow(),
              grid->RowCount(), grid->FullyVisibleRows(), page);

  Heartbeat beat;
  const double rssStart = benchrun::ResidentMB();
  struct Mark {
    double fraction, rss;
    int pictures, pictureKB, names;
  };
  std::vector<Mark> marks;
  header();
  PageStats ours = scrollPages(bar, grid->viewport(), page, maxPages, beat, [&](double f) {
    marks.push_back({f, benchrun::ResidentMB(), TestPeer<FileGrid>::CachedPictures(*grid),
                     TestPeer<FileGrid>::CachedPictureKB(*grid), TestPeer<FileGrid>::CachedNames(*grid)});
  });
  ours.Print("FileGrid (results window)");

  PageStats theirs;
  double peerRssStart = 0, peerRssEnd = 0;
  if (peer) {
    std::vector<QString> names;
    names.reserve(n);
    for (int i = 0; i < w->FlatModel()->Count(); ++i)
      names.push_back(QString::fromStdString(FoundItem::TextualName(*w->FlatModel()->ItemAt(i), nullptr)));
    // One picture for every cell, of the size the grid draws its icons at,
    // so that the peer paints an icon in each cell as the grid does.
    const int iconSize = grid->CellWidth() - 4;
    MacIcon::Ptr generic = MacIcon::Generic(0);
    generic->SetSize(iconSize);
    const QPixmap picture = QPixmap::fromImage(generic->AsPicture());
    if (picture.isNull()) {
      std::fprintf(stderr, "the peer's picture is empty\n");
      return 1;
    }
    std::printf("peer: one %dx%d picture in every cell\n", picture.width(), picture.height());
    QListView view;
    view.setViewMode(QListView::IconMode);
    view.setUniformItemSizes(true);
    view.setMovement(QListView::Static);
    view.setResizeMode(QListView::Adjust);
    view.setWordWrap(true);
    view.setIconSize(QSize(iconSize, iconSize));
    view.setGridSize(QSize(grid->CellWidth() + 4, grid->GridHeight()));
    NamesModel model(std::move(names), QIcon(picture));
    view.setModel(&model);
    view.resize(grid->size());
    view.show();
    runFor(50);
    peerRssStart = benchrun::ResidentMB();
    theirs = scrollPages(view.verticalScrollBar(), view.viewport(), page, maxPages, beat, {});
    peerRssEnd = benchrun::ResidentMB();
    theirs.Print("peer: QListView icon mode");
  }

  std::printf("\ncontext switches of the process while scrolling (every thread, voluntary and involuntary):\n");
  std::printf("  %-26s %9ld (%.1f a page)\n", "FileGrid (results window)", ours.switches,
              double(ours.switches) / double(std::max<size_t>(1, ours.step.size())));
  if (peer)
    std::printf("  %-26s %9ld (%.1f a page)\n", "peer: QListView icon mode", theirs.switches,
                double(theirs.switches) / double(std::max<size_t>(1, theirs.step.size())));
  std::printf("\nstep: scroll one page and paint it (ms, wall clock); cpu: the GUI thread's CPU time for the step;\n");
  std::printf("stall: the longest event-loop gap while the page was on show (ms, the step included); busy: the\n");
  std::printf("most GUI-thread CPU time between two heartbeat ticks (or in the step).\n\n");
  std::printf("memory while scrolling the grid (resident MB; caches of the grid):\n\n");
  std::printf("| %-14s | %9s | %11s | %9s | %10s | %11s |\n", "scrolled past", "cells", "resident MB", "pictures",
              "picture KB", "names kept");
  std::printf("|%s|%s|%s|%s|%s|%s|\n", std::string(16, '-').c_str(), std::string(11, '-').c_str(),
              std::string(13, '-').c_str(), std::string(11, '-').c_str(), std::string(12, '-').c_str(),
              std::string(13, '-').c_str());
  std::printf("| %-14s | %9d | %11.1f | %9s | %10s | %11s |\n", "start", 0, rssStart, "", "", "");
  for (const Mark& m : marks)
    std::printf("| %13.0f%% | %9.0f | %11.1f | %9d | %10d | %11d |\n", m.fraction * 100, m.fraction * double(n), m.rss,
                m.pictures, m.pictureKB, m.names);
  std::printf("\nbounds: %d KB of drawn cells, %d names\n", FileGrid::kPictureCacheKB, FileGrid::kNameCacheEntries);
  if (peer) std::printf("peer resident MB: %.1f before scrolling, %.1f after\n", peerRssStart, peerRssEnd);
  std::printf("\n");
  ours.PrintWorst("FileGrid", 8);
  if (peer) theirs.PrintWorst("peer", 8);
  w->close();
  return 0;
}
