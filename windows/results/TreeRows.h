#pragma once
// TreeRows: the rows of a results tree with their expansion, over the
// list's FileListModel.
//
// A folder row opens by inserting its children's rows below it, and closes
// by taking out every row below it that is deeper. Both can be large: a
// folder may hold hundreds of thousands of rows, an Expand All or a refill
// may open a million, a Collapse may close thousands of folders apart.
//
//   * Openings run in slices (TreeOpening makes the rows, resumably): the
//     first slice runs at once (a folder of a few thousand rows opens in the
//     turn that asked), the others on later turns of the event loop, each
//     slice's rows inserted below the previous ones (a slice that comes due
//     right after a long call on the loop, such as a refill's hand-over,
//     waits for the next pass: `LongCall`). Rows inserted or
//     removed meanwhile move the insertion point with them; the row
//     closing, a refill or the list closing end the opening; a re-sort ends
//     it short. Several rows opened at once (`BeginOpenings` /
//     `EndOpenings`) share one first slice. `WhenOpeningsDone` runs what
//     waits for the rows. Meanwhile room is kept at the top of the heap,
//     its pages mapped on a pool thread (HeapTop): the rows' items and Qt's
//     per-row lists grow into it.
//   * Folders apart close together: their rows go in one change of the
//     model (`FileListModel::RemoveRowRanges`), whatever their number; the
//     view sets its selection aside around it (`RangesClosing`,
//     `RangesClosed`).
//   * What an Expand All or a filter text asked for (every folder open below
//     some rows) outlives a refill or a re-sort that cuts its openings
//     short, and the refill's openings finish it, leaving closed what the
//     user closed meanwhile (`OpensAllBelow`, `ClosedByUser`).
//   * Each item keeps its row's open state as the row opens and closes, so
//     a refill reads no row to bring the open folders back.
//
// GUI thread only.
#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/TestPeer.h"
#include "results/FoundItem.h"
#include "windows/results/FileListModel.h"
#include "windows/results/RowRuns.h"
#include "windows/results/TreeOpening.h"
#include "windows/results/TreeRowSource.h"

class TreeRows : public QObject {
  Q_OBJECT
 public:
  using Row = FileListModel::Row;
  explicit TreeRows(FileListModel* model, QObject* parent = nullptr);
  ~TreeRows() override;

  FileListModel* Model() const { return mModel; }
  /// What the rows are made of (the window's rule): a folder row that opens
  /// gets its children's rows from it, in slices. Without one, a row opens
  /// bare and its listeners insert its rows (RowOpened).
  void SetSource(TreeRowSource* source) { mSource = source; }
  /// The order of siblings (the list's sort order); rows keep the order
  /// they come in without it.
  std::function<SlicedRowSort::Less()> SiblingOrder;
  /// The list closes: from now on nothing opens.
  void Cancel();

  // ---- opening and closing
  /// Opens / closes a folder row.
  void ExpandRow(int row);
  void CollapseRow(int row) { collapseRow(row, -1); }
  /// Reads the row alone (a Right on thousands of folders asks each).
  bool IsExpanded(int row) const {
    const std::vector<Row>& rows = mModel->Rows();
    return row >= 0 && size_t(row) < rows.size() && rows[size_t(row)].d && rows[size_t(row)].expanded;
  }
  /// Closes the open rows among the runs; true when one closed. A row inside
  /// one that closes goes with it in the same removal; with `insideToo` it
  /// is marked closed first (its state, as if it had closed on its own).
  bool CollapseRows(const RowRuns& runs, bool insideToo);
  /// The last row below `row` that is deeper than it (`row` when none).
  int LastDescendant(int row) const;
  /// Opening a row opens every folder inserted below it too.
  bool DeepExpand = false;
  /// Set while the saved state re-opens rows because all are to be opened.
  bool TemporarilyExpandAll = false;
  /// A folder without a stored state may open by itself as its parent
  /// opens (it holds the only item of a folder, or every folder is to open).
  bool AutoExpand = false;
  /// The first row at or below `from` that shows `item`; -1 when none.
  int RowAtOrBelow(const FoundItem* item, int from) const;

  // ---- child rows
  /// Inserts the children of `row`, sorted by the list's order. With
  /// `sorted` the rows go in as given: a block built with `SortSiblings`,
  /// open folders' children below them.
  void InsertChildRows(int row, std::vector<Row> rows, bool sorted = false);
  /// Rows that are siblings, in the list's order.
  std::vector<Row> SortSiblings(std::vector<Row> rows) const;
  /// The comparison SortSiblings sorts by (rows of the same folder).
  SlicedRowSort::Less SiblingLess() const;

  // ---- long openings
  /// The next rows of a long opening: `produce` appends rows in list order
  /// until the budget ends and answers true when all are out.
  using RowProducer = std::function<bool(std::vector<Row>& out, SliceBudget& budget)>;
  /// Opens row `row` in slices: the first slice runs now, the others on
  /// later turns of the event loop, about kSliceMs each. Inside a batch
  /// (BeginOpenings / EndOpenings) the opening only queues.
  void InsertChildRowsInSlices(int row, RowProducer produce);
  /// Several rows open at once: their openings queue until EndOpenings,
  /// which runs one first slice for all of them (the rows still to make come
  /// on later turns), so that the row numbers stay put while rows are being
  /// opened. The rows that opened are repainted together as the batch ends.
  void BeginOpenings() {
    if (mOpeningBatch++ > 0) return;
    mBatchLimit = QDeadlineTimer(kFirstSliceLimitMs);
    mBatchExpandsAll = -1;
  }
  void EndOpenings(long firstSliceSteps = kFirstSliceSteps, int firstSliceMs = kSliceMs);
  /// Ends a batch whatever its depth (an exception in the middle of one).
  void AbandonBatch() {
    if (mOpeningBatch > 0) {
      mOpeningBatch = 1;
      EndOpenings();
    }
  }
  /// An opening is still inserting rows.
  bool OpeningInSlices() const { return !mOpenings.empty(); }
  /// Rows are still coming in: an opening, or a flat fill growing into the
  /// view (FileListModel::Growing).
  bool RowsComing() const { return !mOpenings.empty() || mModel->Growing(); }
  /// Ends every opening; what waits for them is dropped (a refill, the list
  /// closing).
  void CancelOpenings();
  /// Ends every opening where it is; what waits for them runs on the next
  /// turn with the rows that are in (a re-sort, the tree the rows are made
  /// of replaced).
  void CutOpeningsShort();
  /// Runs `then` once every opening has put its rows in and a flat fill's
  /// rows are all in (now when no rows are coming), or once the openings
  /// ended short (a row closed, a re-sort). Dropped by a refill or the list
  /// closing.
  void WhenOpeningsDone(std::function<void()> then);
  static constexpr int kSliceMs = 8;
  static constexpr long kFirstSliceSteps = 20000;
  /// A first slice's outer bound: the turn that runs it also inserts its
  /// rows and paints them, which adds several milliseconds at a million rows.
  /// A batch's first slice counts the batch's own time against it (a Right
  /// on ten thousand folders takes tens of milliseconds to open them).
  static constexpr int kFirstSliceLimitMs = 16;
  /// A refill's first slice: the turn that runs it has also reset the
  /// rows, read the selection's items and set the rows' first level.
  static constexpr long kRefillFirstSliceSteps = 500;
  static constexpr int kRefillFirstSliceMs = 4;

  // ---- what a running opening was asked for
  // An Expand All (a deep opening) or a filter text (every folder open for
  // the while) asks for every folder open below some rows. While its rows
  // come in slices a refill or a re-sort may end the openings short: what
  // was asked is kept, and the openings that bring the open folders back
  // after the refill finish it. It ends with the last opening (or the list
  // closing); the rows the user closes meanwhile stay closed.
  /// Every folder below `item` opens (a deep opening started at it runs).
  bool OpensAllBelow(const FoundItem* item) const { return mIntent && mIntent->deepRoots.count(item) > 0; }
  /// Every folder is asked open for the while (a filter text), or no longer.
  void AskOpenForTheWhile(bool on);
  bool OpenForTheWhile() const { return mIntent && mIntent->forTheWhile; }
  /// The user closed `item`'s row while the asked openings ran, and has not
  /// opened it again.
  bool ClosedByUser(const FoundItem* item) const;
  /// A serial of row closings, and whether `item`'s row closed after
  /// `serial` (an opening that was inside it then stops making its rows).
  uint64_t ClosingSerial() const { return mClosings; }
  bool ClosedSince(const FoundItem* item, uint64_t serial) const;
  /// Once no opening runs (none queued either), what they were asked for is
  /// done.
  void SettleIntent();

 signals:
  /// Row `row` opened (with a source, its first rows are in; the others
  /// come in slices).
  void RowOpened(int row);
  /// Row `row` closed (its children's rows are already gone).
  void RowClosed(int row);
  /// The rows of folders closing together are about to go in one change
  /// (`gone`: rows as they are now), and went.
  void RangesClosing(const RowRuns& gone);
  void RangesClosed(const RowRuns& gone);
  /// The openings were ended and what waited for them dropped.
  void OpeningsCancelled();

 private:
  friend struct TestPeer<TreeRows>;
  // Each slice stops after this many steps (0: the clock decides); after a
  // slice, a true answer of `mHoldOpenings` holds the next ones until
  // `resumeOpenings` (tests).
  long mSliceStepCap = 0;
  std::function<bool()> mHoldOpenings;
  void resumeOpenings();
  void openRow(int row);
  void rowClosed(int row);
  void rowClosed(int row, bool deep);
  bool closesDeep() const;
  void collapseRow(int row, int last);
  void markClosed(Row& r);
  /// Open rows that close, each with the row of its last descendant (from
  /// the top down; two may meet, each its own folder).
  using ClosingRows = std::vector<std::pair<int, int>>;
  void closeTogether(const ClosingRows& closing, const RowRuns& runs, bool insideToo);
  void markInsideClosed(int row, int last, const RowRuns& runs, int removed);
  void markEachClosed(const ClosingRows& closing);
  struct Opening;
  bool runOpeningSlice(Opening* op, SliceBudget& budget);
  void runSlices(long minSteps);
  void afterSlices();
  void openingsEnded();
  void openingsEndedLater();
  void openingRowsInserted(int first, int last);
  void openingRowsRemoved(int first, int last);
  void openingRangesRemoved(const RowRuns& ranges);
  SliceBudget sliceBudget(long minSteps, int ms = kSliceMs) const;
  bool expandsAllInitially();
  void repaintOpened();
  void releaseOpenings(std::vector<std::unique_ptr<Opening>> gone);
  struct OpenIntent;
  OpenIntent& intent();

  FileListModel* mModel;
  TreeRowSource* mSource = nullptr;
  bool mClosing = false;

  // long openings, the oldest first
  std::vector<std::unique_ptr<Opening>> mOpenings;
  Opening* mInsertingFor = nullptr;
  int mOpeningBatch = 0;
  QDeadlineTimer mBatchLimit;  // the first slice's bound, from the outermost BeginOpenings
  // The rows a batch opened, not yet repainted (-1: none).
  int mOpenedFirst = -1, mOpenedLast = -1;
  int mBatchExpandsAll = -1;  // the source's answer, asked once a batch (-1: not yet)
  std::vector<std::function<void()>> mAfterOpenings;
  QTimer mSliceTimer;
  bool mOpeningsHeld = false;
  struct OpenIntent {
    std::unordered_set<const FoundItem*> deepRoots;
    bool forTheWhile = false;
    std::vector<FoundItem::Ptr> hold;  // keeps the items above alive
  };
  std::unique_ptr<OpenIntent> mIntent;
  // Rows closed while openings ran: the closing's serial, and whether the
  // row is still closed.
  struct Closing {
    uint64_t serial = 0;
    bool closed = true;
  };
  std::unordered_map<const FoundItem*, Closing> mClosedDuring;
  std::vector<FoundItem::Ptr> mClosedHold;
  uint64_t mClosings = 0;
};
