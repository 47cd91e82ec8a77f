#include "windows/results/SelectedRowsTake.h"

#include <QAbstractItemModel>
#include <QTimer>

#include "windows/results/SliceBudget.h"

int& SelectedRowsTake::sliceRows() {
  static int rows = 0;
  return rows;
}

std::function<void()>& SelectedRowsTake::afterSlice() {
  static std::function<void()> f;
  return f;
}

void SelectedRowsTake::Start(QObject* owner, QAbstractItemModel* model, std::function<RowRuns()> runs,
                             std::function<TakenRow(int)> rowAt, Done done) {
  auto* take = new SelectedRowsTake(owner, model, std::move(runs), std::move(rowAt), std::move(done));
  if (take->mRuns.Count() <= kAtOnce && sliceRows() == 0) {
    take->slice(true);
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
    auto changed = [this] { mChanged = true; };
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, changed);
    connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, changed);
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, changed);
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, changed);
    connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, changed);
  }
  restart();
}

void SelectedRowsTake::restart() {
  mChanged = false;
  mRuns = mRunsOf();
  mRun = 0;
  mNext = mRuns.empty() ? 0 : mRuns.front().first;
  mTaken.clear();
  mTaken.reserve(mRuns.Count());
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
      if (!all && budget.Over()) return false;
    }
    if (++mRun < mRuns.size()) mNext = mRuns[mRun].first;
  }
  return true;
}

void SelectedRowsTake::nextTurn() {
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
    deleteLater();
    finish(std::move(taken));
  });
}
