#include "windows/results/TreeRows.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <utility>

#include <QMetaMethod>

#include "core/LongCall.h"
#include "platform/Allocator.h"
#include "platform/HeapTop.h"
#include "ui/OffLoop.h"

// A long opening: its folder row, where its next rows go, what makes them.
// Both rows follow the rows going in and out here (openingRowsInserted and
// the removals): a persistent index per opening would cost every insertion
// a walk over them all in Qt's model, and a Right on ten thousand folders
// makes as many openings.
struct TreeRows::Opening {
  int parentRow = -1;  // -1: its row went
  int insertAt = 0;
  bool Valid() const { return parentRow >= 0; }
  RowProducer produce;
  bool queued = false;  // made in a batch, its first slice still to run
};

TreeRows::TreeRows(FileListModel* model, QObject* parent) : QObject(parent), mModel(model) {
  // Long openings follow the rows others insert and remove; a refill or a
  // re-sort ends them.
  mSliceTimer.setSingleShot(true);
  mSliceTimer.setInterval(0);
  connect(&mSliceTimer, &QTimer::timeout, this, [this] {
    // Right after a long call in the same pass (a refill's or a re-sort's
    // hand-over), the slice's rows would add to that call's turn: they wait
    // for the next pass.
    if (LongCall::TakeJustEnded()) {
      mSliceTimer.start();
      return;
    }
    runSlices(0);
  });
  connect(mModel, &QAbstractItemModel::rowsInserted, this,
          [this](const QModelIndex&, int first, int last) { openingRowsInserted(first, last); });
  connect(mModel, &QAbstractItemModel::rowsRemoved, this,
          [this](const QModelIndex&, int first, int last) { openingRowsRemoved(first, last); });
  connect(mModel, &QAbstractItemModel::modelReset, this, [this] { CancelOpenings(); });
  // Rows a batch opened are repainted before anything moves them.
  connect(mModel, &FileListModel::AboutToChange, this, [this] { repaintOpened(); });
  // A flat fill's last rows are in: what waited for them runs.
  connect(mModel, &FileListModel::GrowthDone, this, [this] {
    if (mOpenings.empty()) openingsEnded();
  });
  // A re-sort ends the openings short: what waits for them runs with the
  // rows that are in.
  connect(mModel, &QAbstractItemModel::layoutChanged, this, [this] {
    // Rows of closed folders going in one change are no re-sort: the
    // openings follow them.
    if (const RowRuns* gone = mModel->RangesBeingRemoved()) {
      openingRangesRemoved(*gone);
      return;
    }
    CutOpeningsShort();
  });
}

TreeRows::~TreeRows() {
  mSliceTimer.stop();
  releaseOpenings(std::exchange(mOpenings, {}));
}

void TreeRows::Cancel() {
  mClosing = true;
  CancelOpenings();
  SettleIntent();
}

void TreeRows::AskOpenForTheWhile(bool on) {
  if (on)
    intent().forTheWhile = true;
  else if (mIntent)
    mIntent->forTheWhile = false;
}

// ---------------------------------------------------------------- opening and closing

int TreeRows::LastDescendant(int row) const {
  const auto& rows = mModel->Rows();
  if (row < 0 || row >= int(rows.size()) || !rows[size_t(row)].d) return row;
  // The rows keep their depths (a root's rows may be a million: reading
  // each row's own block would cost a fetch from memory per row).
  const int indent = rows[size_t(row)].depth;
  const size_t n = rows.size();
  size_t r = size_t(row) + 1;
  while (r < n && rows[r].d && rows[r].depth > indent) ++r;
  return int(r) - 1;
}

void TreeRows::ExpandRow(int row) {
  if (mClosing) return;
  FileListModel::Row* r = mModel->RowAt(row);
  if (!r || !r->folderRow || r->expanded) return;
  r->expanded = true;
  // The item keeps its row's open state as it changes: a refill's save has
  // nothing to read.
  const FoundItem::Ptr item = r->d ? r->d->item : nullptr;
  if (item) {
    if (DeepExpand) {
      OpenIntent& in = intent();
      if (in.deepRoots.insert(item.get()).second) in.hold.push_back(item);
    }
    if (auto c = mClosedDuring.find(item.get()); c != mClosedDuring.end()) c->second.closed = false;
  }
  // Inside a batch the rows that open are repainted together as it ends:
  // one signal, not thousands apart (each a repaint asked of the view).
  if (mOpeningBatch > 0) {
    mOpenedFirst = mOpenedFirst < 0 ? row : std::min(mOpenedFirst, row);
    mOpenedLast = std::max(mOpenedLast, row);
  } else {
    mModel->RowChanged(row);
  }
  if (mSource) openRow(row);
  emit RowOpened(row);
  // (An opening for the while keeps the user's own state under its mark.)
  if (item && item->View_ExpandState() <= 1) item->SetView_ExpandState(1);
  SettleIntent();
}

// A folder row opened: its children's rows, and below each child that opens
// as well its own rows, go in as one block in list order. Every opening
// runs in slices (a folder may hold hundreds of thousands of rows, and a
// refill or an expand-all may open them all): a folder of a few thousand
// rows opens at once, a larger one on later turns of the event loop.
void TreeRows::openRow(int row) {
  if (mSource->Stopped()) return;
  const FileListModel::Row* r = mModel->RowAt(row);
  if (!r || !r->d || !r->d->item) return;
  const FoundItem::Ptr folder = r->d->item;
  const int indent = r->d->indentLevel + 1;
  const bool deep = DeepExpand || mSource->OpensDeep();
  const bool expandAll = expandsAllInitially();
  const bool forTheWhile = TemporarilyExpandAll;
  mSource->MarkOpened(*folder, forTheWhile);
  auto opening =
      std::make_shared<TreeOpening>(*mSource, *this, folder, indent, expandAll, deep, AutoExpand, forTheWhile);
  InsertChildRowsInSlices(
      row, [opening](std::vector<FileListModel::Row>& out, SliceBudget& budget) { return opening->Step(out, budget); });
}

// A preference read: asked once for a batch of openings.
bool TreeRows::expandsAllInitially() {
  if (mOpeningBatch == 0) return mSource->ExpandsAllInitially();
  if (mBatchExpandsAll < 0) mBatchExpandsAll = mSource->ExpandsAllInitially() ? 1 : 0;
  return mBatchExpandsAll > 0;
}

void TreeRows::repaintOpened() {
  if (mOpenedFirst < 0) return;
  const int first = std::exchange(mOpenedFirst, -1), last = std::exchange(mOpenedLast, -1);
  mModel->RowsChanged(first, last);
}

// A row closed (its state is marked already): a deep closing forgets the
// open states of every folder inside it too.
void TreeRows::rowClosed(int row) { rowClosed(row, closesDeep()); }

void TreeRows::rowClosed(int row, bool deep) {
  if (deep)
    if (FoundItem* item = mModel->ItemPtr(row)) item->CollapseAllChildren();
  emit RowClosed(row);
}

// Asked once per closing: the answer reads the keyboard's modifiers, which
// costs more than marking a row closed, and a Collapse All marks tens of
// thousands.
bool TreeRows::closesDeep() const { return mSource && !mSource->Stopped() && (DeepExpand || mSource->OpensDeep()); }

int TreeRows::RowAtOrBelow(const FoundItem* item, int from) const {
  const std::vector<FileListModel::Row>& rows = mModel->Rows();
  for (size_t r = size_t(std::max(0, from)); r < rows.size(); ++r)
    if (rows[r].d && rows[r].d->item.get() == item) return int(r);
  return -1;
}

// A row closes: its item keeps the state.
// The item is read by its address: a reference taken and dropped per row is
// two atomic writes to a block of its own, and a Collapse All closes every
// open folder of the tree.
void TreeRows::markClosed(FileListModel::Row& r) {
  r.expanded = false;
  if (FoundItem* item = r.d ? r.d->item.get() : nullptr) {
    item->SetView_ExpandState(-1);
    if (mIntent || !mOpenings.empty()) {
      // An opening inside it stops; what was asked leaves it closed.
      if (mIntent) mIntent->deepRoots.erase(item);
      auto [c, added] = mClosedDuring.try_emplace(item);
      c->second = Closing{++mClosings, true};
      if (added) mClosedHold.push_back(r.d->item);
    }
  }
}

// `last`: the row's last descendant when the caller knows it, else -1.
void TreeRows::collapseRow(int row, int last) {
  FileListModel::Row* r = mModel->RowAt(row);
  if (!r || !r->expanded) return;
  // An opening of this row ends; those of rows below it go with their rows.
  {
    auto ends = std::stable_partition(mOpenings.begin(), mOpenings.end(),
                                      [row](const std::unique_ptr<Opening>& op) { return op->parentRow != row; });
    std::vector<std::unique_ptr<Opening>> gone(std::make_move_iterator(ends), std::make_move_iterator(mOpenings.end()));
    mOpenings.erase(ends, mOpenings.end());
    releaseOpenings(std::move(gone));
  }
  markClosed(*r);
  if (last < 0) last = LastDescendant(row);
  if (last > row) mModel->RemoveRowRange(row + 1, last - row);
  mModel->RowChanged(row);
  if (mOpenings.empty()) {
    SettleIntent();
    openingsEndedLater();
  }
  rowClosed(row);
}

// Closes the open rows among the runs; true when one closed. A row inside
// one that closes goes with it in the same removal; with `insideToo` it is
// marked closed first (its state, as if it had closed on its own). One
// removal per row from the bottom up would move every row below each closed
// folder: minutes for a selected tree of a million rows; one per folder from
// the top down still moves them once per folder: seconds for thousands of
// folders apart. Folders apart close together, in one change of the rows.
bool TreeRows::CollapseRows(const RowRuns& runs, bool insideToo) {
  // The outermost open rows among the runs, each with its last descendant.
  ClosingRows closing;
  // As many as the runs at first (folders apart selected one by one are a
  // run each).
  closing.reserve(runs.size());
  int withRows = 0;
  int skipTo = -1;  // rows up to this one go with a closing row
  for (const auto& [top, bottom] : runs) {
    for (int at = std::max(top, skipTo + 1); at <= bottom; ++at) {
      const FileListModel::Row* r = mModel->RowAt(at);
      if (!r || !r->expanded) continue;
      const int last = LastDescendant(at);
      closing.emplace_back(at, last);
      if (last > at) ++withRows;
      skipTo = at = last;
    }
  }
  if (closing.empty()) return false;
  if (withRows >= 2) {
    closeTogether(closing, runs, insideToo);
    return true;
  }
  // One removal at most: each row closes on its own, from the top down.
  int removed = 0;  // rows taken out above the one at hand
  for (const auto& [row, last] : closing) {
    if (insideToo) markInsideClosed(row - removed, last - removed, runs, removed);
    collapseRow(row - removed, last - removed);
    removed += last - row;
  }
  return true;
}

// Rows that close together (`closing`: each and its last descendant, apart,
// from the top down): what `collapseRow` does for each, with their rows
// taken out in one change. The selection and the current row end as a
// removal per folder leaves them: selected rows that stay stay selected, and
// a current row that goes hands over to its closing folder's row.
void TreeRows::closeTogether(const ClosingRows& closing, const RowRuns& runs, bool insideToo) {
  // The states first, on the rows as they are.
  if (insideToo)
    for (const auto& [row, last] : closing) markInsideClosed(row, last, runs, 0);
  // The openings of the closing rows end; those of rows inside go with their
  // rows.
  {
    auto closes = [&closing](int row) {
      auto c = std::lower_bound(closing.begin(), closing.end(), std::make_pair(row, INT_MIN));
      return c != closing.end() && c->first == row;
    };
    auto ends = std::stable_partition(mOpenings.begin(), mOpenings.end(),
                                      [&](const std::unique_ptr<Opening>& op) { return !closes(op->parentRow); });
    std::vector<std::unique_ptr<Opening>> gone(std::make_move_iterator(ends), std::make_move_iterator(mOpenings.end()));
    mOpenings.erase(ends, mOpenings.end());
    releaseOpenings(std::move(gone));
  }
  markEachClosed(closing);

  RowRuns gone;
  gone.Reserve(closing.size());
  for (const auto& [row, last] : closing)
    if (last > row) gone.Add(row + 1, last);
  // The view sets its selection aside meanwhile; the room for the rows that
  // go is taken before (a selection of thousands of ranges set aside frees
  // as many small blocks).
  std::vector<FileListModel::Row> room = mModel->RoomForRemoval(gone);
  emit RangesClosing(gone);
  mModel->RemoveRowRanges(gone, std::move(room));
  emit RangesClosed(gone);

  // The closing rows' triangles, in one signal from the first to the last
  // (thousands of signals apart, each a repaint asked of the view). The last
  // one moved up by the rows taken out above it.
  const auto& [lastRow, lastEnd] = closing.back();
  const int above = int(gone.Count()) - (lastEnd - lastRow);
  mModel->RowsChanged(closing.front().first, lastRow - above);
  if (mOpenings.empty()) {
    SettleIntent();
    openingsEndedLater();
  }
  int removed = 0;
  const bool deep = closesDeep();
  for (const auto& [row, last] : closing) {
    rowClosed(row - removed, deep);
    removed += last - row;
  }
}

// Marks the closing rows closed: thousands of folders apart, each a fetch of
// its displayed item and then of its found item, fetched some rows ahead.
void TreeRows::markEachClosed(const ClosingRows& closing) {
  const std::vector<FileListModel::Row>& rows = mModel->Rows();
  constexpr size_t kAhead = 16;
  for (size_t k = 0; k < closing.size(); ++k) {
    if (k + 2 * kAhead < closing.size()) __builtin_prefetch(rows[size_t(closing[k + 2 * kAhead].first)].d.get());
    if (k + kAhead < closing.size())
      if (const DisplayItem* d = rows[size_t(closing[k + kAhead].first)].d.get()) __builtin_prefetch(d->item.get(), 1);
    markClosed(*mModel->RowAt(closing[k].first));
  }
}

// Marks the selected open rows below `row` (to `last`) closed, without
// taking their rows out: their folder's closing does that. The runs count
// rows as they were before `removed` rows above were taken out.
//
// Only the open rows are visited, found first in one pass over the rows (a
// few in a hundred are open folders): each is a fetch of its displayed item
// and then of its found item, both blocks of their own, so those of the rows
// some open rows ahead are fetched meanwhile.
void TreeRows::markInsideClosed(int row, int last, const RowRuns& runs, int removed) {
  const int from = row + 1 + removed, to = last + removed;
  const std::vector<FileListModel::Row>& rows = mModel->Rows();
  std::vector<int> open;
  for (auto run = runs.FirstReaching(from); run != runs.end() && run->first <= to; ++run) {
    const int end = std::min(run->second, to) - removed;
    for (int in = std::max(run->first, from) - removed; in <= end; ++in)
      if (rows[size_t(in)].expanded) open.push_back(in);
  }
  if (open.empty()) return;
  const bool deep = closesDeep();
  const bool tell = isSignalConnected(QMetaMethod::fromSignal(&TreeRows::RowClosed));
  constexpr size_t kAhead = 16;
  for (size_t k = 0; k < open.size(); ++k) {
    if (k + 2 * kAhead < open.size()) __builtin_prefetch(rows[size_t(open[k + 2 * kAhead])].d.get());
    if (k + kAhead < open.size())
      if (const DisplayItem* d = rows[size_t(open[k + kAhead])].d.get()) __builtin_prefetch(d->item.get(), 1);
    markClosed(*mModel->RowAt(open[k]));
    if (deep || tell) rowClosed(open[k], deep);
  }
}

// ---------------------------------------------------------------- child rows

void TreeRows::InsertChildRows(int row, std::vector<FileListModel::Row> rows, bool sorted) {
  if (rows.empty() || row < 0 || row >= mModel->Count()) return;
  if (!sorted) rows = SortSiblings(std::move(rows));
  mModel->InsertRows(row + 1, std::move(rows));
}

SlicedRowSort::Less TreeRows::SiblingLess() const { return SiblingOrder ? SiblingOrder() : SlicedRowSort::Less(); }

// ---------------------------------------------------------------- long openings

void TreeRows::InsertChildRowsInSlices(int row, RowProducer produce) {
  if (mClosing || !produce || row < 0 || row >= mModel->Count()) return;
  auto op = std::make_unique<Opening>();
  op->parentRow = row;
  op->insertAt = row + 1;
  op->produce = std::move(produce);
  op->queued = mOpeningBatch > 0;
  Opening* p = op.get();
  mOpenings.push_back(std::move(op));
  if (p->queued) return;
  SliceBudget budget = sliceBudget(kFirstSliceSteps);
  runOpeningSlice(p, budget);
  afterSlices();
}

void TreeRows::EndOpenings(long firstSliceSteps, int firstSliceMs) {
  if (mOpeningBatch == 0 || --mOpeningBatch > 0) return;
  repaintOpened();
  // One first slice for the whole batch, the openings in the order they
  // were asked for, within what the batch's own turn has left: a batch that
  // took it all leaves every row to later turns (the first rows of a folder
  // in the middle of a million rows move every row below them).
  SliceBudget budget = sliceBudget(firstSliceSteps, firstSliceMs);
  if (firstSliceSteps > 0) budget.limit = mBatchLimit;
  while (!budget.Spent()) {
    auto it = std::find_if(mOpenings.begin(), mOpenings.end(), [](const auto& o) { return o->queued; });
    if (it == mOpenings.end()) break;
    Opening* op = it->get();
    op->queued = false;
    if (!runOpeningSlice(op, budget)) break;
  }
  for (const auto& op : mOpenings) op->queued = false;
  afterSlices();
}

SliceBudget TreeRows::sliceBudget(long minSteps, int ms) const {
  SliceBudget budget{QDeadlineTimer(ms), minSteps, 0};
  // A first slice makes a small folder's rows at once, but never holds the
  // loop for long.
  if (minSteps > 0) budget.limit = QDeadlineTimer(kFirstSliceLimitMs);
  if (mSliceStepCap > 0) budget.maxSteps = mSliceStepCap;
  return budget;
}

void TreeRows::resumeOpenings() {
  mHoldOpenings = nullptr;
  mOpeningsHeld = false;
  if (!mOpenings.empty() && !mSliceTimer.isActive()) mSliceTimer.start();
}

void TreeRows::runSlices(long minSteps) {
  SliceBudget budget = sliceBudget(minSteps);
  while (!mOpenings.empty() && !mClosing)
    if (!runOpeningSlice(mOpenings.front().get(), budget) || budget.Spent()) break;
  afterSlices();
}

namespace {
// While rows come in, room is kept at the top of the heap and its pages are
// mapped on a pool thread ahead of the next slices (HeapTop), one job at a
// time.
void mapHeapTopAhead() {
  static std::atomic<bool> mapping{false};
  if (mapping.exchange(true)) return;
  HeapTop::MakeRoom();
  UI::OffLoopOnGuiHeap("zv-heap-top", [] {
    HeapTop::Populate();
    mapping.store(false);
  });
}
}  // namespace

void TreeRows::afterSlices() {
  if (!mOpenings.empty() && !mClosing) mapHeapTopAhead();
  if (mOpenings.empty() || mClosing) {
    mSliceTimer.stop();
    mOpenings.clear();
    SettleIntent();
    openingsEnded();
  } else if (!mSliceTimer.isActive() && !mOpeningsHeld) {
    if (mHoldOpenings && mHoldOpenings())
      mOpeningsHeld = true;
    else
      mSliceTimer.start();
  }
}

bool TreeRows::runOpeningSlice(Opening* op, SliceBudget& budget) {
  std::vector<FileListModel::Row> rows;
  const bool done = !op->Valid() || mClosing || op->produce(rows, budget);
  // The producer may have ended the opening (the list closing).
  auto it = std::find_if(mOpenings.begin(), mOpenings.end(), [op](const auto& o) { return o.get() == op; });
  if (it == mOpenings.end()) return true;
  if (!rows.empty() && op->Valid()) {
    const int n = int(rows.size());
    mInsertingFor = op;
    mModel->InsertRows(op->insertAt, std::move(rows));
    mInsertingFor = nullptr;
    op->insertAt += n;
  }
  if (done) {
    it = std::find_if(mOpenings.begin(), mOpenings.end(), [op](const auto& o) { return o.get() == op; });
    if (it != mOpenings.end()) mOpenings.erase(it);
  }
  return done;
}

// An opening cut short may hold the rows of a folder of hundreds of
// thousands of items not yet handed out (rows never shown, so without
// pictures, and owned by it alone): letting go of them is a pool thread's
// work.
void TreeRows::releaseOpenings(std::vector<std::unique_ptr<Opening>> gone) {
  if (gone.empty()) return;
  auto producers = std::make_shared<std::vector<RowProducer>>();
  for (const std::unique_ptr<Opening>& op : gone) producers->push_back(std::move(op->produce));
  gone.clear();
  UI::OffLoop("zv-open-release", [producers]() mutable {
    Allocator::GivingBack givingBack;  // made on the openings' threads
    producers.reset();
  });
}

void TreeRows::CancelOpenings() {
  mSliceTimer.stop();
  releaseOpenings(std::exchange(mOpenings, {}));
  mAfterOpenings.clear();
  emit OpeningsCancelled();
}

void TreeRows::CutOpeningsShort() {
  mSliceTimer.stop();
  releaseOpenings(std::exchange(mOpenings, {}));
  SettleIntent();
  openingsEndedLater();
}

void TreeRows::WhenOpeningsDone(std::function<void()> then) {
  if (!then || mClosing) return;
  if (!RowsComing()) {
    then();
    return;
  }
  mAfterOpenings.push_back(std::move(then));
}

void TreeRows::openingsEnded() {
  if (mAfterOpenings.empty() || mModel->Growing()) return;
  // What runs may open rows again and wait for them in turn.
  std::vector<std::function<void()>> waiting;
  waiting.swap(mAfterOpenings);
  for (const auto& then : waiting)
    if (!mClosing) then();
}

// Inside a model signal nothing is opened or selected: the waiting work
// runs on the next turn of the event loop, if no opening started meanwhile.
void TreeRows::openingsEndedLater() {
  if (mAfterOpenings.empty()) return;
  QMetaObject::invokeMethod(
      this,
      [this] {
        if (mOpenings.empty()) openingsEnded();
      },
      Qt::QueuedConnection);
}

// Rows inserted at or above an opening's insertion point go before its next
// rows: a row it inserted that opened keeps its own rows below it. Rows
// inserted at or above its folder's row move that row down.
void TreeRows::openingRowsInserted(int first, int last) {
  const int n = last - first + 1;
  for (const auto& op : mOpenings) {
    if (op.get() != mInsertingFor && first <= op->insertAt) op->insertAt += n;
    if (first <= op->parentRow) op->parentRow += n;
  }
}

// Several ranges of rows went in one change (folders closing together).
void TreeRows::openingRangesRemoved(const RowRuns& ranges) {
  // An opening whose folder's row went in a range ends; the others' rows
  // move up by the rows in the ranges above.
  std::vector<int> removedAbove(ranges.size() + 1, 0);  // rows in the ranges before each
  for (size_t k = 0; k < ranges.size(); ++k)
    removedAbove[k + 1] = removedAbove[k] + ranges[k].second - ranges[k].first + 1;
  for (const auto& op : mOpenings) {
    if (!op->Valid()) continue;
    const size_t k = size_t(std::lower_bound(ranges.begin(), ranges.end(), op->parentRow,
                                             [](const RowRuns::Run& r, int at) { return r.second < at; }) -
                            ranges.begin());
    if (k < ranges.size() && ranges[k].first <= op->parentRow)
      op->parentRow = -1;
    else
      op->parentRow -= removedAbove[k];
  }
  auto ends = std::stable_partition(mOpenings.begin(), mOpenings.end(),
                                    [](const std::unique_ptr<Opening>& op) { return op->Valid(); });
  std::vector<std::unique_ptr<Opening>> gone(std::make_move_iterator(ends), std::make_move_iterator(mOpenings.end()));
  mOpenings.erase(ends, mOpenings.end());
  releaseOpenings(std::move(gone));
  if (!mOpenings.empty()) {
    for (const auto& op : mOpenings) {
      // The ranges that begin above the insertion point; the last may hold
      // it (its rows went): the point moves to where that range began.
      const size_t k = size_t(std::lower_bound(ranges.begin(), ranges.end(), op->insertAt,
                                               [](const RowRuns::Run& r, int at) { return r.first < at; }) -
                              ranges.begin());
      if (k == 0) continue;
      const auto& [first, last] = ranges[k - 1];
      op->insertAt -= removedAbove[k - 1] + std::min(op->insertAt, last + 1) - first;
    }
  }
  if (mOpenings.empty()) {
    mSliceTimer.stop();
    SettleIntent();
    openingsEndedLater();
  }
}

void TreeRows::openingRowsRemoved(int first, int last) {
  for (const auto& op : mOpenings) {
    if (op->parentRow > last)
      op->parentRow -= last - first + 1;
    else if (op->parentRow >= first)
      op->parentRow = -1;
  }
  std::erase_if(mOpenings, [](const std::unique_ptr<Opening>& op) { return !op->Valid(); });
  for (const auto& op : mOpenings) {
    if (last < op->insertAt)
      op->insertAt -= last - first + 1;
    else if (first < op->insertAt)
      op->insertAt = first;
  }
  if (mOpenings.empty()) {
    mSliceTimer.stop();
    SettleIntent();
    openingsEndedLater();
  }
}

// ---------------------------------------------------------------- what the openings were asked for

TreeRows::OpenIntent& TreeRows::intent() {
  if (!mIntent) mIntent = std::make_unique<OpenIntent>();
  return *mIntent;
}

// Once no opening runs (none queued either), what they were asked for is
// done, and the closings they had to respect are forgotten.
void TreeRows::SettleIntent() {
  if (!mClosing && (!mOpenings.empty() || mOpeningBatch > 0)) return;
  mIntent.reset();
  mClosedDuring.clear();
  mClosedHold.clear();
}

bool TreeRows::ClosedByUser(const FoundItem* item) const {
  const auto c = mClosedDuring.find(item);
  return c != mClosedDuring.end() && c->second.closed;
}

bool TreeRows::ClosedSince(const FoundItem* item, uint64_t serial) const {
  if (mClosedDuring.empty()) return false;
  const auto c = mClosedDuring.find(item);
  return c != mClosedDuring.end() && c->second.serial > serial;
}

std::vector<FileListModel::Row> TreeRows::SortSiblings(std::vector<FileListModel::Row> rows) const {
  if (mClosing || rows.size() < 2) return rows;
  const SlicedRowSort::Less less = SiblingLess();
  if (less) std::stable_sort(rows.begin(), rows.end(), less);
  return rows;
}
