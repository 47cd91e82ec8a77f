#pragma once
// ItemRowFinder: the rows of a results list that show a set of found items.
// SelectionCarry: a selection on its way from one view to another.
//
// A list has no index from item to row, and a million rows are too many for
// one to be built on the event loop each time a selection moves between
// views. So the rows are visited once, and each row's item is first tested
// against a bit filter made from the items sought: a few kilobytes that stay
// in cache, so a row holding none of them costs the read of its item pointer
// and one bit test. Only a row that passes the filter is looked up in the
// set itself: an open-addressed table of the items' addresses (one block,
// nothing allocated per item), so that a finder of a million items is made
// in milliseconds rather than the better part of a second.
//
// A finder holds addresses only and never reads an item: it may be made on
// any thread (a carry makes a large one on a pool thread) and then read by
// many. `RowsIn` reads the list's model: GUI thread.
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "core/TestPeer.h"
#include "results/FoundItem.h"
#include "windows/results/RowRuns.h"

class FileListModel;
class QAbstractScrollArea;
class ShownTree;

class ItemRowFinder {
 public:
  explicit ItemRowFinder(const std::vector<FoundItem::Ptr>& items);
  explicit ItemRowFinder(const std::vector<const FoundItem*>& items);

  bool Empty() const { return mCount == 0; }
  size_t Size() const { return mCount; }
  bool Holds(const FoundItem* item) const {
    if (!item) return false;
    const uint64_t h = mix(reinterpret_cast<uintptr_t>(item));
    if (!((mBits[(h >> 6) & mWordMask] >> (h & 63)) & 1)) return false;
    const uintptr_t key = reinterpret_cast<uintptr_t>(item);
    for (size_t at = size_t(h >> 20) & mSlotMask;; at = (at + 1) & mSlotMask) {
      const uintptr_t k = mSlots[at];
      if (k == key) return true;
      if (k == 0) return false;
    }
  }

  /// The rows of `model` that show one of the items, in row order. The walk
  /// ends once every item has a row (an item shows in one row at most).
  std::vector<int> RowsIn(const FileListModel& model) const;
  /// Rows `from` to `to` (exclusive) of `model` that show one of the items,
  /// added to `runs` as runs of neighbouring rows (a run ending at `from` - 1
  /// goes on).
  void RunsIn(const FileListModel& model, int from, int to, RowRuns& runs) const;

 private:
  static uint64_t mix(uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return x;
  }
  void add(const FoundItem* item);
  void size(size_t count);

  std::vector<uint64_t> mBits;
  uint64_t mWordMask = 0;
  std::vector<uintptr_t> mSlots;  // 0: free
  size_t mSlotMask = 0;
  size_t mCount = 0;
};

/// The folders of `tree`'s picture that hold one of `wanted` somewhere below
/// them (the folders to open so that every wanted item has a row), held:
/// they stay valid whatever a refill does meanwhile. Reads the picture
/// only: any thread.
std::vector<FoundItem::Ptr> FoldersLeadingTo(const ShownTree& tree, const ItemRowFinder& wanted);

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
  /// small list is done at once). A walk that is not the `last` leaves the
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
