// FileListBox: keys, clicks, the multiple selection that survives a click,
// the deferred drag start, and the result-view contract.
#include <QAccessible>
#include <QApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QUrl>
#include <chrono>
#include <utility>

#include "core/Clock.h"
#include "windows/results/FileListBox.h"
#include "windows/results/ListActions.h"

namespace {
double nowMicroseconds() {
  using namespace std::chrono;
  return double(duration_cast<microseconds>(Clock::SteadyNow().time_since_epoch()).count());
}

constexpr Qt::KeyboardModifiers kClickModifiers =
    Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier;

}  // namespace

// ---------------------------------------------------------------- keys

void FileListBox::keyPressEvent(QKeyEvent* e) {
  bool handled = false;
  try {
    handled = handleKey(e);
  } catch (...) {
    QApplication::beep();
    mTree->DeepExpand = false;
    mTree->AbandonBatch();
    handled = false;
  }
  if (handled) {
    e->accept();
    return;
  }
  // Qt's own copy would put the current cell's text on the clipboard: the
  // window's menus decide what a plain copy does.
  if (e->matches(QKeySequence::Copy)) {
    e->ignore();
    return;
  }
  QTableView::keyPressEvent(e);
}

bool FileListBox::handleKey(QKeyEvent* e) {
  const Qt::KeyboardModifiers m = e->modifiers();
  const bool command = m & Qt::ControlModifier;
  const bool option = m & Qt::AltModifier;
  const bool shift = m & Qt::ShiftModifier;
  const bool control = m & Qt::MetaModifier;
  if (e->matches(QKeySequence::SelectAll) && selectionMode() == QAbstractItemView::ExtendedSelection) {
    SelectAllRows(shift);
    return true;
  }
  mLastSelectAll = 0;
  if (command && !control && e->key() == Qt::Key_C && (shift || option)) {
    const int mode = shift && option ? 3 : shift ? 1 : 2;
    return ListActions::Copy(*this, mode);
  }
  switch (e->key()) {
    case Qt::Key_Right: {
      const int selected = SelectionCount();
      mTree->DeepExpand = option;
      mTree->BeginOpenings();
      std::vector<int> open;
      for (const auto& [top, bottom] : mSelection->Runs()) {
        for (int i = top; i <= bottom; ++i) {
          if (!IsExpanded(i))
            ExpandRow(i);
          else if (selected != 1)
            open.push_back(i);
        }
      }
      mSelection->Deselect(open);
      mTree->DeepExpand = false;
      mTree->EndOpenings();
      return true;
    }
    case Qt::Key_Left: {
      // A selected row inside one that closes goes with it, its own state kept.
      const bool collapsed = IsHierarchical() && mTree->CollapseRows(mSelection->Runs(), false);
      if (IsHierarchical() && !collapsed && SelectionCount() == 1) {
        for (int r = GetListIndex() - 1; r >= 0; --r) {
          FoundItem* item = mModel->ItemPtr(r);
          if (!item) throw std::runtime_error("row without item");
          if (item->IsFolder()) {
            SetListIndex(r);
            scrollTo(mModel->index(r, 0));
            break;
          }
        }
      }
      return true;
    }
    case Qt::Key_Down:
      if (!command) break;
      HandleSelected(ItemAction::Open);
      return true;
    case Qt::Key_Escape: handleClearSelection(); return true;
    case Qt::Key_Space: HandleSelected(ItemAction::QuickLook); return true;
    // As in the icon grid, the page keys only scroll: Home to the first row,
    // End to the last, Page Up and Page Down by a page; the selection stays.
    case Qt::Key_Home: scrollToTop(); return true;
    case Qt::Key_End: scrollToBottom(); return true;
    case Qt::Key_PageUp: verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub); return true;
    case Qt::Key_PageDown: verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd); return true;
    default: break;
  }
  return false;
}

void FileListBox::SelectAllRows(bool shift) {
  const double now = nowMicroseconds();
  const bool repeat = now - mLastSelectAll < 1500000.0;
  if (!repeat && IsHierarchical()) {
    // The rows that only lead to others are marked by the model, which
    // counts them: the walk reads the marks in order (no row's own block)
    // and ends at the last such row; the rows after it are one run.
    const std::vector<FileListModel::Row>& all = mModel->Rows();
    const RowRuns had = shift ? mSelection->Runs() : RowRuns();
    size_t h = 0;
    RowRuns runs;
    const int n = int(all.size());
    size_t leads = mModel->LeadOnlyRows();
    int r = 0;
    for (; r < n && leads > 0; ++r) {
      if (all[size_t(r)].leadOnly) {
        --leads;
        // A row only shown to lead to others stays as it was with Shift.
        while (h < had.size() && had[h].second < r) ++h;
        if (h == had.size() || had[h].first > r) continue;
      }
      runs.Add(r);
    }
    if (r < n) runs.Add(r, n - 1);
    mSelection->Select(runs, true);
  } else {
    // As in ListSelection::Select: a selection of many ranges goes first, so that Qt
    // does not compare it range by range with the new one.
    if (selectionModel()->selection().size() > ListSelection::kFewRanges) selectionModel()->clearSelection();
    selectAll();
    // A flat fill still growing into the list: its later rows are taken
    // too once they are in, unless the selection changed meanwhile.
    if (mModel->Growing()) {
      const int n = ItemCount();
      WhenOpeningsDone([this, n] {
        if (n > 0 && SelectionCount() == n && IsSelected(0) && IsSelected(n - 1)) selectAll();
      });
    }
  }
  mLastSelectAll = now;
}

// ---------------------------------------------------------------- mouse

void FileListBox::mousePressEvent(QMouseEvent* e) {
  const QPoint p = e->position().toPoint();
  const QModelIndex idx = indexAt(p);
  const int row = idx.isValid() ? idx.row() : -1;
  if (e->button() == Qt::LeftButton && IsHierarchical() && row >= 0 && idx.column() == 0) {
    // The disclosure triangle opens and closes a folder row.
    const FileListModel::RowInfo info = mModel->Info(row);
    const int left = columnViewportPosition(0) + info.indent * 16;
    if (info.folderRow && p.x() >= left && p.x() < left + 16) {
      stopSingleSelectionTimer();
      mTree->DeepExpand = e->modifiers() & Qt::AltModifier;
      if (info.expanded)
        CollapseRow(row);
      else
        ExpandRow(row);
      mTree->DeepExpand = false;
      e->accept();
      return;
    }
  }
  // The click of a multiple selection: it is kept, and narrowed later.
  stopSingleSelectionTimer();
  mRestoreOnChange = false;
  if (e->button() == Qt::LeftButton && row >= 0 && !(e->modifiers() & kClickModifiers) &&
      selectionMode() == QAbstractItemView::ExtendedSelection && SelectionCount() >= 2 && IsSelected(row)) {
    mSelection->Keep();
    mRestoreOnChange = true;
    if (SingleClickSelectsRow) mLastClickedRow = row;
  }
  QTableView::mousePressEvent(e);
}

void FileListBox::mouseReleaseEvent(QMouseEvent* e) { QTableView::mouseReleaseEvent(e); }

void FileListBox::mouseMoveEvent(QMouseEvent* e) {
  // Qt's view follows the cell under the mouse unless a drag is starting.
  const bool dragging = state() == DraggingState;
  QTableView::mouseMoveEvent(e);
  if (!dragging) mHoverIndex = indexAt(e->position().toPoint());
}

void FileListBox::mouseDoubleClickEvent(QMouseEvent* e) {
  stopSingleSelectionTimer();
  mRestoreOnChange = false;
  const QModelIndex idx = indexAt(e->position().toPoint());
  if (e->button() != Qt::LeftButton || !idx.isValid()) return;
  if (e->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::ShiftModifier)) return;
  HandleSelected(ItemAction::Open);
}

void FileListBox::contextMenuEvent(QContextMenuEvent* e) {
  try {
    // A mouse's contextual click reaches the view through its viewport, so
    // its position is already the viewport's.
    const int row = e->reason() == QContextMenuEvent::Mouse ? rowAt(e->pos().y()) : GetListIndex();
    if (row < 0 || row >= ItemCount()) {
      e->ignore();
      return;
    }
    if (!IsSelected(row)) SetListIndex(row);
    ListActions::ContextMenu(*this, row, e->globalPos());
    e->accept();
  } catch (...) {
    e->ignore();
  }
}

void FileListBox::focusInEvent(QFocusEvent* e) {
  mJustGotFocus = true;
  mGotFocusTimer.start();
  QTableView::focusInEvent(e);
}

// A row drag does not start at once: the drag out starts on the next turn
// of the event loop, from where the mouse was at the request.
void FileListBox::startDrag(Qt::DropActions) {
  stopSingleSelectionTimer();
  mRestoreOnChange = false;
  mDeferDragMouse = viewport()->mapFromGlobal(QCursor::pos());
  if (mDragPending) return;
  mDragPending = true;
  QPointer<FileListBox> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self) return;
    self->mDragPending = false;
    if (self->mClosing) return;
    try {
      ListActions::DragOut(*self, self->mDeferDragMouse);
    } catch (...) {}
  });
}

namespace {
bool carriesFiles(const QMimeData* data) {
  if (!data || !data->hasUrls()) return false;
  for (const QUrl& u : data->urls())
    if (u.isLocalFile()) return true;
  return false;
}
}  // namespace

// Files dragged over the list: the drag is let in so that its moves arrive,
// a folder row under it is highlighted, and every position refuses the drop
// (so the source never takes the files for moved or copied).
void FileListBox::dragEnterEvent(QDragEnterEvent* e) {
  if (!carriesFiles(e->mimeData())) {
    e->ignore();
    return;
  }
  e->acceptProposedAction();
}

void FileListBox::dragMoveEvent(QDragMoveEvent* e) {
  try {
    const int row = rowAt(e->position().toPoint().y());
    FoundItem* item = mModel->ItemPtr(row);
    const bool target = carriesFiles(e->mimeData()) && item && item->IsFolder();
    if (row != mDragHilightRow) {
      const int old = mDragHilightRow;
      mDragHilightRow = target ? row : -1;
      mModel->RowChanged(old);
      mModel->RowChanged(mDragHilightRow);
    }
  } catch (...) {}
  e->ignore();
}

void FileListBox::clearDragHilight() {
  const int old = std::exchange(mDragHilightRow, -1);
  mModel->RowChanged(old);
}

void FileListBox::dragLeaveEvent(QDragLeaveEvent* e) {
  clearDragHilight();
  e->accept();
}

// A drop on the list has no effect.
void FileListBox::dropEvent(QDropEvent* e) {
  clearDragHilight();
  e->setDropAction(Qt::IgnoreAction);
  e->ignore();
}

// ---------------------------------------------------------------- multiple selection

void FileListBox::selectionChangedNow() {
  if (!mSelection->PuttingBack()) {
    if (mRestoreOnChange) {
      mRestoreOnChange = false;
      mSelection->PutBack();
      if (!mJustGotFocus && SingleClickSelectsRow && mLastClickedRow >= 0) mDoubleClickTimer.start();
    } else {
      stopSingleSelectionTimer();
    }
  }
  mRestoreOnChange = false;
}

void FileListBox::selectLastClickedRow() {
  const int row = mLastClickedRow;
  mLastClickedRow = -1;
  if (row >= 0 && row < ItemCount()) SetListIndex(row);
}

void FileListBox::stopSingleSelectionTimer() {
  mDoubleClickTimer.stop();
  mLastClickedRow = -1;
}

// Qt repaints the region of each range that changed, working out each
// range's rectangle (with an allocation or two): a change of many ranges
// repaints the rows in view instead.
void FileListBox::selectionChanged(const QItemSelection& selected, const QItemSelection& deselected) {
  if (selected.size() + deselected.size() > ListSelection::kFewRanges && !QAccessible::isActive()) {
    viewport()->update();
    return;
  }
  QTableView::selectionChanged(selected, deselected);
}

void FileListBox::selectRows(const std::vector<int>& rows, bool clearFirst) {
  mSelection->Select(RowRuns::Of(rows), clearFirst);
}

void FileListBox::handleClearSelection() { SetListIndex(-1); }

// ---------------------------------------------------------------- the result-view contract

void FileListBox::HandleSelected(ItemAction action) { ListActions::HandleSelected(*this, action); }

bool FileListBox::ExpandSelectedRows(bool expand, bool deep) {
  if (!IsHierarchical()) return false;
  const RowRuns runs = mSelection->Runs();
  mTree->DeepExpand = expand && deep;
  mTree->BeginOpenings();
  if (expand) {
    // From the last selected row up, so the rows a row inserts below it
    // never shift the ones still to do.
    for (auto it = runs.rbegin(); it != runs.rend(); ++it)
      for (int r = it->second; r >= it->first; --r) ExpandRow(r);
  } else {
    mTree->CollapseRows(runs, true);
  }
  mTree->DeepExpand = false;
  mTree->EndOpenings();
  return true;
}

void FileListBox::SetItem(int index, std::shared_ptr<DisplayItem> row) { mModel->SetItem(index, std::move(row)); }

FolderItem FileListBox::MoveSelectionForQuickLook(QuickLookKey key) {
  const int sel = GetListIndex();
  int to = -1;
  if (key == QuickLookKey::Down || key == QuickLookKey::Right) {
    if (sel < ItemCount() - 1) to = sel + 1;
  } else if (sel >= 1) {
    to = sel - 1;
  }
  if (to < 0) return FolderItem();
  SetListIndex(to);
  scrollTo(mModel->index(to, 0));
  FoundItem* item = mModel->ItemPtr(to);
  return item ? item->GetFolderItem() : FolderItem();
}

std::vector<FoundItem::Ptr> FileListBox::SelectedFoundItems() const {
  std::vector<FoundItem::Ptr> out;
  const RowRuns runs = mSelection->Runs();
  out.reserve(runs.Count());
  for (const auto& [top, bottom] : runs)
    for (int i = top; i <= bottom; ++i)
      if (FoundItem::Ptr item = mModel->ItemAt(i)) out.push_back(std::move(item));
  return out;
}

FoundItem::Ptr FileListBox::FirstSelectedFoundItem() const {
  for (const auto& [top, bottom] : mSelection->Runs())
    for (int i = top; i <= bottom; ++i)
      if (FoundItem::Ptr item = mModel->ItemAt(i)) return item;
  return nullptr;
}

FileListBoxInterface::Rows FileListBox::SelectedItems() {
  Rows out;
  for (const auto& [top, bottom] : mSelection->Runs())
    for (int i = top; i <= bottom; ++i)
      if (DisplayItem::Ptr d = mModel->Item(i)) {
        d->tmpRow = i;
        out.push_back(std::move(d));
      }
  return out;
}

void FileListBox::UpdateRowCol(int row, int column, bool resort) {
  if (mClosing) return;
  if (row < 0 && column < 0) {
    viewport()->update();
  } else if (row >= 0 && row < ItemCount() && column < mModel->columnCount()) {
    if (column < 0)
      mModel->RowChanged(row);
    else
      viewport()->update(visualRect(mModel->index(row, column)));
  }
  // The whole list refreshed for values that came in: it re-sorts when
  // those are the values it is sorted by.
  if (resort && ((column >= 0 && column == SortedColumn()) || (row < 0 && column < 0 && IsSortedBySize()))) SortNow();
}

bool FileListBox::AnySelectedItem(const std::function<bool(const FoundItem&)>& test) {
  for (const QItemSelectionRange& r : selectionModel()->selection())
    if (r.left() == 0)
      for (int i = r.top(); i <= r.bottom(); ++i)
        if (const FoundItem* item = mModel->ItemPtr(i); item && test(*item)) return true;
  return false;
}

int FileListBox::SelectionCount() const { return mSelection->Count(); }

void FileListBox::ClearSelection() { handleClearSelection(); }

int FileListBox::GetScrollPosition() const { return ItemCount() > 0 ? verticalScrollBar()->value() : 0; }

bool FileListBox::IsSelected(int index) const {
  if (index < 0 || index >= ItemCount()) return false;
  return mSelection->IsSelected(index);
}

void FileListBox::SetScrollPosition(int index) {
  // Right after a refill the scroll range still has the old (or no) rows.
  updateGeometries();
  verticalScrollBar()->setValue(std::max(0, index));
}

void FileListBox::SetSelected(int index, bool selected) {
  if (index < 0 || index >= ItemCount()) return;
  selectionModel()->select(
      mModel->index(index, 0),
      (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) | QItemSelectionModel::Rows);
}

int FileListBox::GetListIndex() const { return mSelection->First(); }

int FileListBox::GetLastVisiblePosition() const {
  const int h = verticalHeader()->defaultSectionSize();
  return GetScrollPosition() + (h > 0 ? viewport()->height() / h : 0);
}

void FileListBox::SetListIndex(int index) {
  if (index < 0 || index >= ItemCount()) {
    selectionModel()->clearSelection();
    return;
  }
  selectionModel()->setCurrentIndex(mModel->index(index, 0),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

int FileListBox::IndexFromXY(int x, int y) const {
  const QPoint p = viewport()->mapFrom(this, QPoint(x, y));
  if (p.y() < 0) return -1;
  const int row = rowAt(p.y());
  return row >= 0 && row < ItemCount() ? row : -1;
}
