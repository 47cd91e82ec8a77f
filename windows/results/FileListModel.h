#pragma once
// FileListModel: the rows of one results list (FileListBox), as a Qt table
// model whose columns are the list's shown column types.
//
// Two ways to hold rows:
//   * flat: the window's sorted vector of found items, moved in as it is
//     (one model reset per fill, nothing per row); a descending order is a
//     reversed index. Displayed rows (DisplayItem) are made only when a
//     caller asks for one (`Item`) and kept until the next fill.
//     The view learns of the rows in steps when a fill has many more rows
//     than it ever held: Qt's table keeps a record per row in its vertical
//     header, and making a million of them in fresh memory takes tens of
//     milliseconds in one turn (the first fill of a million rows after the
//     first screenful). Such a fill tells the view of what it held before
//     and a step more; the rest comes in by row insertions at the end, a
//     step per turn of the event loop (`Growing`), until every row is in or
//     the next fill, a `StopGrowing` or the model's end ends it. Meanwhile
//     the rows beyond `Count` do not exist for anyone but `FullCount`.
//     A fill no larger than what the view held once goes in whole: the
//     header keeps its memory.
//   * rows: a vector of displayed rows with their depth and open state, for
//     the tree (child rows are inserted below a row when it opens, removed
//     when it closes) and the path list.
// Painting never needs a DisplayItem: `Info` answers a row's found item,
// depth and marks from either form in constant time.
//
// Cell texts come from the column types' text functions (ColumnAccessors),
// asked with the list's cell reference so that a value still being
// collected shows a placeholder and refreshes the cell later; nothing here
// reads a file. A name, a path or a tag, which anyone may have written,
// is shown as UITools::PrintedName shows it (control, format and separator
// characters and bytes of no UTF-8 escaped), so that no name turns round,
// hides a part or reads as two; sorting, filtering and the actions go on
// reading the item's own name.
//
// Letting go. Rows a fill, a refill or a closing replaces are let go of on a
// pool thread ("zv-rows-release") when there are more than ten thousand
// (frees of a million displayed rows would be a long turn); a row holding a
// picture goes back to the event loop to drop it there, since pictures live
// on the GUI thread only. A `Kept` given with `KeepNextRelease` first takes
// the found items of the rows let go of, which a list keeps across a refill
// (ListBoxState). `ItemsIn` reads a very large selection's items together
// with a few helper threads ("zv-sel-read"), which a pool thread joins
// ("zv-sel-join"): they touch the rows only before it returns.
//
// GUI thread only, but for what these threads do with the rows handed to
// them.
#include <QAbstractTableModel>
#include <QTimer>
#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/TestPeer.h"
#include "results/FoundItem.h"
#include "windows/results/DisplayItem.h"
#include "windows/results/RowRuns.h"

class ViewCellRef;

class FileListModel : public QAbstractTableModel {
  Q_OBJECT
 public:
  // The flat form's displayed rows are held in blocks of this many.
  static constexpr size_t kFlatBlock = 4096;
  using FlatBlock = std::array<DisplayItem::Ptr, kFlatBlock>;
  using FlatRows = std::vector<std::unique_ptr<FlatBlock>>;

  /// One row of the rows form.
  struct Row {
    DisplayItem::Ptr d;
    bool folderRow = false;  ///< the row can be opened
    bool expanded = false;
    bool italic = false;
    bool bold = false;
    /// Shown only to lead to other rows (its item or its display says so);
    /// set by the model as rows go in.
    bool leadOnly = false;
    /// Its display's depth (`DisplayItem::indentLevel`), set by the model as
    /// rows go in: a walk over many rows' depths reads the rows in order.
    int16_t depth = 0;
  };
  /// What painting needs of a row.
  struct RowInfo {
    FoundItem* item = nullptr;
    int indent = 0;
    bool tempIntermediate = false;
    bool folderRow = false;
    bool expanded = false;
    bool italic = false;
    bool bold = false;
  };

  FileListModel(FileListBoxInterface* list, QObject* parent);
  /// A large content is let go of on a pool thread (see `SetFlat`).
  ~FileListModel() override;

  /// The list's cell reference: its row and column are pointed at a cell
  /// before a text function is asked (may be null: no background requests).
  void SetCellRef(ViewCellRef* cell) { mCell = cell; }

  // ---- columns
  void SetColumnTypes(const std::vector<std::string>& types);
  const std::vector<std::string>& ColumnTypes() const { return mTypes; }
  /// The column's text for the row as shown (the cell reference pointed at
  /// it): a name, path or tag as a printed name.
  QString CellText(int row, int column) const;

  // ---- rows
  void SetFlat(std::vector<FoundItem::Ptr> items, bool reversed);
  void SetRows(std::vector<Row> rows);
  /// Room for `count` rows (the rows form): rows inserted later, as folders
  /// open, then never move a long list to a larger block on the event loop.
  /// The room is address space until rows fill it.
  void ReserveRows(size_t count) {
    if (!mFlat && count > mRows.capacity()) mRows.reserve(count);
  }
  /// Inserts rows before row `at` (0 to Count()).
  void InsertRows(int at, std::vector<Row> rows);
  /// Removes `count` rows from `first`.
  void RemoveRowRange(int first, int count);
  /// Removes several runs of rows as one change:
  /// one pass over the rows and one layout change, whatever the number of
  /// ranges (a removal per range would move the rows below each one, and
  /// Qt's views would follow each: seconds for thousands of folders closing
  /// in a tree of a million rows). Persistent indexes of the rows that go
  /// become invalid; those of the others follow their rows. Listeners tell
  /// this layout change from a re-sort by `RangesBeingRemoved`. `room`:
  /// where many rows that go are moved to, taken by `RoomForRemoval`
  /// beforehand (else taken here).
  void RemoveRowRanges(const RowRuns& ranges, std::vector<Row> room = {});
  /// The room `RemoveRowRanges` moves the rows of `ranges` to when they are
  /// many (none otherwise). A caller that frees many small blocks just
  /// before the removal (a large selection's ranges) takes it first: a
  /// large block asked of the allocator after them waits while it merges
  /// them all. The room of the last such removal, back once its rows were
  /// let go of, is taken again when it is large enough.
  std::vector<Row> RoomForRemoval(const RowRuns& ranges);
  /// The runs being removed (rows as they were) while the layout change of
  /// `RemoveRowRanges` is sent; null otherwise.
  const RowRuns* RangesBeingRemoved() const { return mRemoving; }
  void Clear() { SetRows({}); }
  /// What a refill keeps of the rows a fill let go of (see
  /// `KeepNextRelease`): their found items, held, so that no address read
  /// from those rows is taken by a new item meanwhile. The rows themselves
  /// go at once: a large rows form's on a pool thread, which takes a
  /// reference to each row's item first and hands them in here (16 bytes a
  /// row, where a displayed row with its block is ten times that).
  /// Shared by the GUI thread and that pool thread (weakly), under its lock.
  class Kept {
   public:
    Kept() = default;
    Kept(const Kept&) = delete;
    Kept& operator=(const Kept&) = delete;
    /// The found items of rows `runs` of the form whose items it holds (a
    /// flat form's, `reversed`: its rows showed them from the last; a rows
    /// form's, one a row), in row order, appended to `out`; rows it holds no
    /// item for are skipped. The items of a large rows form are waited for
    /// until the pool thread hands them in: not on the GUI thread then.
    void ItemsIn(const RowRuns& runs, bool reversed, std::vector<const FoundItem*>& out);

   private:
    friend class FileListModel;
    friend struct TestPeer<Kept>;
    static void handIn(const std::weak_ptr<Kept>& into, std::vector<FoundItem::Ptr>& held);
    std::mutex mLock;
    std::condition_variable mIn;  // the items handed in, or let go of
    bool mComing = false;         // a pool thread is still to hand the items in
    bool mGone = false;           // let go of: items handed in later go at once
    // One a row of the form let go of (null for a rows form's row without
    // one): a row's number reads its item. Shared with a reader while it
    // reads them, outside the lock.
    std::shared_ptr<const std::vector<FoundItem::Ptr>> mItems;
  };
  /// The next fill keeps the found items of the rows it lets go of in
  /// `into` (no reference taken per row on the event loop); null: the fills
  /// let go of their rows as they are. The holder ends with `LetGo`.
  void KeepNextRelease(std::shared_ptr<Kept> into) { mKeep = std::move(into); }
  /// Lets go of what `KeepNextRelease` kept as a fill would (a large block
  /// off the event loop); items handed in after this go at once.
  static void LetGo(Kept& kept);
  bool IsFlat() const { return mFlat; }
  /// The flat form's rows show its items from the last (a descending order).
  bool IsReversed() const { return mReversed; }
  /// The rows the view knows of (in the flat form, those told so far).
  int Count() const { return mFlat ? int(mShown) : int(mRows.size()); }
  /// Every row of the content, those still to come included.
  int FullCount() const { return mFlat ? int(mItems.size()) : int(mRows.size()); }
  /// A flat fill's rows are still coming in (see above).
  bool Growing() const { return mFlat && mShown < mItems.size(); }
  /// Ends a growth where it is (the list closing).
  void StopGrowing() { mGrowTimer.stop(); }
  /// Rows told per step of a growth.
  static constexpr int kGrowStep = 1 << 16;
  RowInfo Info(int row) const;
  FoundItem* ItemPtr(int row) const;
  /// The found items of the rows in `runs` (those that have one), in row
  /// order, appended to `out`; a million rows are read on several threads.
  void ItemsIn(const RowRuns& runs, std::vector<const FoundItem*>& out) const;
  /// The row's found item as a shared object; null outside.
  FoundItem::Ptr ItemAt(int row) const;
  /// The displayed row (made on demand in the flat form); null outside.
  DisplayItem::Ptr Item(int row) const;
  void SetItem(int row, DisplayItem::Ptr d);
  /// The rows form's row (null in the flat form or outside).
  Row* RowAt(int row) { return !mFlat && row >= 0 && row < int(mRows.size()) ? &mRows[size_t(row)] : nullptr; }
  const std::vector<Row>& Rows() const { return mRows; }
  /// How many rows of the rows form lead only to others (`Row::leadOnly`):
  /// with none, every row is one run.
  size_t LeadOnlyRows() const { return mFlat ? 0 : mLeadRows; }
  /// The depth of the deepest row of the rows form (0 in the flat form or
  /// with no rows): kept as rows go in and out, so asking costs nothing.
  int DeepestRow() const { return mFlat || mDepthRows.empty() ? 0 : int(mDepthRows.size()) - 1; }
  /// Replaces the rows form's order (same rows, new order): a layout change.
  void Reorder(std::vector<Row> rows);
  /// The first row showing that very object; -1 when none.
  int RowForItem(const FoundItem* item) const;
  /// Repaints a row's cells (all columns).
  void RowChanged(int row);
  /// Repaints the cells of rows `first` to `last`, in one signal.
  void RowsChanged(int first, int last);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  int columnCount(const QModelIndex& parent = QModelIndex()) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation o, int role) const override;
  Qt::ItemFlags flags(const QModelIndex& index) const override;

 signals:
  /// The last rows of a growth are in (not sent when a fill or a stop ends
  /// it).
  void GrowthDone();
  /// The rows or the columns are about to change (rows go in or out, move,
  /// or columns come and go), before Qt's own signals of the change: the
  /// last moment the rows are as they were. `reorder`: the rows are put in
  /// another order (else their order stays, rows going in or out).
  void AboutToChange(bool reorder = false);

 private:
  friend struct TestPeer<FileListModel>;
  void growStep();
  void tellRows(size_t to);
  void noteHeld() { mHeldMost = std::max(mHeldMost, size_t(Count())); }

  int flatIndex(int row) const { return mReversed ? int(mItems.size()) - 1 - row : row; }

  FileListBoxInterface* mList;
  ViewCellRef* mCell = nullptr;
  std::vector<std::string> mTypes;
  std::vector<FoundItem::TextualResult> mText;
  std::vector<bool> mNamed;  // per column: its text is shown as a printed name
  bool mFlat = false;
  bool mReversed = false;
  std::vector<FoundItem::Ptr> mItems;
  size_t mShown = 0;     // flat rows the view knows of
  size_t mHeldMost = 0;  // the most rows the view has held
  int mGrowStep = kGrowStep;
  uint64_t mFills = 0;  // fills so far (a growth step notes whether one came)
  QTimer mGrowTimer;
  // The flat form's displayed rows, made on demand, in blocks made as a row
  // of theirs is first asked for: a slot for each of a million rows, zeroed
  // at the first row asked for, took one turn of tens of milliseconds.
  mutable FlatRows mFlatRows;
  DisplayItem::Ptr& flatSlot(size_t row) const;
  std::vector<Row> mRows;
  size_t mLeadRows = 0;  // rows of mRows that lead only to others
  // Rows of mRows per depth, up to the deepest (never ending in a 0).
  std::vector<size_t> mDepthRows;
  void countDepth(int16_t depth);
  void uncountDepth(int16_t depth);
  const RowRuns* mRemoving = nullptr;
  // The room of the last removal of many rows, back empty from the pool
  // thread that let go of its rows, its first `mSpareMapped` rows' pages
  // written: the next removal moves its rows there rather than into pages
  // the heap may have given back meanwhile (a page fault each). No larger
  // than the rows' own block.
  std::vector<Row> mSpareRoom;
  size_t mSpareMapped = 0;
  std::shared_ptr<const bool> mAlive = std::make_shared<const bool>(true);
  /// Room for `total` rows that go, their pages mapped: the spare room
  /// when it is large enough.
  std::vector<Row> roomFor(size_t total);
  void releaseRemoved(std::vector<Row>&& gone);
  void takeSpareRoom(std::vector<Row>&& room, size_t mapped);
  std::shared_ptr<Kept> mKeep;
  void letGo(std::vector<FoundItem::Ptr>&& items, FlatRows&& flatRows, std::vector<Row>&& rows);
};
