#pragma once
// SelectionCarry: a selection on its way from one view to another.
//
// Between the flat list and the grid nothing is carried: they show the rows
// of one model, and the window selects the same runs. To or from the tree
// the selection is found items, and a list has no index from item to row,
// so a carry of a million rows cannot happen in one turn of the event loop.
// The road, driven by the window (`ResultsWin::carrySelection`, whose
// section tells the window's side):
//
//   Gather   the selected rows of the view left, read as plain item
//            addresses in slices of `kSliceMs` (this class);
//   plan     an `ItemRowFinder` of them, with the tree's folders that must
//            open to show them: made at once when small, else on a pool
//            thread ("zv-carry") whose answer is dropped when the carry
//            ended or a newer one began (the window);
//   open     the folders marked open and opened by `TreeRows` in slices;
//            the walk waits for `WhenOpeningsDone` (the window);
//   Walk     the target's rows visited in slices for the finder's items,
//            their runs handed to `done` and selected in one step (this
//            class).
//
// Who ends it: the user (a click, a key or a selection made in the target,
// which `eventFilter` and the selection model tell), a change of the rows
// being read (cut short: `onCutShort`), or the owner deleting it (a newer
// switch, the window closing). A refill or re-sort of the target only
// restarts the walk once the new rows are all in: a view refills while a
// search still streams in. Nothing is selected of a carry that ended.
//
// GUI thread only; the finder it is given may have been made on any thread.
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "core/TestPeer.h"
#include "results/FoundItem.h"
#include "windows/results/ItemRowFinder.h"
#include "windows/results/RowRuns.h"

class FileListModel;
class QAbstractScrollArea;

/// A selection carried from one list to another, in slices of a few
/// milliseconds on as many turns of the event loop as it takes: first the
/// items of the selected rows are read from the list left (`Gather`), then,
/// once the owner has what it needs to find them (and the tree has opened
/// their folders), the target list's rows are walked for them (`Walk`) and
/// `done` gets their runs (in row order) at the end, to be selected in one
/// step. A small selection is carried within the calls themselves.
///
/// The carry ends without a word when the user clicks or types into the
/// target list or its selection changes otherwise (the menu's Select All),
/// or when the rows of the list left change while they are read; the owner ends it by deleting it (a newer carry, the window
/// closing). A walk whose target rows are refilled, re-sorted or moved above
/// it (a folder opening or closing) starts again from the top once the
/// target's rows are all in. Between the steps it only watches: the owner
/// asks `Ended` before going on. GUI thread.
class SelectionCarry : public QObject {
 public:
  /// How a carry divides its work: rows per slice (0: as many as
  /// `kSliceMs` allows) and a hold after each slice that `hold` answers
  /// true to. The owner passes its own, which only its tests change.
  struct Pace {
    int sliceRows = 0;
    std::function<bool()> hold;
  };
  SelectionCarry(QAbstractScrollArea* view, FileListModel* model, Pace pace);
  ~SelectionCarry() override;

  bool Ended() const { return mEnded; }
  /// Reads the found items of `runs` of `source` as
  /// plain addresses, in row order (the source's rows hold the items while
  /// the carry lasts: a change of them ends it); the first slice runs now.
  void Gather(FileListModel* source, RowRuns runs, std::function<void(std::vector<const FoundItem*>)> done);
  /// Walks every row for `finder`'s items; the first slice runs now (a
  /// small list is done at once; begun by the end of another step, it has
  /// what is left of that step's slice, and waits for the next turn once
  /// that is spent). A walk that is not the `last` leaves the
  /// carry going (the tree's rows to open are found this way first).
  void Walk(std::shared_ptr<const ItemRowFinder> finder, std::function<void(RowRuns)> done, bool last = true);

  /// Told when the carry is cut short (a click, a key, a selection made
  /// meanwhile, the rows read from changing); never from the destructor.
  std::function<void()> onCutShort;
  static constexpr int kSliceMs = 10;

 protected:
  bool eventFilter(QObject* watched, QEvent* e) override;

 private:
  friend struct TestPeer<SelectionCarry>;
  // A hold of the pace: the next slice waits for `resume`.
  void resume();
  void end();
  void restart();
  void slice();
  // The next slice on a later turn (or after the pace's hold).
  void nextTurn();
  bool gatherRows(int rows);
  bool walkRows(int rows);
  void finishGather();
  void finishWalk();

  QPointer<QAbstractScrollArea> mView;
  FileListModel* mModel;
  Pace mPace;
  std::vector<QMetaObject::Connection> mWatches;
  std::shared_ptr<const ItemRowFinder> mFinder;
  std::function<void(RowRuns)> mDone;
  RowRuns mRuns;
  int mNext = 0;
  FileListModel* mSource = nullptr;
  RowRuns mSourceRuns;
  size_t mSourceRun = 0;
  std::vector<const FoundItem*> mItems;
  std::function<void(std::vector<const FoundItem*>)> mGathered;
  bool mGathering = false;
  bool mEnded = false;
  bool mWalking = false;
  bool mHeld = false;
  bool mLastWalk = true;
  bool mWaiting = false;  // a restarted walk waits for the rows to be in
  int mRestarts = 0;
  QTimer mTimer;
};
