// FileListBox: construction and closing, painting's frame and help tags,
// rows and the refill's brackets. The other parts of the class are in files
// by topic (FileListBox.h lists them). The header's gestures are
// ColumnHeader's, the cells' painting FileListPainter's, the selection's
// ListSelection's.
#include "windows/results/FileListBox.h"

#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QFontMetricsF>
#include <algorithm>
#include <cmath>
#include <utility>

#include "results/CollectionManager.h"
#include "results/FoundItem.h"
#include "windows/results/HelpTag.h"
#include "windows/results/ViewCellRef.h"

// ---------------------------------------------------------------- construction

FileListBox::FileListBox(Kind kind, QWidget* parent) : QTableView(parent), mKind(kind) {
  mModel = new FileListModel(this, this);
  mHeader = new ColumnHeader(this);
  setHorizontalHeader(mHeader);
  setModel(mModel);
  // Made before anything else follows the selection's changes: its known
  // runs go first.
  mSelection = new ListSelection(mModel, selectionModel(), this);
  mSelection->Busy = [this] { return state() != NoState; };
  mSelection->Repaint = [this] { viewport()->update(); };
  // The headers show no selection (the column header is not clickable, the
  // row header hidden), yet Qt's header asks the list's selection, range by
  // range, about each column it paints: milliseconds a paint with ten
  // thousand ranges selected. They get a selection of their own that stays
  // empty.
  auto* noSelection = new QItemSelectionModel(mModel, this);
  mHeader->setSelectionModel(noSelection);
  verticalHeader()->setSelectionModel(noSelection);
  verticalHeader()->hide();
  verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  verticalHeader()->setMinimumSectionSize(8);
  applyRowHeight();
  setShowGrid(false);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(kind == Kind::Path ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setDragEnabled(true);
  setDragDropMode(QAbstractItemView::DragOnly);
  // Files dragged over the list reach it (a folder row under them is
  // highlighted), but the list takes no drop.
  setAcceptDrops(true);
  viewport()->setAcceptDrops(true);
  // The columns fit the list's width, unless their least (a dozen
  // characters of a deep row's name, a date's day) is more: then it scrolls.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
  setTabKeyNavigation(false);
  setAttribute(Qt::WA_MacShowFocusRect, false);
  mHeader->setVisible(kind != Kind::Path);
  mPainter = new FileListPainter(this);
  setItemDelegate(mPainter);
  mListState = std::make_unique<ListBoxState>(this);

  mDoubleClickTimer.setSingleShot(true);
  mDoubleClickTimer.setInterval(500);
  connect(&mDoubleClickTimer, &QTimer::timeout, this, [this] { selectLastClickedRow(); });
  mGotFocusTimer.setSingleShot(true);
  mGotFocusTimer.setInterval(0);
  connect(&mGotFocusTimer, &QTimer::timeout, this, [this] { mJustGotFocus = false; });
  mFixTimer.setSingleShot(true);
  mFixTimer.setInterval(0);
  connect(&mFixTimer, &QTimer::timeout, this, [this] { FixColumnWidthsNow(); });
  mPrefsSaveTimer.setSingleShot(true);
  mPrefsSaveTimer.setInterval(300);
  connect(&mPrefsSaveTimer, &QTimer::timeout, this, [this] { PrefsSave(); });
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { selectionChangedNow(); });

  connect(mHeader, &ColumnHeader::Clicked, this, [this](int column) { PressHeader(column); });
  connect(mHeader, &ColumnHeader::ColumnDropped, this, [this](int from, int to) { DragReorderColumns(from, to); });
  connect(mHeader, &ColumnHeader::BorderDragged, this,
          [this](int column, int width, bool first) { resizeColumnByDrag(column, width, first); });
  connect(mHeader, &ColumnHeader::BorderReleased, this, [this] { columnsResized(); });

  // Opening: every column at least 30 pixels, default widths, no directions.
  resetColWidths();
  mState.sortDirForType.clear();
  bindMenuCommands();

  mTree = std::make_unique<TreeRows>(mModel);
  mTree->SiblingOrder = [this] { return siblingLess(); };
  connect(mTree.get(), &TreeRows::RangesClosing, this, [this](const RowRuns& gone) { mSelection->SetAside(gone); });
  connect(mTree.get(), &TreeRows::RangesClosed, this, [this](const RowRuns& gone) { mSelection->Back(gone); });
  connect(mTree.get(), &TreeRows::OpeningsCancelled, this, [this] { mListState->DropPending(); });
  // A refill's selection is watched for among the rows the openings bring.
  connect(mModel, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int first, int last) { mListState->NoteRows(first, last); });
  // The Name column's room follows the depth of the rows shown.
  connect(mModel, &QAbstractItemModel::rowsInserted, this, [this] { noteNameRoom(); });
  connect(mModel, &QAbstractItemModel::rowsRemoved, this, [this] { noteNameRoom(); });
  connect(mModel, &QAbstractItemModel::modelReset, this, [this] { noteNameRoom(); });
  connect(mModel, &QAbstractItemModel::layoutChanged, this, [this] { noteNameRoom(); });
}

FileListBox::~FileListBox() {
  mTree->CancelOpenings();
  mFixTimer.stop();
  mDoubleClickTimer.stop();
  mPrefsSaveTimer.stop();
  DetachHandle();
}

void FileListBox::SetCellOwner(const ResultsController* owner) {
  mCellRef = std::make_shared<ViewCellRef>(this, owner);
  mModel->SetCellRef(mCellRef.get());
  mSortCellRef = std::make_shared<ViewCellRef>(this, owner);
  mSortCellRef->SetLasting(true);
}

void FileListBox::SetIntermediateColor(const QColor& c) {
  if (c == mIntermediateColor) return;
  mIntermediateColor = c;
  viewport()->update();
}

void FileListBox::SetDefaultRowHeight(int h) {
  mRowHeight = std::max(10, h);
  applyRowHeight();
  viewport()->update();
}

// A row is as high as the height set, or as the list font's line where that
// is higher (a large font in rows of the default height would lose the
// tops of its capitals), in each face the rows are drawn in.
void FileListBox::applyRowHeight() {
  int line = 0;
  for (int face = 0; face < 3; ++face) {
    QFont f = font();
    f.setBold(face == 1);
    f.setItalic(face == 2);
    const QFontMetricsF fm(f);
    line = std::max(line, int(std::ceil(fm.ascent() + fm.descent())));
  }
  const int h = std::max(mRowHeight, line);
  if (verticalHeader()->defaultSectionSize() != h) verticalHeader()->setDefaultSectionSize(h);
}

void FileListBox::SetFirstColumnOffset(int offset) {
  mFirstColumnOffset = std::max(0, offset);
  noteNameRoom();
  viewport()->update();
}

void FileListBox::Cancel() {
  mClosing = true;
  mModel->StopGrowing();
  mTree->Cancel();
  mFixTimer.stop();
  mDoubleClickTimer.stop();
  if (mPrefsSaveTimer.isActive()) {
    mPrefsSaveTimer.stop();
    PrefsSave();
  }
}

// ---------------------------------------------------------------- painting and help tags

// The cells are drawn by the painter (FileListPainter), then the line where
// a dragged column will land.
void FileListBox::paintEvent(QPaintEvent* e) {
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  mPainter->PaintCells(e->region(), option);
  const int to = mHeader->DragToColumn();
  if (to < 0 || !mHeader->DraggingColumn()) return;
  // The insertion line: the target's left edge for a drag to the left, its
  // right edge for a drag to the right.
  QPainter p(viewport());
  int x = columnViewportPosition(to);
  if (mHeader->DraggingToRight()) x += columnWidth(to) - 3 - (to == MaxColumn() ? 2 : 0);
  p.fillRect(QRect(x, 0, 3, viewport()->height()), Qt::black);
}

void FileListBox::NoteScrollForPaint() {
  // The path list shows the folders of the selected row and is refilled at
  // every selection change: its rows are not the results on show, and
  // emptying the queues there would drop, at every arrow key, the requests
  // the results list had just made for the row the key scrolled into view.
  if (mKind == Kind::Path) return;
  const int pos = GetScrollPosition();
  if (pos == mLastScrollPos) return;
  mLastScrollPos = pos;
  CollectionManager::RestartInsertingAtFront();
}

bool FileListBox::viewportEvent(QEvent* e) {
  // The cell under the mouse, as Qt's view follows it (the cells' hover state).
  switch (e->type()) {
    case QEvent::HoverEnter:
    case QEvent::HoverMove: mHoverIndex = indexAt(static_cast<QHoverEvent*>(e)->position().toPoint()); break;
    case QEvent::HoverLeave:
    case QEvent::Leave: mHoverIndex = QPersistentModelIndex(); break;
    default: break;
  }
  if (e->type() == QEvent::ToolTip) {
    auto* he = static_cast<QHelpEvent*>(e);
    if (!mTooltips) {
      HelpTag::Hide();
      return true;
    }
    try {
      const int row = rowAt(he->pos().y());
      FoundItem* item = mModel->ItemPtr(row);
      if (!item) {
        HelpTag::Hide();
        return true;
      }
      HelpTag::Show(viewport(), item->shared_from_this(), he->globalPos(),
                    visualRect(mModel->index(row, 0)).united(visualRect(mModel->index(row, std::max(0, MaxColumn())))));
    } catch (...) {}
    return true;
  }
  return QTableView::viewportEvent(e);
}

// ---------------------------------------------------------------- rows

void FileListBox::StartRebuild(bool clear) {
  // What the running openings were asked for outlives them: the refill's
  // openings finish it.
  if (!OpeningInSlices()) mTree->SettleIntent();
  if (mIsComplete) mListState->Save();
  mRowsCleared = clear;
  if (clear) {
    mIsComplete = false;
    stopSingleSelectionTimer();
    mModel->Clear();
    mLastScrollPos = -1;
  }
}

void FileListBox::FinishRebuild(bool expandAll, bool autoExpand, bool restoreSelection) {
  if (IsHierarchical()) {
    // The rows given (the roots) take the list's order before folders open
    // below them; the rows an opening makes come sorted. Rows kept from
    // before the refill are in that order already.
    if (mRowsCleared) SortNow();
    mListState->RestoreAndClear(expandAll, autoExpand, restoreSelection);
    mIsComplete = true;
    return;
  }
  mListState->RestoreAndClear(expandAll, autoExpand, restoreSelection);
  mIsComplete = true;
  SortNow();
}

void FileListBox::SetFlatItems(std::vector<FoundItem::Ptr> items, bool reversed) {
  stopSingleSelectionTimer();
  mModel->SetFlat(std::move(items), reversed);
  mLastScrollPos = -1;
}

void FileListBox::SetRows(std::vector<FileListModel::Row> rows) {
  stopSingleSelectionTimer();
  if (mKind == Kind::Tree) mRootRows = rows;
  mModel->SetRows(std::move(rows));
  mLastScrollPos = -1;
}

void FileListBox::ExpandRow(int row) {
  if (mKind != Kind::Tree || mClosing) return;
  mTree->ExpandRow(row);
}

void FileListBox::CollapseRow(int row) {
  if (mKind != Kind::Tree) return;
  mTree->CollapseRow(row);
}

// A re-sort while folders are still opening: the rows in are not all the
// rows asked for, and sorting them in place would end the openings short.
// The tree refills from its roots instead, and its openings bring back the
// open folders and finish what was asked.
void FileListBox::refillFromRoots() {
  std::vector<FileListModel::Row> roots = mRootRows;
  for (FileListModel::Row& r : roots) r.expanded = false;
  const bool forTheWhile = mTree->OpenForTheWhile();
  StartRebuild(true);
  SetRows(std::move(roots));
  FinishRebuild(forTheWhile, false, true);
}
