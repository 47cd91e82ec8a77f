#pragma once
// FileListBox: the list control of the results window. One class serves as
// the flat list, the folder tree (a hierarchical list: a folder row opens by
// inserting its children's rows below it) and the one-column path list.
//
// What it is made of, and who owns what:
//
//   FileListBox       the view (a QTableView), its input (keys, clicks, the
//                     multiple selection that survives a click, the drag
//                     start, files dragged over it), the frame of its
//                     painting and its help tags, and its columns (types,
//                     widths, sort order, preferences, the Columns menu's
//                     commands); the window's public face
//     FileListModel   the rows, flat or as the tree's and the path list's
//     TreeRows        the tree's rows with their expansion: openings in
//                     slices, folders closing together, what an Expand All
//                     asked for (FileListBox::ExpandRow and its kin forward;
//                     TreeOpening, SlicedRowSort, SliceBudget)
//     RowRuns         runs of rows (first and last row of each, ascending
//                     and apart): what the selection, the closing of
//                     folders, the carry between views and the model's
//                     removals pass to each other
//     ColumnHeader    the header's gestures: border resize, click sort,
//                     column drag and its picture, the Columns menu as its
//                     context menu; tells the list by signals
//     FileListPainter the cells' painting: the list's item delegate and its
//                     paint loop
//     ListSelection   the selection of the rows: its known runs of whole
//                     rows, selecting runs in one step, the settling of a
//                     change of many ranges, the selection set aside while
//                     folders close together, the kept selection of a click
//     ListBoxState    the selection, open folders and first visible row kept
//                     across a refill (ItemRowFinder, SelectionCarry)
//   and the pure rules under them: ColumnWidthModel (width expressions and
//   the resize ladder), ColumnPrefs (column types, the stored record of a
//   ColumnState), HeaderGestures (the header's zones and thresholds).
//
// It is a QTableView over its own FileListModel (a table view costs little
// per row when it is filled; a tree view lays out a record for every row at
// each fill, which a million results would feel) with three layers of its
// own on top of Qt's. The table's vertical header is hidden, with one fixed
// row height, its cheapest form; it still keeps 8 bytes per row and sets
// them when the row count grows (about 10 ms for a million rows, some 35 ms
// when the memory is fresh), which Qt's table has no way around: a flat
// fill far longer than any before therefore grows into the list a step of
// rows per turn (FileListModel).
//
//   * the multiple selection survives a click (MultiSelection*): a plain
//     click on a row of a multiple selection keeps the selection, so it can
//     be dragged or double-clicked, and only 500 ms later narrows it to the
//     clicked row, unless a drag, a double-click or another click came in
//     between; the click that focuses the list never narrows;
//   * the column header (ColumnHeader, a QHeaderView that takes the mouse
//     from Qt and owns its gestures: border resize, click sort, column
//     drag, the Columns menu as its context menu); it tells the list what a
//     gesture decided by signals, and the list paints the line where a
//     dragged column will land;
//   * column types, sort order and preferences: each column shows one of the
//     eight column types; widths are width expressions ("120", "1*",
//     "0.7*") kept by ColumnWidthModel and fitted to the list's width (the
//     list scrolls sideways where the columns at their least are wider); the
//     sort order is a list of column types, most significant first; the
//     columns are stored under the list's preference key (ColumnPrefs).
//
// Sorting: a header click tells the window (`SortAsked`); the flat list's
// window has its results controller sort on its worker thread (there is no
// proxy model). The tree sorts its own rows, siblings among siblings.
//
// The list tells its window what happened by signals (SortAsked,
// ColumnsChanged, and its selection model's), never by handlers the window
// sets on it.
//
// Painting (FileListPainter, the list's delegate and paint loop) asks
// nothing of the disk; the list adds the line where a dragged column will
// land, and asks for help tags where the mouse rests.
//
// Menus: each list binds its own handlers of the menu bar's Select All,
// Clear, Columns items, Reset Column Widths and Copy (MenuBinding.h), so
// while it has the focus they act on it before the window's; its enabling
// pass enables what its selection allows and sets the Columns items' check
// marks from its columns. The header's context menu is the menu bar's
// Columns submenu itself, its items reaching the list the same way (a
// column switched on there goes right after the clicked one).
//
// State across refills (ListBoxState): the window brackets every refill with
// `StartRebuild` / `FinishRebuild`; the selection is kept as found items
// (compared by identity: their addresses, with the items of the rows the
// refill lets go of held until the selection is back; a large one is walked
// for in slices, and a click or key meanwhile wins), the tree's open folders in each item's expand
// state (written as rows open and close, so a refill reads no row for it),
// and the first visible row. The tree's folders open again in slices (a
// million rows may come back); the selection and the first visible row are
// applied once the rows are in, and a refill that comes first carries them
// over, as it carries over what a running Expand All asked for. A flat fill much longer than any before grows into the view
// over a few turns (FileListModel); its selection and first visible row
// wait for it the same way.
//
// Where each part lives: the class's member functions are in files by
// topic. FileListBox.cpp: construction and closing, painting's frame and
// help tags, rows and the refill's brackets. FileListBoxColumns.cpp: column
// types, widths, the column preferences (and Open, which sets the columns
// up). FileListBoxSort.cpp: the sort order, the header press, the
// comparison of rows, the tree's sort. FileListBoxMenus.cpp: the list's menu
// commands and its part of the enabling pass. FileListBoxInput.cpp: keys,
// clicks, the contextual menu, the focus. FileListBoxSelection.cpp: Select
// All and the multiple selection that survives a click. FileListBoxDrag.cpp:
// the drag start and files dragged over the list. FileListBoxContract.cpp:
// the result-view contract.
//
// GUI thread only.
#include <QFont>
#include <QHeaderView>
#include <QPointer>
#include <QTableView>
#include <QTimer>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/TestPeer.h"
#include "windows/results/ColumnHeader.h"
#include "windows/results/ColumnPrefs.h"
#include "windows/results/ColumnWidthModel.h"
#include "windows/results/FileListBoxInterface.h"
#include "windows/results/FileListModel.h"
#include "windows/results/FileListPainter.h"
#include "windows/results/SelectionCarry.h"
#include "windows/results/ListBoxState.h"
#include "windows/results/ListSelection.h"
#include "windows/results/RowRuns.h"
#include "windows/results/TreeRows.h"

class ResultsController;
class ViewCellRef;

class FileListBox : public QTableView, public FileListBoxInterface {
  Q_OBJECT
 public:
  enum class Kind { Flat, Tree, Path };

  FileListBox(Kind kind, QWidget* parent = nullptr);
  ~FileListBox() override;

  Kind ListKind() const { return mKind; }
  FileListModel* Model() const { return mModel; }
  ColumnHeader* Header() const { return mHeader; }

  // ---- the window's wiring
  void SetHost(ResultsViewHost* host) { mHost = host; }
  /// Binds the list's cell reference to the window's results controller.
  void SetCellOwner(const ResultsController* owner);
  ViewCellRef* CellRef() const { return mCellRef.get(); }
  /// The colour of rows whose item is gone or only leads to others.
  void SetIntermediateColor(const QColor& c);
  /// The row height set (the preferences'; the icon is 3 pixels less,
  /// rounded down to even): the least a row is high, as a row is never
  /// lower than the list font's line.
  void SetDefaultRowHeight(int h);
  int DefaultRowHeight() const { return mRowHeight; }
  /// The height the rows are: the height set or the font's line.
  int RowHeight() const { return verticalHeader()->defaultSectionSize(); }
  /// Where the name starts in the first column, after the row's indent:
  /// the room of the item's icon.
  void SetFirstColumnOffset(int offset);
  int FirstColumnOffset() const { return mFirstColumnOffset; }

  // ---- lifecycle
  /// Opening: records that the window has set the list up; column types set
  /// before it are only recorded, from now on they set up the columns.
  void Open();
  /// The list's preference key ("ResultsWin.flatList", ...).
  void Setup(const std::string& prefsKey) { mPrefsID = prefsKey; }
  void PrefsLoad();
  void PrefsSave();
  /// The window closes: from now on nothing is sorted or refreshed.
  void Cancel();
  bool IsClosing() const { return mClosing; }

  // ---- columns and sorting
  /// Applies a comma-separated list of types ("name" first; at most eight);
  /// `newType` names a type just added.
  void SetColumnTypes(const QString& types, const std::string& newType = std::string());
  /// The type of shown column `column`; empty outside.
  std::string ContentType(int column) const;
  int MaxColumn() const { return int(mState.contentTypes.size()) - 1; }
  const std::vector<std::string>& ContentTypes() const { return mState.contentTypes; }
  /// Adds or removes a column of `type` (the Columns menu).
  void toggleColumn(const std::string& type);
  /// Moves the column at `from` so that it ends at `to`.
  void DragReorderColumns(int from, int to);
  void ResetColumnWidths();
  /// The default width of each column type at `font`: the designed widths,
  /// the fixed ones widened so that a whole date and size show.
  static std::map<std::string, QString> FittedDefaultWidths(const QFont& font);
  /// The column after which a column switched on is inserted (-1: at the
  /// end); set while the header's Columns menu is open.
  void SetInsertionColumn(int c) { mHeader->SetInsertionColumn(c); }
  int InsertionColumn() const { return mHeader->InsertionColumn(); }
  /// The sort order (types, most significant first); never empty while a
  /// column is shown.
  std::vector<std::string> PropertySortOrder();
  /// The top sort column.
  int SortedColumn();
  /// The direction of column `column` (1 ascending, -1 descending, 0 none).
  int ColumnSortDirection(int column) const;
  void SetColumnSortDirection(int column, int direction);
  /// The header press of a click on `column`: the direction cycle, then the
  /// sort (offered to the window first).
  void PressHeader(int column);
  /// Sorts by the present order (the tree and the path list); a flat list
  /// offers it to the window.
  void SortNow();
  /// What a press of `column`'s header does after the direction cycle: the
  /// column goes to the top of the sort order and the rows are sorted.
  void SortByColumn(int column);
  /// Compares two rows by the sort order (ascending answer), then by their
  /// folder's path, then by name: a total order. On the event
  /// loop: a key not read yet compares as last known and is asked from the
  /// collectors (FoundItem::SortableResult).
  int doCompareRows(const FoundItem& a, const FoundItem& b) const;
  /// The comparison a sort of siblings in the tree sorts by (doCompareRows's
  /// order, ascending or not as the sorted column is).
  SlicedRowSort::Less siblingLess();
  /// The cell the sort keys are made for: one of this view whose requests
  /// last while other rows show, so that a value not read yet is asked for
  /// and refreshes this view when it comes in.
  ListCellRef* sortCell() const;
  /// The first sort column's values come from the collectors (the dates and
  /// sizes a search left unread, kinds, package sizes, tags): the rows sort
  /// again when some come in.
  bool sortedByCollectedValues() const;
  static int defaultSortDirectionForColumnType(const std::string& type) {
    return ColumnTypes::DefaultSortDirection(type);
  }
  /// Check marks of the Columns menu: which of `type` is shown.
  bool IsColumnShown(const std::string& type) const;
  /// Sets the check marks of the menu bar's Columns menu from this list's
  /// columns.
  void UpdateColumnsMenu();
  /// The list's part of the menu bar's enabling pass (while it has the
  /// focus): the item actions and copies its selection allows, Select All
  /// and Clear (not the path list), the Columns menu's check marks.
  void EnableMenuItems();

  // ---- widths
  int ColumnWidthActual(int column) const;
  /// Schedules the width fix when a column is below its minimum, the
  /// columns do not fit, or `force`.
  void FixColumnWidths(bool force);
  void FixColumnWidthsNow();
  const ColumnWidthModel& Widths() const { return mWidths; }
  bool TripleStateSorting = false;

  // ---- rows
  void StartRebuild(bool clear);
  void FinishRebuild(bool expandAll, bool autoExpand, bool restoreSelection);
  /// Fills a flat list with the window's sorted items (see FileListModel).
  void SetFlatItems(std::vector<FoundItem::Ptr> items, bool reversed);
  /// Fills with rows (the tree's roots, the path list's chain).
  void SetRows(std::vector<FileListModel::Row> rows);
  /// The tree's rows with their expansion (openings in slices, folders
  /// closing together, what an Expand All asked for).
  TreeRows& Tree() { return *mTree; }
  const TreeRows& Tree() const { return *mTree; }
  /// Opens / closes a folder row of a hierarchical list.
  void ExpandRow(int row);
  void CollapseRow(int row);
  bool IsExpanded(int row) const { return mTree->IsExpanded(row); }
  /// Inserts the children of `row` (see TreeRows::InsertChildRows).
  void InsertChildRows(int row, std::vector<FileListModel::Row> rows, bool sorted = false) {
    mTree->InsertChildRows(row, std::move(rows), sorted);
  }
  void InsertChildRowsInSlices(int row, TreeRows::RowProducer produce) {
    mTree->InsertChildRowsInSlices(row, std::move(produce));
  }
  /// An opening is still inserting rows.
  bool OpeningInSlices() const { return mTree->OpeningInSlices(); }
  /// Rows are still coming in: an opening, or a flat fill growing into
  /// the view (FileListModel::Growing).
  bool RowsComing() const { return mTree->RowsComing(); }
  /// See TreeRows::WhenOpeningsDone.
  void WhenOpeningsDone(std::function<void()> then) { mTree->WhenOpeningsDone(std::move(then)); }
  static constexpr int kSliceMs = TreeRows::kSliceMs;
  bool MayAutoExpand() const { return mTree->AutoExpand; }
  ListBoxState& State() { return *mListState; }
  /// The refill under way started from no rows (the rows given are all).
  bool RefillFromNoRows() const { return mRowsCleared; }

  // ---- selection
  /// Select All: every row; in the tree the first one leaves out the rows
  /// that are only shown to lead to others, a second within 1.5 s takes all.
  void SelectAllRows(bool shift);
  /// Selects exactly `rows` (clearFirst) or adds them, in one step.
  void selectRows(const std::vector<int>& rows, bool clearFirst);
  /// Makes `row` the current row (where the arrow keys go on from), the
  /// selection and the scroll position left as they are.
  void SetCurrentRow(int row);
  /// Whether a click on a row of a multiple selection narrows it later.
  bool SingleClickSelectsRow = true;

  // ---- painting and help tags
  /// The drop target row painted in the highlight colour (-1: none).
  int DragHilightRow() const { return mDragHilightRow; }
  /// Help tags on (the window's "ResultsWin.showTooltips") or off.
  void EnableTooltips(bool on) { mTooltips = on; }
  bool TooltipsEnabled() const { return mTooltips; }
  /// The background the list paints for a cell (false: none of its own).
  bool CellBackgroundColor(int row, int column, bool selected, QColor& out) const {
    return mPainter->CellBackgroundColor(row, column, selected, out);
  }
  /// The cell under the mouse (the cells' hover state).
  QModelIndex HoverIndex() const { return mHoverIndex; }
  /// The selection as runs of whole rows (first and last row of each,
  /// ascending and apart), made known from its ranges when each spans every
  /// column; null when one does not, `ranges` then holding them.
  const RowRuns* KnownSelectedRuns(QItemSelection& ranges) { return mSelection->KnownRuns(ranges); }
  /// The selection of the list's rows (its runs, known runs, changes).
  ListSelection& Selection() { return *mSelection; }
  const ListSelection& Selection() const { return *mSelection; }
  /// The icon size for the row height set (the room the name starts after
  /// is the window's, from that height; a row a large font makes higher
  /// centres its icon).
  int IconSize() const { return IconSizeForRowHeight(mRowHeight); }
  static int IconSizeForRowHeight(int h) { return (h - 3) - ((h - 3) % 2); }
  static constexpr int kDefaultRowHeight = 20;
  /// The tree's first column: each level of depth indents a row this much,
  /// and the disclosure triangle's room follows before the icon.
  static constexpr int kIndentWidth = 16;
  static constexpr int kDisclosureWidth = 16;
  /// Restarts the collectors' queues when the first visible row changed
  /// since the last paint (never for the path list).
  void NoteScrollForPaint();
  bool IsSortedColumn(int column);
  const QColor& IntermediateColor() const { return mIntermediateColor; }

  // ---- FileListBoxInterface
  void HandleSelected(ItemAction action) override;
  bool IsSortedBySize() const override;
  void SetItem(int index, std::shared_ptr<DisplayItem> row) override;
  FolderItem MoveSelectionForQuickLook(QuickLookKey key) override;
  Rows SelectedItems() override;
  void TakeSelectedRows(std::function<void(std::vector<TakenRow>)> done) override;
  void TakeSelectedRows(int threshold, const QString& verb, std::function<void(std::vector<TakenRow>)> done) override;
  /// The selected rows' found items in row order, without making displayed
  /// rows (a selection of a million rows in the flat list has none).
  std::vector<FoundItem::Ptr> SelectedFoundItems() const;
  /// The selected rows as runs.
  RowRuns SelectedRowRuns() const { return mSelection->Runs(); }
  /// Selects exactly the rows of `runs`, in one step.
  void SelectRowRuns(const RowRuns& runs) { mSelection->Select(runs, true); }
  /// The first selected row's found item; null when none.
  FoundItem::Ptr FirstSelectedFoundItem() const;
  bool AnySelectedItem(const std::function<bool(const FoundItem&)>& test) override;
  void SetAutoExpand(bool allowed) override { mTree->AutoExpand = allowed; }
  void UpdateRowCol(int row, int column, bool resort) override;
  int SelectionCount() const override;
  void ClearSelection() override;
  int ItemCount() const override { return mModel->Count(); }
  int GetScrollPosition() const override;
  bool IsSelected(int index) const override;
  void SetScrollPosition(int index) override;
  void SetSelected(int index, bool selected) override;
  int GetListIndex() const override;
  std::shared_ptr<DisplayItem> Item(int index) const override { return mModel->Item(index); }
  int GetLastVisiblePosition() const override;
  void SetListIndex(int index) override;
  ResultsViewHost* GetWindow() const override { return mHost; }
  int IndexFromXY(int x, int y) const override;
  int RowForItem(const FoundItem* item) const override { return mModel->RowForItem(item); }
  void SetFocus() override { setFocus(Qt::OtherFocusReason); }
  bool HasFocus() const override { return hasFocus(); }
  bool IsHierarchical() const override { return mKind == Kind::Tree; }
  QWidget* ViewWidget() override { return this; }
  std::vector<std::string> ShownColumnTypes() const override { return mState.contentTypes; }
  bool ExpandSelectedRows(bool expand, bool deep) override;

 signals:
  /// The rows are to be sorted by `column` (a header press, a change of
  /// the columns): a flat list's window sorts them, as the flat list and
  /// the path list keep the order their rows were given in; the tree sorts
  /// its own.
  void SortAsked(int column);
  /// A column was switched on or off, or moved.
  void ColumnsChanged();

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  bool viewportEvent(QEvent* e) override;
  void startDrag(Qt::DropActions actions) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dragMoveEvent(QDragMoveEvent* e) override;
  void dragLeaveEvent(QDragLeaveEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void contextMenuEvent(QContextMenuEvent* e) override;
  void changeEvent(QEvent* e) override;
  void selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) override;
  QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                       const QEvent* event = nullptr) const override;

 public:
  void keyboardSearch(const QString& search) override;

 private:
  friend struct TestPeer<FileListBox>;
  // columns
  QString WidthExpression(int column) const;
  void resetColWidths();
  void rememberShown();
  void keepUserWidthsToText();
  void resizeColumnByDrag(int column, int width, bool first);
  void applyRowHeight();
  int readableNameWidth() const;
  void applyNameRoom();
  void noteNameRoom();
  int topColumnOfSortOrder();
  void pushColumnToTopOfSortOrder(int column);
  void applyWidths();
  void columnsResized();
  void bindMenuCommands();
  // rows
  void showSortIndicator();
  void sortRows();
  void refillFromRoots();
  // selection
  void selectionChangedNow();
  void selectLastClickedRow();
  void stopSingleSelectionTimer();
  void handleClearSelection();
  void clearDragHilight();
  bool handleKey(QKeyEvent* e);
  bool keepsHeldUnderKey(QKeyEvent* e);
  static bool typedForSearch(const QKeyEvent* e);
  // Qt's search for a typed name is selecting the row it found.
  bool mSearching = false;
  Kind mKind;
  FileListModel* mModel = nullptr;
  ColumnHeader* mHeader = nullptr;
  FileListPainter* mPainter = nullptr;
  ResultsViewHost* mHost = nullptr;
  std::shared_ptr<ViewCellRef> mCellRef;
  std::shared_ptr<ViewCellRef> mSortCellRef;  // the sort keys' cell: its requests are lasting ones
  QColor mIntermediateColor{0x80, 0x80, 0x80};
  int mRowHeight = kDefaultRowHeight;
  int mFirstColumnOffset = kDefaultRowHeight + 2;

  // column state
  ColumnState mState;  // types, remembered widths and directions, sort order
  std::vector<std::string> mPrivateColTypesBackup;
  /// The default widths as fitted to the font when they were last reset.
  std::map<std::string, QString> mFittedDefaults;
  std::vector<int> mColSortDir;  // per shown column
  std::string mPrefsID;
  bool mOpened = false;
  bool mClosing = false;
  ColumnWidthModel mWidths;
  // A dozen average characters and an ellipsis of the font names are drawn
  // in (-1: to be measured at the present font).
  mutable int mReadableText = -1;
  bool mApplyingWidths = false;
  QTimer mFixTimer;
  QTimer mPrefsSaveTimer;  // resizing saves a few times a second at most
  int mPrefsSaves = 0;

  // rows
  std::unique_ptr<ListBoxState> mListState;
  bool mIsComplete = false;
  int mLastScrollPos = 0;
  int mDragHilightRow = -1;
  QPersistentModelIndex mHoverIndex;  // the cell under the mouse
  bool mTooltips = false;
  double mLastSelectAll = 0;

  ListSelection* mSelection = nullptr;

  // multiple selection
  bool mRestoreOnChange = false;
  QTimer mDoubleClickTimer;
  int mLastClickedRow = -1;
  bool mJustGotFocus = false;
  QTimer mGotFocusTimer;
  QPoint mDeferDragMouse;
  bool mDragPending = false;

  std::unique_ptr<TreeRows> mTree;
  bool mRowsCleared = false;                  // the refill under way started from no rows
  std::vector<FileListModel::Row> mRootRows;  // the tree's rows as given
};
