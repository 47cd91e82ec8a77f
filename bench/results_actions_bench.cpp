// What a user does to a results window of a million rows, every row selected,
// beyond opening, sorting, filtering, scrolling and the views' carries
// (results_win_bench times those): the four copy forms and the path bar's, a
// drag of every row started and the URL bytes its drop asks for (at once and
// a second after the start, as a user reaches a drop target), a drag whose
// target answers Move up to the window's check of the items, the context
// menu built, the enabling pass of the menus, Move to Trash and Delete
// Immediately up to their question or their end, Open, Reveal, Get Info,
// Quick Look and Open With, columns shown, hidden and reset, the grid's cell
// size, Refresh, a window resize, the preview of one row, Save As, and the
// window closed with every row selected.
//
// The result set is made from a generated tree as results_win_bench makes
// it (make-tree.py; $ZV_RESULTS_BENCH_TREE, default /tmp/zvbench/tree1m;
// $ZV_RESULTS_BENCH_LIMIT caps the count). Each action runs from the call
// until what it does has happened (the clipboard set, the question shown,
// the service called, the batches ended) and gets its row: the wall time,
// the call's own time, the longest turn of the event loop while it ran (a
// 1 ms heartbeat: its largest gap) and the most GUI-thread CPU time in one
// turn ("busy", the part of a stall that is ours, not the scheduler's).
//
// Nothing leaves the process: the desktop's services (open, reveal, the
// properties window, the trash, the drag) are stand-ins that count what
// they are handed, questions are answered Cancel, and the clipboard is the
// offscreen platform's own. What a real desktop adds (the clipboard's owner
// asked for the text, the drag's exchange, D-Bus) is not timed here.
//
// The peer, for the copies: the same million paths joined and set as the
// clipboard's text in one turn, as a plain Qt program would copy them.
//
// usage: results_actions_bench [--no-peer]
//        (QT_QPA_PLATFORM=offscreen is set when unset)
//
// Some actions alone: ZV_RESULTS_ACTIONS_ONLY=TEXT|TEXT... runs only the
// actions whose row holds one of the TEXTs (after the selection of every
// row; what an earlier action left behind can lengthen a later one).
// Profiling: with ZV_RESULTS_ACTIONS_PERF_CTL naming the control fifo of
// `perf record -D -1 --control fifo:CTL`, the bench writes "enable" as an
// action starts and "disable" when its row is printed; for every action
// that runs, or only those whose row holds ZV_RESULTS_ACTIONS_PERF=TEXT.
#include <unistd.h>

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QDrag>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QSlider>
#include <QStringList>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bench/BenchRun.h"
#include "bench/ScrollBench.h"
#include "bench/TreeHits.h"
#include "platform/Allocator.h"
#include "results/CollectionManager.h"
#include "results/FindResults.h"
#include "results/FoundItem.h"
#include "search/SaveableSearchInfo.h"
#include "ui/AsyncDialog.h"
#include "windows/results/FileGrid.h"
#include "windows/results/ItemActions.h"
#include "windows/results/QuickLookPanel.h"
#include "windows/results/ResultsWin.h"
#include "zvgui/peers/ResultsWinPeer.h"

namespace {

using scrollbench::Heartbeat;

Heartbeat* gBeat = nullptr;
std::string gLongTurns;

// Runs the event loop until `done` holds, sleeping while there is nothing
// to do (the heartbeat wakes it every millisecond).
bool runUntil(const std::function<bool()>& done, double timeoutMs = 300000) {
  QElapsedTimer c;
  c.start();
  while (!done()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (double(c.elapsed()) > timeoutMs) {
      std::fprintf(stderr, "timed out\n");
      return false;
    }
  }
  return true;
}

// The figures are read before `note` is made (reading a million rows of the
// clipboard back is the bench's own work).
void row(const char* what, double ms, double callMs, const std::function<std::string()>& note = {}) {
  const double stall = std::max(gBeat->MaxGapMs(), callMs);
  const double busy = gBeat->MaxCpuMs();
  if (!gBeat->LongGaps().empty()) gLongTurns += std::string("  ") + what + ": " + gBeat->LongGapsText() + "\n";
  std::printf("| %-44s | %9.1f | %9.1f | %9.1f | %9.1f | %s\n", what, ms, callMs, stall, busy,
              note ? note().c_str() : "");
}

// perf's control fifo, when profiling (see the head of this file).
void perfControl(const char* command) { benchrun::PerfControl("ZV_RESULTS_ACTIONS_PERF_CTL", command); }

// One action: `act` is called, then the loop runs until `done` holds and
// for 30 ms more (turns that trail the action's end are its own).
void step(const char* what, const std::function<void()>& act, const std::function<bool()>& done,
          const std::function<std::string()>& note = {}) {
  static const QStringList only =
      QString::fromUtf8(std::getenv("ZV_RESULTS_ACTIONS_ONLY")).split('|', Qt::SkipEmptyParts);
  static const char* profiled = std::getenv("ZV_RESULTS_ACTIONS_PERF");
  const QString label = QString::fromUtf8(what);
  if (!only.isEmpty() && std::none_of(only.begin(), only.end(), [&](const QString& t) { return label.contains(t); }))
    return;
  const bool profiling = !profiled || std::strstr(what, profiled);
  if (profiling) perfControl("enable");
  gBeat->Reset();
  QElapsedTimer clock;
  clock.start();
  act();
  const double callMs = double(clock.nsecsElapsed()) / 1e6;
  runUntil(done);
  const double ms = double(clock.nsecsElapsed()) / 1e6;
  scrollbench::runFor(30);
  row(what, ms, callMs, note);
  if (profiling) perfControl("disable");
}

// What the stand-in services were handed.
struct Handed {
  std::atomic<size_t> opened{0}, opens{0}, revealed{0}, infos{0}, previewed{0}, trashed{0}, batches{0}, drags{0};
  std::atomic<size_t> dialogs{0};
  QString lastDialog;
};
Handed gHanded;
// The last drag, kept until its drop has been timed.
QPointer<QDrag> gLastDrag;
// What the stand-in drag's target answers: Move as a file manager's folder
// that took the files.
Qt::DropAction gDragAnswer = Qt::CopyAction;

void installStandIns() {
  ItemActions::Services s;
  s.open = [](const std::vector<FolderItem>& files, const FolderItem&, std::vector<Files::ItemFailure>&) {
    gHanded.opened += files.size();
    ++gHanded.opens;
    return int32_t(0);
  };
  s.reveal = [](const std::vector<FolderItem>& files, bool, std::function<void()>) {
    gHanded.revealed += files.size();
  };
  s.showInfo = [](const FolderItem&, bool, std::function<void()>) { ++gHanded.infos; };
  s.trashBatch = [](const std::vector<FolderItem>& batch,
                    std::function<void(std::vector<FolderItem>, std::vector<FolderItem>)> finished) {
    // The trash answers on a later turn, as the real one does.
    QTimer::singleShot(0, qApp, [batch, finished] {
      gHanded.trashed += batch.size();
      ++gHanded.batches;
      finished(batch, {});
    });
  };
  s.trashRetry = [](const std::vector<FolderItem>&) { return std::vector<Files::ItemFailure>(); };
  s.runDrag = [](QDrag* drag) {
    ++gHanded.drags;
    // The platform deletes a drag on a later turn once its exchange is over.
    // Not deleteLater: the bench's loop runs outside exec(), where deferred
    // deletes wait for the drag's source to die, and the window's close
    // would pay for every drag's data.
    if (gLastDrag) QTimer::singleShot(0, qApp, [old = gLastDrag] { delete old.data(); });
    gLastDrag = drag;
    return int(gDragAnswer);
  };
  s.chooseFolder = [](QWidget*, std::function<void(FolderItem)> chosen) { chosen(FolderItem()); };
  s.runsAsRoot = [] { return false; };
  ItemActions::SetServicesForTesting(std::move(s));
  ItemActions::SetQuickLookHooks({[] { return true; }, [](const std::vector<FolderItem>& files,
                                                          ResultsViewHost*) { gHanded.previewed += files.size(); }});
  UI::SetDialogResponderForTesting([](QDialog* d) -> std::optional<int> {
    ++gHanded.dialogs;
    gHanded.lastDialog = d->objectName();
    return QDialog::Rejected;
  });
}

std::string countNote(const char* what, size_t n) { return std::string(what) + " " + std::to_string(n); }

}  // namespace

int main(int argc, char** argv) {
  Allocator::Tune();
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  scrollbench::BenchHome home("results-actions-bench");
  if (!home.ok()) return 2;
  bool peer = true;
  for (int i = 1; i < argc; ++i)
    if (std::strcmp(argv[i], "--no-peer") == 0) peer = false;
  QApplication app(argc, argv);
  scrollbench::ApplicationStyle();
  CollectionManager::Start();  // as the application does as it starts: kinds, sizes and icons are collected
  (void)App::Prefs();
  ResultsWin::WarmUp();
  ItemActions::InstallHandlers();
  installStandIns();

  const char* root = std::getenv("ZV_RESULTS_BENCH_TREE");
  const char* limit = std::getenv("ZV_RESULTS_BENCH_LIMIT");
  auto found = std::make_shared<FindResults>();
  const size_t n = benchtree::StreamHitsOfTree(
      root ? root : "/tmp/zvbench/tree1m", limit ? size_t(std::strtoull(limit, nullptr, 10)) : 1000000, 512,
      [&](std::vector<SearchHit>&& batch) { found->AddHits(std::move(batch)); });
  if (n == 0) {
    std::fprintf(stderr, "no tree: run bench/make-tree.py /tmp/zvbench/tree1m --files 1000000\n");
    return 2;
  }
  found->MakeQueued();

  Heartbeat beat;
  beat.ListGapsOver(30);
  gBeat = &beat;
  std::printf("results window actions, %zu results, every row selected\n\n", n);
  benchrun::PrintLoadAtStart();
  std::printf("\n");

  auto info = SaveableSearchInfo::CloneForResultsWin("bench", {"/tmp", "-", "-"}, false);
  ResultsWin* w = ResultsWin::Create(found, info);
  runUntil([&] { return w->DataReady() && !w->FlatModel()->Growing() && w->FlatModel()->Count() > 0; });
  QApplication::setActiveWindow(w);
  FileListBox* flat = w->flatList();
  flat->setFocus();
  const int all = flat->ItemCount();
  flat->SelectAllRows(false);
  runUntil([&] { return w->ItemPath().contains(QString::number(all)); });
  scrollbench::runFor(100);
  std::printf("the list holds %d rows, %d selected; the list %s the focus\n\n", all, flat->SelectionCount(),
              flat->HasFocus() ? "has" : "has not");

  std::printf("| %-44s | %9s | %9s | %9s | %9s | %s\n", "action", "total ms", "call ms", "stall ms", "busy ms",
              "what happened");
  std::printf("|%s|%s|%s|%s|%s|%s\n", std::string(46, '-').c_str(), std::string(11, '-').c_str(),
              std::string(11, '-').c_str(), std::string(11, '-').c_str(), std::string(11, '-').c_str(),
              std::string(20, '-').c_str());

  {
    std::vector<FoundItem::Ptr> taken;
    step(
        "the selection's found items taken", [&] { taken = w->SelectedFoundItems(); }, [] { return true; },
        [&] { return countNote("items", taken.size()); });
    step(
        "  and let go of", [&] { taken = {}; }, [] { return true; });
  }
  QClipboard* clipboard = QApplication::clipboard();
  int clipboardSets = 0;
  QObject::connect(clipboard, &QClipboard::dataChanged, [&] { ++clipboardSets; });
  auto clipboardLines = [&] {
    const QMimeData* d = clipboard->mimeData();
    if (!d) return std::string("clipboard empty");
    return "lines " + std::to_string(d->text().count('\n') + (d->text().isEmpty() ? 0 : 1)) + ", urls " +
           std::to_string(d->urls().size());
  };
  auto copyStep = [&](const char* label, const char* command) {
    const int before = clipboardSets;
    step(
        label, [&] { w->HandleMenuCommand(QString::fromLatin1(command)); }, [&] { return clipboardSets > before; },
        clipboardLines);
  };
  copyStep("Edit > Copy (all columns, file URLs)", "EditCopy");
  copyStep("Edit > Copy Names", "EditCopyNames");
  copyStep("Edit > Copy Paths", "EditCopyPaths");
  copyStep("Edit > Copy All Columns", "EditCopyAllColumns");
  for (int style = 0; style < 3; ++style) {
    static const char* labels[] = {"path bar: copy paths (shell-escaped)", "path bar: copy paths (plain)",
                                   "path bar: copy paths (colon form)"};
    const int before = clipboardSets;
    step(
        labels[style], [&] { w->CopyPathTextItems(style); }, [&] { return clipboardSets > before; }, clipboardLines);
  }

  step(
      "drag of every row started (stand-in drag)", [&] { ItemActions::DragSelectedItems(*flat, QPoint(10, 10)); },
      [&] { return gHanded.drags > 0; }, [] { return countNote("drags", gHanded.drags); });
  // What a drop target then asks for, on the event loop as the platform
  // answers it.
  size_t droppedBytes = 0;
  auto drop = [&] {
    if (gLastDrag && gLastDrag->mimeData())
      droppedBytes = size_t(gLastDrag->mimeData()->data(QStringLiteral("text/uri-list")).size());
  };
  step(
      "  its drop at once: the drag's URL bytes", drop, [] { return true; },
      [&] { return countNote("bytes", droppedBytes); });
  // The same drag as a user makes it: a second to reach the drop target.
  step(
      "drag of every row started again", [&] { ItemActions::DragSelectedItems(*flat, QPoint(10, 10)); },
      [&] { return gHanded.drags > 1; }, [] { return countNote("drags", gHanded.drags); });
  scrollbench::runFor(1000);
  step(
      "  its drop a second later: the drag's URL bytes", drop, [] { return true; },
      [&] { return countNote("bytes", droppedBytes); });
  // A target that answers Move: the window checks every dragged item on
  // disk (nothing moved here), until its check has ended.
  {
    const size_t before = gHanded.drags;
    bool checkBegan = false;
    gDragAnswer = Qt::MoveAction;
    step(
        "drag answered Move, to the window's check", [&] { ItemActions::DragSelectedItems(*flat, QPoint(10, 10)); },
        [&] {
          const bool checking = TestPeer<ResultsWin>::CheckingChanges(*w);
          checkBegan = checkBegan || checking;
          return gHanded.drags > before && checkBegan && !checking;
        },
        [] { return countNote("drags", gHanded.drags); });
    gDragAnswer = Qt::CopyAction;
  }

  // A contextual click on a selected row, until its menu is on show.
  auto contextMenu = [] {
    for (QWidget* m : QApplication::topLevelWidgets())
      if (m->objectName() == "ItemContextMenu" && m->isVisible()) return m;
    return static_cast<QWidget*>(nullptr);
  };
  step(
      "context menu of a selected row, on show", [&] { ItemActions::HandleContextClick(*flat, 0, QPoint(10, 10)); },
      [&] { return contextMenu() != nullptr; });
  if (QWidget* m = contextMenu()) m->close();

  step(
      "menus' enabling pass (Edit, Results)", [&] { (void)ItemActions::EnabledMenuItems(*flat); }, [] { return true; });

  auto serviceStep = [&](const char* label, const char* command, std::atomic<size_t>& counter, const char* what) {
    const size_t dialogs = gHanded.dialogs;
    const size_t before = counter;
    step(
        label, [&] { w->HandleMenuCommand(QString::fromLatin1(command)); },
        [&] { return counter > before || gHanded.dialogs > dialogs; },
        [&, what, before] {
          return gHanded.dialogs > dialogs ? std::string("asked first (answered Cancel)")
                                           : countNote(what, counter - before);
        });
  };
  serviceStep("Results > Open", "ResultsOpen", gHanded.opened, "files opened");
  serviceStep("Results > Show in File Manager", "ResultsRevealinFinder", gHanded.revealed, "files revealed");
  serviceStep("Results > Get Info", "ResultsShowInfo", gHanded.infos, "properties windows");
  serviceStep("Results > Quick Look", "ResultsQuickLook", gHanded.previewed, "files previewed");
  {
    const size_t dialogs = gHanded.dialogs;
    const size_t before = gHanded.opened;
    step(
        "Open With (an application)", [&] { ItemActions::OpenSelectionWith(*flat, FolderItem("/usr/bin/true")); },
        [&] { return gHanded.opened > before || gHanded.dialogs > dialogs; },
        [&] {
          return gHanded.dialogs > dialogs ? std::string("asked first (answered Cancel)")
                                           : countNote("files opened", gHanded.opened - before);
        });
  }
  {
    const size_t dialogs = gHanded.dialogs;
    step(
        "Delete Immediately, up to its question", [&] { w->HandleMenuCommand("ResultsDeleteImmediately"); },
        [&] { return gHanded.dialogs > dialogs; }, [] { return std::string("asked (answered Cancel)"); });
  }
  {
    const size_t before = gHanded.trashed;
    step(
        "Move to Trash (stand-in trash, every batch)", [&] { w->HandleMenuCommand("ResultsMoveToTrash"); },
        [&] { return gHanded.trashed >= before + size_t(all); },
        [&] {
          return countNote("files to the trash", gHanded.trashed - before) + countNote(", batches", gHanded.batches);
        });
  }
  // The window's change check of the items the trash reported.
  step(
      "  the change check after it", [] {}, [&] { return w->DataReady() && !w->Controller()->IsRebuilding(); });

  step(
      "column Kind hidden", [&] { flat->toggleColumn("kind"); }, [] { return true; });
  step(
      "column Kind shown again", [&] { flat->toggleColumn("kind"); }, [] { return true; });
  step(
      "View > Reset Column Widths", [&] { w->HandleMenuCommand("ViewResetColumnWidths"); }, [] { return true; });
  step(
      "window resized (+300 x +200)", [&] { w->resize(w->width() + 300, w->height() + 200); }, [] { return true; });
  step(
      "window resized back", [&] { w->resize(w->width() - 300, w->height() - 200); }, [] { return true; });

  {
    const int fills = TestPeer<ResultsWin>::FillCount(*w);
    step(
        "Results > Refresh (every row selected)", [&] { w->HandleMenuCommand("ResultsRefresh"); },
        [&] {
          return TestPeer<ResultsWin>::FillCount(*w) > fills && w->DataReady() && !w->Controller()->IsRebuilding() &&
                 !flat->RowsComing() && !flat->State().Pending() && flat->SelectionCount() == all;
        },
        [&] { return countNote("selected after", size_t(flat->SelectionCount())); });
  }

  {
    const size_t dialogs = gHanded.dialogs;
    step(
        "File > Save As, up to its dialog", [&] { w->HandleMenuCommand("FileSaveAs"); },
        [&] { return gHanded.dialogs > dialogs; }, [] { return std::string("dialog shown (answered Cancel)"); });
  }

  // The grid with every cell selected.
  FileGrid* grid = w->gridList();
  w->switchView(2);
  runUntil([&] { return grid->SelectionCount() == all; });
  scrollbench::runFor(100);
  // The size slider as the user moves it: to its smallest cells and back.
  if (QSlider* slider = grid->SizeSlider()) {
    const int was = slider->value();
    step(
        "grid: cell size slider to its smallest", [&] { slider->setValue(slider->minimum()); }, [] { return true; });
    step(
        "grid: cell size slider back", [&] { slider->setValue(was); }, [] { return true; });
  }
  {
    const int before = clipboardSets;
    grid->setFocus();
    step(
        "grid: Edit > Copy (file URLs)", [&] { w->HandleMenuCommand("EditCopy"); },
        [&] { return clipboardSets > before; }, clipboardLines);
  }
  {
    const size_t before = gHanded.drags;
    step(
        "grid: drag of every cell started", [&] { ItemActions::DragSelectedItems(*grid, QPoint(10, 10)); },
        [&] { return gHanded.drags > before; }, [] { return countNote("drags", gHanded.drags); });
  }
  step(
      "  the last drag let go of", [] { delete gLastDrag.data(); }, [] { return true; });
  w->switchView(0);
  runUntil([&] { return flat->SelectionCount() == all; });

  // The preview of one row, by the real panel.
  ItemActions::SetQuickLookHooks({});
  QuickLookPanel::Install();
  flat->SetListIndex(all / 2);
  scrollbench::runFor(50);
  step(
      "Quick Look of one row (the panel)", [&] { w->HandleMenuCommand("ResultsQuickLook"); },
      [] { return QuickLookPanel::IsVisible(); });
  QuickLookPanel::Close();
  flat->SelectAllRows(false);
  runUntil([&] { return w->ItemPath().contains(QString::number(all)); });

  {
    std::weak_ptr<ResultsController> ctl = w->Controller();
    QPointer<ResultsWin> alive(w);
    step(
        "window closed, every row selected", [&] { w->close(); }, [&] { return ctl.expired() && !alive; });
  }

  if (peer) {
    std::vector<FoundItem::Ptr> items = found->AllItems();
    const int before = clipboardSets;
    step(
        "peer: a million paths joined, set as text",
        [&] {
          QStringList lines;
          lines.reserve(qsizetype(items.size()));
          for (const auto& item : items) lines << QString::fromStdString(item->POSIXPath());
          clipboard->setText(lines.join('\n'));
        },
        [&] { return clipboardSets > before; }, clipboardLines);
  }

  std::printf("\nturns of 30 ms or more (ms, from the action's start):\n%s", gLongTurns.c_str());
  UI::SetDialogResponderForTesting({});
  return 0;
}
