#include "windows/results/ListSelection.h"

#include <QGuiApplication>
#include <QSignalBlocker>
#include <algorithm>
#include <climits>
#include <utility>

#include "windows/results/FileListModel.h"

ListSelection::ListSelection(FileListModel* model, QItemSelectionModel* selection, QObject* parent)
    : QObject(parent), mModel(model), mSelection(selection) {
  mSettleTimer.setSingleShot(true);
  mSettleTimer.setInterval(0);
  connect(&mSettleTimer, &QTimer::timeout, this, [this] { Settle(); });
  // A change of Qt's selection made past this class (the view's own) wins
  // over a selection held as runs, as a reset of the rows does.
  connect(mSelection, &QItemSelectionModel::selectionChanged, this, [this] {
    if (mTellingRuns) return;
    Forget();
    // Qt's current selection made over held runs (the kept selection put
    // back meanwhile replaces them).
    if (mAddingOver && !mPuttingBack) return;
    dropHeldRuns();
  });
  connect(mModel, &QAbstractItemModel::modelAboutToBeReset, this, [this] { dropHeldRuns(); });
  // A selection held as runs follows rows going in or out (an opening's
  // slices, a folder closing): they keep their order. Rows put in another
  // order it cannot follow: it goes to Qt before they change, and Qt's
  // selection follows the change on its own. Before rows or columns go in
  // or out Qt merges its current selection into its other ranges: one made
  // over held runs joins them.
  connect(mModel, &FileListModel::AboutToChange, this, [this](bool reorder) {
    if (reorder)
      BackNow();
    else
      joinCurrent();
  });
  // The known runs go with any change of the rows or columns (Qt's
  // selection follows them on its own, without a signal).
  connect(mModel, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int last) {
    Forget();
    if (mHeldRuns) mHeldRuns = mHeldRuns->AfterInsertion(first, last - first + 1);
  });
  // Held rows that go are told of, as Qt tells of its selected rows that go.
  connect(mModel, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int first, int last) {
    Forget();
    if (mHeldRuns) followRemoval(RowRuns::Joined({{first, last}}));
  });
  connect(mModel, &QAbstractItemModel::rowsMoved, this, [this] {
    Forget();
    BackNow();  // not sent by the list's rows
  });
  connect(mModel, &QAbstractItemModel::columnsInserted, this, [this](const QModelIndex&, int first, int last) {
    Forget();
    widenOverAddedColumns(first, last);
  });
  connect(mModel, &QAbstractItemModel::columnsRemoved, this, [this] { Forget(); });
  connect(mModel, &QAbstractItemModel::columnsMoved, this, [this] { Forget(); });
  connect(mModel, &QAbstractItemModel::layoutChanged, this, [this] {
    Forget();
    if (const RowRuns* gone = mModel->RangesBeingRemoved(); gone && mHeldRuns) followRemoval(*gone);
  });
  connect(mModel, &QAbstractItemModel::modelReset, this, [this] { Forget(); });
}

// ---------------------------------------------------------------- reading

const RowRuns* ListSelection::known() const {
  if (mKnownRuns) return &*mKnownRuns;
  if (!mHeldRuns) return nullptr;
  if (!mUnderCurrent) return &*mHeldRuns;
  mKnownRuns = heldAndQtRuns(*mHeldRuns);
  return &*mKnownRuns;
}

// Qt's selection over held runs is a current selection of a few ranges,
// each of whole rows (Qt widens a Shift+arrow's range to them).
RowRuns ListSelection::heldAndQtRuns(const RowRuns& held) const {
  std::vector<RowRuns::Run> runs(held.begin(), held.end());
  for (const QItemSelectionRange& r : mSelection->selection())
    if (r.left() == 0) runs.emplace_back(r.top(), r.bottom());
  return RowRuns::Joined(std::move(runs));
}

// The selected rows as runs, read from the selection's ranges (asking each
// row whether it is selected costs a search of the ranges per row: minutes
// for a million rows in many ranges).
RowRuns ListSelection::Runs() const {
  if (const RowRuns* k = known()) return *k;
  std::vector<RowRuns::Run> ranges;
  for (const QItemSelectionRange& r : mSelection->selection())
    if (r.left() == 0) ranges.emplace_back(r.top(), r.bottom());
  return RowRuns::Joined(std::move(ranges));
}

const RowRuns* ListSelection::KnownRuns(QItemSelection& ranges) {
  if (const RowRuns* k = known()) return k;
  {
    ranges = mSelection->selection();
    RowRuns runs;
    if (!WholeRowRuns(ranges, runs)) return nullptr;
    mKnownRuns = std::move(runs);
  }
  return &*mKnownRuns;
}

bool ListSelection::WholeRowRuns(const QItemSelection& ranges, RowRuns& out) const {
  const int lastCol = mModel->columnCount() - 1;
  std::vector<RowRuns::Run> found;
  found.reserve(size_t(ranges.size()));
  for (const QItemSelectionRange& r : ranges) {
    if (r.left() != 0 || r.right() != lastCol) return false;
    found.emplace_back(r.top(), r.bottom());
  }
  out = RowRuns::Joined(std::move(found));
  return true;
}

int ListSelection::Count() const {
  if (const RowRuns* k = known()) return int(k->Count());
  int n = 0;
  for (const QItemSelectionRange& r : mSelection->selection())
    if (r.left() == 0) n += r.height();
  return n;
}

bool ListSelection::IsSelected(int row) const {
  if (const RowRuns* k = known()) return k->Contains(row);
  return mSelection->isSelected(mModel->index(row, 0));
}

int ListSelection::First() const {
  if (const RowRuns* k = known()) return k->empty() ? -1 : k->front().first;
  int first = -1;
  for (const QItemSelectionRange& r : mSelection->selection())
    if (r.left() == 0 && (first < 0 || r.top() < first)) first = r.top();
  return first;
}

// Qt keeps each range to the columns it spanned: rows selected before a
// column was added would leave its cells unselected (drawn so), and no
// longer count as whole rows. A selection of whole rows stays one.
void ListSelection::widenOverAddedColumns(int first, int last) {
  if (first <= 0 || last != mModel->columnCount() - 1 || mHeldRuns) return;
  const QItemSelection ranges = mSelection->selection();
  if (ranges.isEmpty()) return;
  std::vector<RowRuns::Run> rows;
  rows.reserve(size_t(ranges.size()));
  for (const QItemSelectionRange& r : ranges) {
    if (r.left() != 0 || r.right() != first - 1) return;  // not rows as a whole before either
    rows.emplace_back(r.top(), r.bottom());
  }
  Select(RowRuns::Joined(std::move(rows)), true);
}

// ---------------------------------------------------------------- changing

void ListSelection::Select(const RowRuns& runs, bool clearFirst) {
  if (clearFirst && runs.size() > size_t(kRunsHeldAbove) && holdAsRuns(runs)) return;
  handOverFor(clearFirst);
  // Qt tells what changed by comparing the old selection with the new one
  // range by range (a time that grows with the product of their ranges):
  // a selection of many ranges goes first, and the new one is all new.
  if (clearFirst && mSelection->selection().size() > kFewRanges) mSelection->clearSelection();
  Change(runs, clearFirst ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Select);
}

void ListSelection::Change(const RowRuns& runs, QItemSelectionModel::SelectionFlags how) {
  handOverFor(how & QItemSelectionModel::Clear);
  QItemSelection sel;
  const int lastCol = std::max(0, mModel->columnCount() - 1);
  for (const auto& [top, bottom] : runs) sel.select(mModel->index(top, 0), mModel->index(bottom, lastCol));
  // Each range spans every column already: without the Rows flag Qt takes
  // the ranges as they are (with it, it merges each into those before it:
  // seconds for ten thousand runs).
  SelectRanges(sel, how);
  if (how == QItemSelectionModel::ClearAndSelect) Know(runs);
}

void ListSelection::Deselect(const std::vector<int>& rows) {
  if (!rows.empty()) Change(RowRuns::Of(rows), QItemSelectionModel::Deselect);
}

void ListSelection::SelectRanges(const QItemSelection& ranges, QItemSelectionModel::SelectionFlags how) {
  handOverFor(how & QItemSelectionModel::Clear);
  mSelection->select(ranges, how);
  if (ranges.size() > kFewRanges) mSettleTimer.start();
}

void ListSelection::Know(const RowRuns& runs) {
  mKnownRuns.reset();
  if (mModel->columnCount() <= 0) return;
  if (!runs.empty() && (runs.front().first < 0 || runs.back().second >= mModel->rowCount())) return;  // not as selected
  mKnownRuns = runs;
}

// Qt's selection is emptied (a selection held as runs replaces no ranges
// there), and those told of a change of Qt's selection are told of this
// one by the same signal.
bool ListSelection::holdAsRuns(const RowRuns& runs) {
  if (mModel->columnCount() <= 0 || runs.front().first < 0 || runs.back().second >= mModel->rowCount()) return false;
  dropHeldRuns();
  if (mSelection->hasSelection()) mSelection->clearSelection();
  if (mSelection->hasSelection()) return false;  // put back by one told of the clearing
  Know(runs);
  mHeldRuns = runs;
  tellHeld();
  return true;
}

void ListSelection::tellHeld() {
  mTellingRuns = true;
  emit mSelection->selectionChanged(QItemSelection(), QItemSelection());
  mTellingRuns = false;
}

void ListSelection::followRemoval(const RowRuns& gone) {
  const size_t had = mHeldRuns->Count();
  mHeldRuns = mHeldRuns->AfterRemoval(gone);
  if (mHeldRuns->Count() != had) tellHeld();
}

void ListSelection::Settle() {
  // Not while the mouse drags a selection: Qt widens or narrows the ranges of
  // its latest change as the mouse moves.
  if ((Busy && Busy()) || QGuiApplication::mouseButtons() != Qt::NoButton) return;
  // Nor a current selection made over held runs: Qt's next Shift+arrow
  // replaces it, which it could not once merged.
  if (mUnderCurrent) return;
  mSelection->select(QItemSelection(), QItemSelectionModel::Select);
}

// ---------------------------------------------------------------- folders closing together

// The ranges no removal cuts into keep their ends (persistent indexes, which
// follow their rows through the change; making ten thousand of them anew
// costs more), and those a removal cuts into are made again from the runs of
// their rows that stay. A selection of thousands of ranges, each of whole rows, is
// held as runs instead, and goes to Qt only when something needs Qt's form:
// the turn that removes the rows then moves no range ends and makes none,
// and one held as runs already has no ranges to take out. The selection
// and the current row end as a removal per folder leaves them: selected
// rows that stay stay selected, and a current row that goes hands over to
// its closing folder's row.
void ListSelection::SetAside(const RowRuns& gone) {
  mAside = Aside();
  const QModelIndex current = mSelection->currentIndex();
  if (current.isValid()) {
    auto in = std::upper_bound(gone.begin(), gone.end(), std::make_pair(current.row(), INT_MAX));
    if (in != gone.begin() && current.row() <= std::prev(in)->second)
      mSelection->setCurrentIndex(mModel->index(std::prev(in)->first - 1, current.column()),
                                  QItemSelectionModel::NoUpdate);
  }
  // A selection held as runs (Qt's is empty) stays runs; a current
  // selection made over them joins them, Qt's cleared as its form of them
  // all would be below (those told of a change are told).
  if (mHeldRuns) {
    mAside.whole = mUnderCurrent ? heldAndQtRuns(*mHeldRuns) : std::move(*mHeldRuns);
    mHeldRuns.reset();
    mAside.told = std::exchange(mUnderCurrent, false);
    if (mAside.told) mSelection->clearSelection();
    mAside.allWhole = mAside.asRuns = mAside.hadSelection = true;
    return;
  }
  // Known runs of thousands are the selection whole, each of whole rows:
  // Qt's ranges (at least as many) need no copy and no reading.
  if (mKnownRuns && mKnownRuns->size() > size_t(kRunsHeldAbove)) {
    mAside.whole = *mKnownRuns;
    mAside.allWhole = mAside.asRuns = mAside.hadSelection = mAside.told = true;
    mSelection->clearSelection();
    return;
  }
  QItemSelection& kept = mAside.kept;
  RowRuns& cut = mAside.cut;
  std::vector<RowRuns::Run> cutRanges;
  // The runs of whole rows selected (when every range spans every column),
  // the selection's known runs once the rows are out.
  {
    const QItemSelection held = mSelection->selection();
    mAside.allWhole = WholeRowRuns(held, mAside.whole);
    mAside.asRuns = mAside.allWhole && held.size() > kRunsHeldAbove;
    if (!mAside.asRuns) {
      for (const QItemSelectionRange& range : held) {
        const int top = range.top(), bottom = range.bottom();
        auto g = gone.FirstReaching(top);
        if (g == gone.end() || g->first > bottom)
          kept.append(range);
        else
          cutRanges.emplace_back(top, bottom);
      }
    }
    mAside.hadSelection = !held.isEmpty();
  }
  cut = RowRuns::Joined(std::move(cutRanges));
  if (mAside.hadSelection) mSelection->clearSelection();
  mAside.told = mAside.hadSelection;
}

void ListSelection::Back(const RowRuns& gone) {
  Aside aside = std::exchange(mAside, Aside());
  if (!aside.hadSelection) return;
  if (aside.asRuns) {
    RowRuns runs = aside.whole.AfterRemoval(gone);
    // Selected rows that went are told of (as Qt tells of them), unless the
    // clearing of Qt's form told already.
    const bool lost = !aside.told && runs.Count() != aside.whole.Count();
    if (runs.empty()) {
      Know(runs);
    } else {
      // Held, they are the known runs too: thousands of runs not copied.
      mKnownRuns.reset();
      mHeldRuns = std::move(runs);
    }
    if (lost) tellHeld();
    return;
  }
  const int lastCol = std::max(0, mModel->columnCount() - 1);
  for (const auto& [top, bottom] : aside.cut.AfterRemoval(gone))
    aside.kept.select(mModel->index(top, 0), mModel->index(bottom, lastCol));
  SelectRanges(aside.kept, QItemSelectionModel::ClearAndSelect);
  if (aside.allWhole) Know(aside.whole.AfterRemoval(gone));
}

void ListSelection::BackNow() {
  if (!mHeldRuns) return;
  const RowRuns runs = std::move(*mHeldRuns);
  mHeldRuns.reset();  // Qt repaints the rows it is handed
  // Qt's selection is empty, or a current selection made over the runs:
  // the runs replace it, all new. They are merged at once (what Settle
  // does a turn later): Qt's own key or click that comes next may replace
  // the ranges of its latest change (Shift+Down), which would be these.
  // Then the current selection is made again over them, Qt's latest
  // change as it was.
  const bool underCurrent = std::exchange(mUnderCurrent, false);
  const QItemSelection current = underCurrent ? mSelection->selection() : QItemSelection();
  std::optional<RowRuns> all;
  if (underCurrent) all = heldAndQtRuns(runs);
  Change(runs, QItemSelectionModel::ClearAndSelect);
  mSelection->select(QItemSelection(), QItemSelectionModel::Select);
  mSettleTimer.stop();
  if (current.isEmpty()) return;
  mSelection->select(current, QItemSelectionModel::SelectCurrent);
  Know(*all);
}

void ListSelection::KeepHeldUnder(const std::function<void()>& change) {
  if (!mHeldRuns) {
    change();
    return;
  }
  // A settling would merge Qt's current selection into its other ranges.
  // Those told of the change meanwhile read the runs and Qt's selection.
  mSettleTimer.stop();
  mAddingOver = mUnderCurrent = true;
  change();
  mAddingOver = false;
  mUnderCurrent = mHeldRuns && mSelection->hasSelection();
}

// The selection stays as it is: no one is told.
void ListSelection::joinCurrent() {
  if (!mUnderCurrent) return;
  mUnderCurrent = false;
  RowRuns all = heldAndQtRuns(*mHeldRuns);
  {
    const QSignalBlocker quiet(mSelection);
    mSelection->clearSelection();
  }
  Forget();
  mHeldRuns = std::move(all);
}

// Qt tells of no clearing of its empty selection: a selection held as runs
// alone is told of as one held as runs (none now).
void ListSelection::Clear() {
  if (!mHeldRuns) {
    mSelection->clearSelection();
    return;
  }
  const bool qtHolds = mSelection->hasSelection();  // a current selection made over them
  DropForReplacing();
  if (qtHolds) {
    mSelection->clearSelection();
    return;
  }
  Know(RowRuns());
  tellHeld();
}

void ListSelection::dropHeldRuns() {
  if (!mHeldRuns) return;
  mHeldRuns.reset();
  mUnderCurrent = false;
  if (Repaint) Repaint();
}

// A selection held as runs goes to Qt before a change that keeps some of it;
// one that replaces it needs none of it (Qt's selection is empty).
void ListSelection::handOverFor(bool replacing) {
  if (replacing)
    dropHeldRuns();
  else
    BackNow();
}

// ---------------------------------------------------------------- the kept selection

void ListSelection::PutBack() {
  const bool was = mPuttingBack;
  mPuttingBack = true;
  mSelection->select(mKept, QItemSelectionModel::ClearAndSelect);
  mPuttingBack = was;
}
