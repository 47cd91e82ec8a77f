#include "windows/results/SelectionCarry.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QItemSelectionModel>
#include <QAbstractScrollArea>
#include <QDeadlineTimer>
#include <QEvent>
#include <algorithm>
#include <utility>

#include "windows/results/FileListBox.h"
#include "windows/results/FileListModel.h"

SelectionCarry::SelectionCarry(QAbstractScrollArea* view, FileListModel* model, Pace pace)
    : mView(view), mModel(model), mPace(std::move(pace)) {
  view->installEventFilter(this);
  view->viewport()->installEventFilter(this);
  // The target's rows refilled or re-sorted under a walk: it starts again
  // from the top once the rows have stopped coming in. (A results window
  // refills its views while a search still streams in, and a carry of a
  // million rows takes some seconds.)
  auto again = [this] { this->restart(); };
  mWatches.push_back(connect(model, &QAbstractItemModel::modelReset, this, again));
  mWatches.push_back(connect(model, &QAbstractItemModel::layoutChanged, this, again));
  // Rows coming or going above the walk move the rows it has passed; those
  // below it it walks as they are (a flat fill growing at the end).
  mWatches.push_back(
      connect(model, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex&, int first, int) {
        if (mWalking && first < mNext) restart();
      }));
  mWatches.push_back(connect(model, &QAbstractItemModel::rowsRemoved, this, [this](const QModelIndex&, int first, int) {
    if (mWalking && first < mNext) restart();
  }));
  // A selection made meanwhile by other means than a click or a key (the
  // menu's Select All, a command) is the user's too.
  if (auto* v = qobject_cast<QAbstractItemView*>(view); v && v->selectionModel())
    mWatches.push_back(connect(v->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
      if (!mEnded) end();
    }));
  mTimer.setSingleShot(true);
  mTimer.setInterval(0);
  connect(&mTimer, &QTimer::timeout, this, [this] { slice(); });
}

SelectionCarry::~SelectionCarry() {
  mTimer.stop();
  for (const auto& c : mWatches) disconnect(c);
  if (mView) {
    mView->removeEventFilter(this);
    mView->viewport()->removeEventFilter(this);
  }
}

bool SelectionCarry::eventFilter(QObject*, QEvent* e) {
  switch (e->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress: end(); break;
    default: break;
  }
  return false;
}

void SelectionCarry::end() {
  const bool was = mEnded;
  mEnded = true;
  mWalking = false;
  mGathering = false;
  mTimer.stop();
  mFinder.reset();
  mDone = nullptr;
  mGathered = nullptr;
  mRuns.Clear();
  mSourceRuns.Clear();
  mItems.clear();
  if (!was && onCutShort) {
    const std::function<void()> told = onCutShort;
    told();
  }
}

// Inside a model signal nothing is walked: on the next turn the walk waits
// for the list's rows still coming (a refill's folder openings, a fill
// growing into the list), then starts from the top. Only the latest restart
// goes on.
void SelectionCarry::restart() {
  if (!mWalking || mEnded) return;
  mTimer.stop();
  mNext = 0;
  mRuns.Clear();
  mWaiting = true;
  const int n = ++mRestarts;
  QTimer::singleShot(0, this, [this, n] {
    if (n != mRestarts || mEnded || !mWalking) return;
    auto go = [self = QPointer<SelectionCarry>(this), n] {
      if (!self || n != self->mRestarts || self->mEnded || !self->mWalking) return;
      self->mWaiting = false;
      self->mNext = 0;
      self->mRuns.Clear();
      self->slice();
    };
    if (auto* box = qobject_cast<FileListBox*>(mView.data()))
      box->WhenOpeningsDone(go);
    else
      go();
  });
}

void SelectionCarry::Gather(FileListModel* source, RowRuns runs,
                            std::function<void(std::vector<const FoundItem*>)> done) {
  if (mEnded) return;
  mSource = source;
  mSourceRuns = std::move(runs);
  mSourceRun = 0;
  mNext = mSourceRuns.empty() ? 0 : mSourceRuns.front().first;
  mItems.clear();
  mItems.reserve(mSourceRuns.Count());
  mGathered = std::move(done);
  // The rows read from move or go: what is read no longer holds.
  auto moved = [this](const QModelIndex&, int first, int) {
    if (mGathering && !mSourceRuns.empty() && first <= mSourceRuns.back().second) end();
  };
  auto gone = [this] {
    if (mGathering) end();
  };
  mWatches.push_back(connect(source, &QAbstractItemModel::rowsInserted, this, moved));
  mWatches.push_back(connect(source, &QAbstractItemModel::rowsRemoved, this, moved));
  mWatches.push_back(connect(source, &QAbstractItemModel::modelReset, this, gone));
  mWatches.push_back(connect(source, &QAbstractItemModel::layoutChanged, this, gone));
  mGathering = true;
  slice();
}

void SelectionCarry::Walk(std::shared_ptr<const ItemRowFinder> finder, std::function<void(RowRuns)> done, bool last) {
  if (mEnded) return;
  mLastWalk = last;
  mFinder = std::move(finder);
  mDone = std::move(done);
  mNext = 0;
  mRuns.Clear();
  mWalking = true;
  slice();
}

void SelectionCarry::resume() {
  mHeld = false;
  if ((mWalking || mGathering) && !mTimer.isActive()) mTimer.start();
}

// Up to `rows` rows of the source's runs; true when all are read.
bool SelectionCarry::gatherRows(int rows) {
  const int count = mSource->Count();
  const bool flat = mSource->IsFlat();
  const std::vector<FileListModel::Row>& all = mSource->Rows();
  constexpr int kAhead = 16;
  while (rows > 0 && mSourceRun < mSourceRuns.size()) {
    const int last = std::min(mSourceRuns[mSourceRun].second, count - 1);
    const int to = std::min(last, mNext + rows - 1);
    if (flat) {
      for (int r = mNext; r <= to; ++r)
        if (const FoundItem* item = mSource->ItemPtr(r)) mItems.push_back(item);
    } else {
      // Each row's displayed item is a block of its own: fetched some rows
      // ahead, so that the fetches overlap.
      const int end = std::min(to, int(all.size()) - 1);
      for (int r = mNext; r <= end; ++r) {
        if (r + kAhead <= end) __builtin_prefetch(all[size_t(r + kAhead)].d.get());
        if (const DisplayItem* d = all[size_t(r)].d.get(); d && d->item) mItems.push_back(d->item.get());
      }
    }
    rows -= std::max(0, to - mNext + 1);
    if (to >= last) {
      if (++mSourceRun < mSourceRuns.size()) mNext = mSourceRuns[mSourceRun].first;
    } else {
      mNext = to + 1;
    }
  }
  return mSourceRun >= mSourceRuns.size();
}

// Up to `rows` rows of the target; true when all are walked.
bool SelectionCarry::walkRows(int rows) {
  const int count = mModel->Count();
  if (mNext >= count) return true;
  const int to = std::min(count, mNext + rows);
  mFinder->RunsIn(*mModel, mNext, to, mRuns);
  mNext = to;
  return mNext >= mModel->Count();
}

namespace {
// The deadline of the slice running on this (the GUI) thread, if any.
const QDeadlineTimer* tTurnDeadline = nullptr;
}  // namespace

// The slices of one turn of the event loop share its time: the end of one
// step begins the next (the items gathered start the walk for the folders
// to open, that walk's end starts the walk for the rows to select), and
// each would otherwise take a slice's time of its own in the same turn.
// A step begun inside another's slice goes on with what is left of it, and
// on the next turn once that is spent. The deadline is the thread's, not
// the carry's: the step's end may delete the carry.
void SelectionCarry::slice() {
  if ((!mGathering && !mWalking) || mWaiting) return;
  if (tTurnDeadline && (mPace.sliceRows > 0 || tTurnDeadline->hasExpired())) {
    nextTurn();
    return;
  }
  const QDeadlineTimer own(kSliceMs);
  struct TurnScope {
    const QDeadlineTimer* outer = tTurnDeadline;
    explicit TurnScope(const QDeadlineTimer* mine) {
      if (!outer) tTurnDeadline = mine;
    }
    ~TurnScope() { tTurnDeadline = outer; }
  } scope(&own);
  const QDeadlineTimer& deadline = *tTurnDeadline;
  constexpr int kStep = 4096;
  const int step = mPace.sliceRows > 0 ? mPace.sliceRows : kStep;
  for (;;) {
    if (mGathering && gatherRows(step)) {
      finishGather();
      return;
    }
    if (mWalking && walkRows(step)) {
      finishWalk();
      return;
    }
    if (!mGathering && !mWalking) return;
    if (mPace.sliceRows > 0 || deadline.hasExpired()) {
      nextTurn();
      return;
    }
  }
}

void SelectionCarry::nextTurn() {
  if (mPace.hold && mPace.hold())
    mHeld = true;
  else
    mTimer.start();
}

void SelectionCarry::finishGather() {
  mGathering = false;
  mSourceRuns.Clear();
  std::function<void(std::vector<const FoundItem*>)> done = std::exchange(mGathered, nullptr);
  std::vector<const FoundItem*> items = std::exchange(mItems, {});
  if (done) done(std::move(items));
}

void SelectionCarry::finishWalk() {
  mWalking = false;
  if (mLastWalk) mEnded = true;
  mFinder.reset();
  std::function<void(RowRuns)> done = std::exchange(mDone, nullptr);
  RowRuns runs = std::exchange(mRuns, {});
  if (done) done(std::move(runs));
}
