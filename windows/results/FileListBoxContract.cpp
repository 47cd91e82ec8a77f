// FileListBox: the result-view contract (FileListBoxInterface): actions on
// the selection, the selected rows and items, their take off the event loop,
// the list's index, selection and scroll position.
#include "windows/results/FileListBox.h"

#include <QScrollBar>
#include <memory>
#include <utility>

#include "results/FoundItem.h"
#include "windows/results/ItemActions.h"
#include "windows/results/ListActions.h"
#include "windows/results/SelectedRowsTake.h"

// ---------------------------------------------------------------- the result-view contract

void FileListBox::HandleSelected(ItemAction action) { ListActions::HandleSelected(*this, action); }

// The result is false only for a list that is not hierarchical; with nothing selected it is still
// true. The runs are copied before the first row opens or closes, since that changes the rows
// under the selection.
bool FileListBox::ExpandSelectedRows(bool expand, bool deep) {
  if (!IsHierarchical()) return false;
  const RowRuns runs = mSelection->Runs();
  // A deep request counts only when expanding. The flag stays set on the tree while the rows open,
  // so it has to be reset below or a later plain expand would go deep too.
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

// Steps from the first selected row, and any key other than Down or Right steps back. There is no
// wrapping: with 5 rows and row 4 selected, Down leaves the target at -1, so the selection stays
// and an empty FolderItem comes back.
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

// Rows for which the model has no item are skipped, so the result can be shorter than
// SelectionCount().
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
        // The row number is the one at this call; rows inserted, removed or sorted later make it
        // stale.
        d->tmpRow = i;
        out.push_back(std::move(d));
      }
  return out;
}

// Both callbacks hold bare pointers to the list and its model, so they may run only while these
// exist.
void FileListBox::TakeSelectedRows(std::function<void(std::vector<TakenRow>)> done) {
  FileListModel* model = mModel;
  SelectedRowsTake::Start(
      this, model, [this] { return mSelection->Runs(); },
      [model](int i) {
        TakenRow r{model->ItemAt(i), i, 0};
        // The indent stays 0 for a row past the end or without display data. Unlike in
        // SelectedFoundItems, a row without an item is not filtered out here.
        if (const auto& rows = model->Rows(); size_t(i) < rows.size() && rows[size_t(i)].d)
          r.indent = rows[size_t(i)].d->indentLevel;
        return r;
      },
      std::move(done));
}

void FileListBox::TakeSelectedRows(int threshold, const QString& verb,
                                   std::function<void(std::vector<TakenRow>)> done) {
  // The rows may arrive after the list has gone, so the callback holds the handle and asks it for
  // the view. Without a view, done is never called.
  std::shared_ptr<ViewHandle> handle = Handle();
  TakeSelectedRows([handle, threshold, verb, done = std::move(done)](std::vector<TakenRow> rows) {
    FileListBoxInterface* list = handle->View();
    if (!list) return;
    // With a threshold of 10, 10 rows pass straight through and 11 ask first; a threshold below 1
    // never asks.
    if (threshold < 1 || rows.size() <= size_t(threshold)) return done(std::move(rows));
    const int count = int(rows.size());
    // Shared, so that the copyable callback can still move the rows out on a yes. A no calls done
    // with an empty vector.
    auto kept = std::make_shared<std::vector<TakenRow>>(std::move(rows));
    ItemActions::ConfirmAction(*list, count, verb, QString(),
                               [kept, done](bool yes) { done(yes ? std::move(*kept) : std::vector<TakenRow>()); });
  });
}

// Two negatives repaint everything, and a negative column alone refreshes the whole row. A
// negative row with a column repaints nothing here but can still sort: (-1, 2, true) does when
// column 2 is the sorted one.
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
  // those are the values it is sorted by (sizes and tags are collected).
  if (resort && ((column >= 0 && column == SortedColumn()) || (row < 0 && column < 0 && sortedByCollectedValues())))
    SortNow();
}

bool FileListBox::AnySelectedItem(const std::function<bool(const FoundItem&)>& test) {
  for (const auto& [top, bottom] : mSelection->Runs())
    for (int i = top; i <= bottom; ++i)
      if (const FoundItem* item = mModel->ItemPtr(i); item && test(*item)) return true;
  return false;
}

int FileListBox::SelectionCount() const { return mSelection->Count(); }

void FileListBox::ClearSelection() { handleClearSelection(); }

// The scroll bar's value serves as a row number, which holds only while the view scrolls by item,
// not by pixel.
int FileListBox::GetScrollPosition() const { return ItemCount() > 0 ? verticalScrollBar()->value() : 0; }

bool FileListBox::IsSelected(int index) const {
  if (index < 0 || index >= ItemCount()) return false;
  return mSelection->IsSelected(index);
}

void FileListBox::SetScrollPosition(int index) {
  // Right after a refill the scroll range still has the old (or no) rows.
  updateGeometries();
  // An index past the end needs no check, as the scroll bar limits the value to its maximum.
  verticalScrollBar()->setValue(std::max(0, index));
}

void FileListBox::SetSelected(int index, bool selected) {
  // A selection held as runs must be back in Qt's model before one row is added or removed there.
  mSelection->BackNow();
  if (index < 0 || index >= ItemCount()) return;
  selectionModel()->select(
      mModel->index(index, 0),
      (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) | QItemSelectionModel::Rows);
}

int FileListBox::GetListIndex() const { return mSelection->First(); }

int FileListBox::GetLastVisiblePosition() const {
  const int h = verticalHeader()->defaultSectionSize();
  // At position 20, a viewport 300 high with rows of 24 gives 20 + 12 = 32. The sum is not capped
  // at ItemCount().
  return GetScrollPosition() + (h > 0 ? viewport()->height() / h : 0);
}

void FileListBox::SetListIndex(int index) {
  if (index < 0 || index >= ItemCount()) {
    mSelection->Clear();
    return;
  }
  // The row replaces the selection: one held as runs needs no hand-over.
  mSelection->DropForReplacing();
  selectionModel()->setCurrentIndex(mModel->index(index, 0),
                                    QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

// The point is in the list's own coordinates, so one over the column header maps to a negative y
// and gives -1. Only y picks the row.
int FileListBox::IndexFromXY(int x, int y) const {
  const QPoint p = viewport()->mapFrom(this, QPoint(x, y));
  if (p.y() < 0) return -1;
  const int row = rowAt(p.y());
  return row >= 0 && row < ItemCount() ? row : -1;
}
