#pragma once
// Opening a folder row of the results tree, in slices.
//
// A folder row that opens gets its children's rows, sorted among siblings,
// and below each child that opens as well (its stored expand state, a deep
// opening, a folder holding one item) that child's own rows, as one block in
// list order. A folder of a few hundred rows is made at once; a folder of
// hundreds of thousands would hold the event loop for seconds, so the work
// is resumable: `Step` makes the next rows until its budget runs out and the
// tree (TreeRows::InsertChildRowsInSlices) inserts each slice's rows
// below the previous ones, on later turns of the event loop.
//
// The work keeps a stack of the folders being opened; each goes through
// three phases: making its children's rows, sorting them (SlicedRowSort, a
// stable merge sort that can stop between any two steps), and handing them
// out, descending into each child that opens.
//
// A folder below which every folder is to open (a deep opening, or one the
// list still owes to an Expand All that a refill cut short) opens every
// folder inside it, but not those the user closed meanwhile; a folder whose
// row the user closes while its rows are still being made gets no more.
//
// GUI thread only (the rows and the items' expand states are the list's).
#include <climits>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include <QDeadlineTimer>

#include "results/FoundItem.h"
#include "windows/results/FileListModel.h"
#include "windows/results/TreeRowSource.h"

class TreeRows;

/// The work of one slice: a deadline, checked every 64 steps once
/// `minSteps` steps are done (the first slice of an opening does a folder
/// of a few thousand rows whatever the clock says).
struct SliceBudget {
  QDeadlineTimer deadline;
  long minSteps = 0;
  long steps = 0;
  long maxSteps = LONG_MAX;  // tests: a slice of a fixed size
  /// Ends the slice even before `minSteps` (a first slice's outer bound: its
  /// steps can be slow while other threads free or take much memory).
  QDeadlineTimer limit{QDeadlineTimer::Forever};
  /// Counts one step; true when the slice is to end.
  bool Over() {
    ++steps;
    return ((steps & 63) == 0 && (limit.hasExpired() || (steps > minSteps && deadline.hasExpired()))) ||
           steps >= maxSteps;
  }
  /// The slice's time is up (checked between two pieces of work).
  bool Spent() const { return (steps >= minSteps && deadline.hasExpired()) || steps >= maxSteps || limit.hasExpired(); }
};

/// A stable sort of rows that runs in slices: runs of 16 rows sorted by
/// insertion, then merged pairwise, each merge resumable at any row. The
/// order is that of std::stable_sort with the same comparison.
class SlicedRowSort {
 public:
  using Row = FileListModel::Row;
  using Less = std::function<bool(const Row&, const Row&)>;
  SlicedRowSort(std::vector<Row> rows, Less less);
  /// Sorts on until the budget ends; true when the rows are sorted.
  bool Step(SliceBudget& budget);
  /// The sorted rows (after Step answered true).
  std::vector<Row> Take() { return std::move(mA); }

 private:
  static constexpr size_t kRun = 16;
  std::vector<Row> mA, mB;
  Less mLess;
  size_t mWidth = 0;  // 0: the runs are still being sorted
  size_t mLo = 0;
  bool mInMerge = false;
  size_t mMid = 0, mHi = 0, mI = 0, mJ = 0, mK = 0;
};

class TreeOpening {
 public:
  using Row = FileListModel::Row;

  /// Opens `folder`, whose children go at `indent`. `deep` opens every
  /// folder below it; `autoExpand` lets a folder without a stored state
  /// open by itself (holding one item, or `expandAll`). `openAll` opens
  /// every folder row for the while (a filter text is on): the stored
  /// states are kept, not obeyed.
  TreeOpening(TreeRowSource& source, const TreeRows& list, FoundItem::Ptr folder, int indent, bool expandAll, bool deep,
              bool autoExpand, bool openAll = false);

  /// Appends the next rows, in list order, to `out` until the budget ends;
  /// true when every row is out.
  bool Step(std::vector<Row>& out, SliceBudget& budget);

 private:
  enum class Phase { Collect, Sort, Emit };
  struct Frame {
    FoundItem::Ptr folder;
    int indent = 0;
    bool deep = false;   // every folder inside opens
    uint64_t since = 0;  // the list's closing serial when it was pushed
    std::span<const FoundItem::Ptr> children;
    bool single = false;
    Phase phase = Phase::Collect;
    size_t next = 0;
    std::vector<Row> kids;
    std::unique_ptr<SlicedRowSort> sort;
  };
  void push(FoundItem::Ptr folder, int indent, bool deep);
  bool opens(const Row& row, const Frame& f);

  TreeRowSource& mSource;
  const TreeRows& mList;
  bool mExpandAll, mDeep, mAutoExpand, mOpenAll;
  std::vector<Frame> mStack;
};
