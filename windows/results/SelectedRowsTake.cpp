/*
 * Start builds a take that either finishes within the call or works through the selection's runs
 * slice by slice, one zero timer after another, until `done` gets the rows. Its place is the pair
 * mRun and mNext, with the rows already read in mTaken. The model signals it listens to all come
 * before the change, so the rows ahead can still be renumbered, or read, in time. Failing both,
 * mChanged makes the next turn begin again.
 */
#include "windows/results/SelectedRowsTake.h"

#include <QAbstractItemModel>
#include <QTimer>

#include "windows/results/FileListModel.h"
#include "windows/results/SliceBudget.h"

int& SelectedRowsTake::sliceRows() {
  static int rows = 0;
  return rows;
}

std::function<void()>& SelectedRowsTake::afterSlice() {
  static std::function<void()> f;
  return f;
}

size_t& SelectedRowsTake::takenBeforeAChange() {
  static size_t rows = kAtOnce;
  return rows;
}

void SelectedRowsTake::Start(QObject* owner, QAbstractItemModel* model, std::function<RowRuns()> runs,
                             std::function<TakenRow(int)> rowAt, Done done) {
  auto* take = new SelectedRowsTake(owner, model, std::move(runs), std::move(rowAt), std::move(done));
  // The constructor has already read the selection through restart(), so the count is known here.
  if (take->mRuns.Count() <= kAtOnce && sliceRows() == 0) {
    take->slice(true);
    // Moved out before the delete: `finish` then runs with the take gone and needs none of its
    // members.
    Done finish = std::move(take->mDone);
    std::vector<TakenRow> taken = std::move(take->mTaken);
    delete take;
    finish(std::move(taken));
    return;
  }
  take->nextTurn();
}

SelectedRowsTake::SelectedRowsTake(QObject* owner, QAbstractItemModel* model, std::function<RowRuns()> runs,
                                   std::function<TakenRow(int)> rowAt, Done done)
    : QObject(owner), mRunsOf(std::move(runs)), mRowAt(std::move(rowAt)), mDone(std::move(done)) {
  if (model) {
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex&, int first, int last) { rowsMove(first, last, true); });
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) { rowsMove(first, last, false); });
    connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, [this, model] {
      // Several ranges of rows going out together are moves too.
      auto* list = qobject_cast<FileListModel*>(model);
      // A layout change that names no ranges, or comes from another kind of model, counts as rows
      // replaced.
      if (const RowRuns* gone = list ? list->RangesBeingRemoved() : nullptr)
        takeFrom(remaining().AfterRemoval(*gone));
      else
        rowsReplaced();
    });
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] { rowsReplaced(); });
    connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, [this] { rowsReplaced(); });
  }
  restart();
}

void SelectedRowsTake::restart() {
  mChanged = false;
  mTaken.clear();
  takeFrom(mRunsOf());
  mTaken.reserve(mRuns.Count());
}

RowRuns SelectedRowsTake::remaining() const {
  RowRuns out;
  // The run under way counts from mNext: runs 2-5 and 9-10 with mNext at 4 leave 4-5 and 9-10. If
  // a slice stopped just past row 5, Add(6, 5) adds nothing.
  for (size_t k = mRun; k < mRuns.size(); ++k) out.Add(k == mRun ? mNext : mRuns[k].first, mRuns[k].second);
  return out;
}

void SelectedRowsTake::takeFrom(RowRuns runs) {
  mRuns = std::move(runs);
  mRun = 0;
  mNext = mRuns.empty() ? 0 : mRuns.front().first;
}

void SelectedRowsTake::rowsMove(int first, int last, bool in) {
  // With a restart due, the runs are read anew anyway.
  if (mChanged || last < first) return;
  if (!in) {
    RowRuns gone;
    gone.Add(first, last);
    takeFrom(remaining().AfterRemoval(gone));
    return;
  }
  const int count = last - first + 1;
  RowRuns moved;
  for (const auto& [top, bottom] : remaining()) {
    if (bottom < first) {
      moved.Add(top, bottom);
    } else if (top >= first) {
      moved.Add(top + count, bottom + count);
    } else {
      // The new rows split this run: two rows in at 5 turn 3-8 into 3-4 and 7-10.
      moved.Add(top, first - 1);
      moved.Add(first + count, bottom + count);
    }
  }
  takeFrom(std::move(moved));
}

void SelectedRowsTake::rowsReplaced() {
  if (mChanged) return;
  // The rows are still as they were: a few are taken now, before they go.
  if (remaining().Count() <= takenBeforeAChange()) {
    // Leaves no runs, so the next turn finds nothing to read and hands over mTaken.
    slice(true);
    takeFrom({});
    return;
  }
  mChanged = true;
}

bool SelectedRowsTake::slice(bool all) {
  SliceBudget budget;
  budget.deadline = QDeadlineTimer(all ? QDeadlineTimer::Forever : QDeadlineTimer(kSliceMs));
  budget.minSteps = 256;
  if (sliceRows() > 0) budget.maxSteps = sliceRows();
  while (mRun < mRuns.size()) {
    const int last = mRuns[mRun].second;
    while (mNext <= last) {
      TakenRow row = mRowAt(mNext);
      ++mNext;
      if (row.item) mTaken.push_back(std::move(row));
      // Checked after a row is read, so each slice gets at least one row further.
      if (!all && budget.Over()) return false;
    }
    if (++mRun < mRuns.size()) mNext = mRuns[mRun].first;
  }
  return true;
}

void SelectedRowsTake::nextTurn() {
  // With `this` as context, the call is dropped if the list deletes the take first.
  QTimer::singleShot(0, this, [this] {
    if (mChanged) restart();
    if (!slice(false)) {
      nextTurn();
      if (afterSlice()) afterSlice()();
      return;
    }
    Done finish = std::move(mDone);
    std::vector<TakenRow> taken = std::move(mTaken);
    // Over: no longer the list's (its takes are those under way).
    setParent(nullptr);
    // Deferred, since this code still runs in the take's own timer call.
    deleteLater();
    finish(std::move(taken));
  });
}
