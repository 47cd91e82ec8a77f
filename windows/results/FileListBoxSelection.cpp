// FileListBox: Select All, the multiple selection that survives a click
// (narrowed 500 ms later), the repaint of a change of many ranges, and
// selecting rows in one step.
#include "windows/results/FileListBox.h"

#include <QAccessible>
#include <chrono>
#include <vector>

#include "core/Clock.h"

namespace {

double nowMicroseconds() {
  using namespace std::chrono;
  return double(duration_cast<microseconds>(Clock::SteadyNow().time_since_epoch()).count());
}

}  // namespace

// ---------------------------------------------------------------- select all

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
  // A change told with no ranges is a selection held as runs (Qt tells no
  // empty change of its own).
  const bool asRuns = selected.isEmpty() && deselected.isEmpty();
  if (asRuns || (selected.size() + deselected.size() > ListSelection::kFewRanges && !QAccessible::isActive())) {
    viewport()->update();
    return;
  }
  QTableView::selectionChanged(selected, deselected);
}

void FileListBox::selectRows(const std::vector<int>& rows, bool clearFirst) {
  mSelection->Select(RowRuns::Of(rows), clearFirst);
}

void FileListBox::SetCurrentRow(int row) {
  if (row < 0 || row >= ItemCount()) return;
  // Qt's view scrolls to a new current row by itself.
  const bool scrolls = hasAutoScroll();
  setAutoScroll(false);
  selectionModel()->setCurrentIndex(mModel->index(row, 0), QItemSelectionModel::NoUpdate);
  setAutoScroll(scrolls);
}

void FileListBox::handleClearSelection() { SetListIndex(-1); }
