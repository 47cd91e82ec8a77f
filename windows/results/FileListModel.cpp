#include "windows/results/FileListModel.h"

#include <pthread.h>

#include <QCoreApplication>
#include <atomic>
#include <memory>
#include <system_error>
#include <thread>
#include <type_traits>
#include <unordered_map>

#include "core/ThreadHandOff.h"
#include "platform/Allocator.h"
#include "results/ColumnAccessors.h"
#include "ui/OffLoop.h"
#include "ui/PrintedText.h"
#include "windows/results/ColumnPrefs.h"
#include "windows/results/ViewCellRef.h"

FileListModel::FileListModel(FileListBoxInterface* list, QObject* parent) : QAbstractTableModel(parent), mList(list) {
  mGrowTimer.setSingleShot(true);
  mGrowTimer.setInterval(0);
  connect(&mGrowTimer, &QTimer::timeout, this, [this] { growStep(); });
}

void FileListModel::SetColumnTypes(const std::vector<std::string>& types) {
  const int before = int(mTypes.size());
  const int after = int(types.size());
  if (after != before) emit AboutToChange();
  if (after > before) beginInsertColumns(QModelIndex(), before, after - 1);
  if (after < before) beginRemoveColumns(QModelIndex(), after, before - 1);
  mTypes = types;
  mText.clear();
  mNamed.clear();
  for (const std::string& t : mTypes) {
    mText.push_back(ColumnAccessors::ColumnTextAccessor(t));
    mNamed.push_back(t == "name" || t == "parent" || t == "path" || t == "label");
  }
  if (after > before) endInsertColumns();
  if (after < before) endRemoveColumns();
  if (after > 0) {
    emit headerDataChanged(Qt::Horizontal, 0, after - 1);
    if (Count() > 0) emit dataChanged(index(0, 0), index(Count() - 1, after - 1));
  }
}

QString FileListModel::CellText(int row, int column) const {
  FoundItem* item = ItemPtr(row);
  if (!item || column < 0 || column >= int(mText.size()) || !mText[size_t(column)]) return QString();
  if (mCell) {
    mCell->SetRow(row);
    mCell->SetCol(column);
  }
  const std::string s = mText[size_t(column)](*item, static_cast<ListCellRef*>(mCell));
  if (mNamed[size_t(column)]) return UITools::PrintedName(s);
  return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

namespace {
// Up to this many rows are let go of where they are.
constexpr size_t kRowsReleasedInPlace = 10000;

// Letting go of a million shared items costs tens of milliseconds of
// reference counting (and, when the rows hold the last references, the
// items' own destruction): large old contents go on a pool thread. A row's
// drawn picture is a pixmap, which belongs to the GUI thread.
//
// The flat form's displayed rows are made on demand (mostly empty slots, a
// quick pass): their pictures are dropped here first. The rows form holds a
// displayed row in every slot, each its own block: visiting a million of
// them on the GUI thread costs tens of milliseconds by itself, so the pool
// thread visits them. A row it holds alone (no other reference: nothing
// else can touch it) and without a picture ends there; every other row is
// handed back to the GUI thread, which drops its picture and lets go of it.
void dropPictures(std::vector<DisplayItem::Ptr>& rows) {
  for (DisplayItem::Ptr& d : rows)
    if (d && !d->cachedPreviewPic.isNull()) d->cachedPreviewPic = QPixmap();
}
void dropPictures(std::vector<FoundItem::Ptr>&) {}
void dropPictures(FileListModel::FlatRows& blocks) {
  for (auto& b : blocks)
    if (b)
      for (DisplayItem::Ptr& d : *b)
        if (d && !d->cachedPreviewPic.isNull()) d->cachedPreviewPic = QPixmap();
}
// The rows a vector holds (the flat form's blocks count their slots).
template <class V>
size_t rowsOf(const V& rows) {
  return rows.size();
}
size_t rowsOf(const FileListModel::FlatRows& blocks) { return blocks.size() * FileListModel::kFlatBlock; }

// On a pool thread. The rows were made on the model's worker threads: let
// go of them here, the free tops they leave in those threads' arenas go
// back too.
void releaseRowsHere(std::vector<FileListModel::Row>& old, bool keepRoom = false) {
  Allocator::GivingBack givingBack;
  std::vector<DisplayItem::Ptr> back;
  for (FileListModel::Row& r : old) {
    if (!r.d) continue;
    if (r.d.use_count() == 1) {
      // The count read above (a plain read) was left by the last other
      // owner's release. A second reference taken here raises the count
      // with an acquiring read-modify-write of it, which makes that owner's
      // writes to the row visible before its picture is looked at.
      DisplayItem::Ptr probe = r.d;
      const bool pictured = !probe->cachedPreviewPic.isNull();
      probe.reset();
      if (!pictured) {
        r.d.reset();
        continue;
      }
    }
    back.push_back(std::move(r.d));
  }
  if (keepRoom)
    old.clear();
  else
    Allocator::FreeDropped(old);
  QCoreApplication* app = QCoreApplication::instance();
  if (back.empty() || !app) return;
  ThreadHandOff::Post(app, [back = std::move(back)]() mutable {
    dropPictures(back);
    back.clear();
  });
}

void releaseRowsAside(std::vector<FileListModel::Row>& old) {
  UI::OffLoopOnGuiHeap("zv-rows-release", [old = std::move(old)]() mutable { releaseRowsHere(old); });
}

template <class V>
void releaseAside(V&& old) {
  if (rowsOf(old) <= kRowsReleasedInPlace) return;
  if constexpr (std::is_same_v<std::decay_t<V>, std::vector<FileListModel::Row>>) {
    releaseRowsAside(old);
  } else {
    dropPictures(old);
    UI::OffLoopOnGuiHeap("zv-rows-release", [old = std::move(old)]() mutable {
      Allocator::GivingBack givingBack;
      Allocator::FreeDropped(old);
    });
  }
}

// An empty room of many rows (a block of megabytes) goes on a pool thread.
void releaseRoom(std::vector<FileListModel::Row>&& room) {
  if (room.capacity() <= kRowsReleasedInPlace) return;
  UI::OffLoopOnGuiHeap("zv-rows-release", [room = std::move(room)]() mutable {
    Allocator::GivingBack givingBack;
    Allocator::FreeDropped(room);
  });
}

// Room for `capacity` rows, the pages of the first `used` mapped ahead
// (Allocator::MapPages): rows moved into a block the heap has just taken
// from the system, or whose pages it gave back meanwhile, would fault a page
// at a time on the GUI thread (the 400,000 rows of thousands of folders
// closing together: 2,400 faults, 65-125 ms on the virtual machines
// measured).
void reserveMapped(std::vector<FileListModel::Row>& rows, size_t capacity, size_t used) {
  rows.reserve(capacity);
  Allocator::MapPages(rows.data() + rows.size(), std::min(used, capacity) * sizeof(FileListModel::Row));
}
}  // namespace

namespace {
// What a row keeps of its display: its depth, and whether it leads only to
// others.
void markRow(FileListModel::Row& r) {
  r.leadOnly = r.d && r.d->item && (r.d->isTempIntermediate || r.d->item->IsIntermediate());
  r.depth = r.d ? int16_t(std::clamp(r.d->indentLevel, 0, int32_t(INT16_MAX))) : 0;
}
// Marks the rows; how many lead only to others.
size_t markLeads(std::vector<FileListModel::Row>& rows) {
  size_t leads = 0;
  for (FileListModel::Row& r : rows) {
    markRow(r);
    leads += r.leadOnly;
  }
  return leads;
}
}  // namespace

void FileListModel::countDepth(int16_t depth) {
  if (size_t(depth) >= mDepthRows.size()) mDepthRows.resize(size_t(depth) + 1, 0);
  ++mDepthRows[size_t(depth)];
}

void FileListModel::uncountDepth(int16_t depth) {
  if (size_t(depth) >= mDepthRows.size() || mDepthRows[size_t(depth)] == 0) return;
  --mDepthRows[size_t(depth)];
  while (!mDepthRows.empty() && mDepthRows.back() == 0) mDepthRows.pop_back();
}

FileListModel::~FileListModel() {
  releaseRoom(std::move(mSpareRoom));
  releaseAside(std::move(mItems));
  releaseAside(std::move(mFlatRows));
  releaseAside(std::move(mRows));
}

void FileListModel::SetFlat(std::vector<FoundItem::Ptr> items, bool reversed) {
  mGrowTimer.stop();
  noteHeld();
  // The view takes what it held once, and a step more, with the reset; the
  // other rows follow a step per turn.
  const size_t room = mHeldMost + size_t(mGrowStep);
  beginResetModel();
  mItems.swap(items);
  mShown = std::min(mItems.size(), room);
  FlatRows oldRows;
  oldRows.swap(mFlatRows);
  std::vector<Row> oldTree;
  oldTree.swap(mRows);
  mReversed = reversed;
  mFlat = true;
  mLeadRows = 0;
  mDepthRows.clear();
  ++mFills;
  endResetModel();
  noteHeld();
  if (Growing()) mGrowTimer.start();
  letGo(std::move(items), std::move(oldRows), std::move(oldTree));
}

void FileListModel::SetRows(std::vector<Row> rows) {
  mGrowTimer.stop();
  noteHeld();
  const size_t leads = markLeads(rows);
  beginResetModel();
  std::vector<FoundItem::Ptr> oldItems;
  oldItems.swap(mItems);
  FlatRows oldRows;
  oldRows.swap(mFlatRows);
  mRows.swap(rows);
  mLeadRows = leads;
  mDepthRows.clear();
  for (const Row& r : mRows) countDepth(r.depth);
  mFlat = false;
  mReversed = false;
  mShown = 0;
  ++mFills;
  endResetModel();
  noteHeld();
  letGo(std::move(oldItems), std::move(oldRows), std::move(rows));
}

void FileListModel::letGo(std::vector<FoundItem::Ptr>&& items, FlatRows&& flatRows, std::vector<Row>&& rows) {
  std::shared_ptr<Kept> keep = std::exchange(mKeep, nullptr);
  releaseAside(std::move(flatRows));
  if (!keep) {
    releaseAside(std::move(items));
    releaseAside(std::move(rows));
    return;
  }
  // The flat form's items are kept as they are; a rows form's items are
  // read out of its rows, one a row (null for a row without one) so that a
  // row's number reads its item: a large one's on a pool thread, which
  // holds the rows and so their items until it has taken its own
  // references, and wakes a reader waiting for them.
  std::vector<FoundItem::Ptr> own = std::move(items);
  const bool aside = rows.size() > kRowsReleasedInPlace;
  if (!aside) {
    own.reserve(own.size() + rows.size());
    for (const Row& r : rows) own.push_back(r.d ? r.d->item : nullptr);
  }
  {
    std::lock_guard<std::mutex> lock(keep->mLock);
    keep->mItems = std::make_shared<const std::vector<FoundItem::Ptr>>(std::move(own));
    keep->mComing = aside;
  }
  if (!aside) return;
  UI::OffLoopOnGuiHeap("zv-rows-release", [into = std::weak_ptr<Kept>(keep), old = std::move(rows)]() mutable {
    // A row's item is set when the row is made and never again.
    std::vector<FoundItem::Ptr> held;
    try {
      held.reserve(old.size());
      for (const Row& r : old) held.push_back(r.d ? r.d->item : nullptr);
    } catch (...) {
      // None handed in: whoever waits for them reads none.
      held.clear();
      Kept::handIn(into, held);
      throw;
    }
    Kept::handIn(into, held);
    // Let go of already: the items go here.
    {
      Allocator::GivingBack givingBack;
      held = std::vector<FoundItem::Ptr>();
    }
    releaseRowsHere(old);
  });
}

void FileListModel::Kept::handIn(const std::weak_ptr<Kept>& into, std::vector<FoundItem::Ptr>& held) {
  const std::shared_ptr<Kept> k = into.lock();
  if (!k) return;
  std::shared_ptr<const std::vector<FoundItem::Ptr>> before;
  {
    std::lock_guard<std::mutex> lock(k->mLock);
    before = k->mItems;
  }
  // Those held already (none but in a form that held both) come first;
  // the lock is not held while they are copied.
  auto all = std::make_shared<std::vector<FoundItem::Ptr>>();
  if (before && !before->empty()) {
    all->reserve(before->size() + held.size());
    all->insert(all->end(), before->begin(), before->end());
    all->insert(all->end(), std::make_move_iterator(held.begin()), std::make_move_iterator(held.end()));
  } else {
    all->swap(held);
  }
  {
    std::lock_guard<std::mutex> lock(k->mLock);
    if (!k->mGone) k->mItems = std::move(all);
    k->mComing = false;
  }
  k->mIn.notify_all();
  // Let go of meanwhile: the items go on this thread.
  Allocator::GivingBack givingBack;
  all.reset();
}

// The items are read outside the lock (a million rows on a pool thread of a
// low weight): the GUI thread's LetGo never waits for the read.
void FileListModel::Kept::ItemsIn(const RowRuns& runs, bool reversed, std::vector<const FoundItem*>& out) {
  std::shared_ptr<const std::vector<FoundItem::Ptr>> items;
  {
    std::unique_lock<std::mutex> lock(mLock);
    mIn.wait(lock, [this] { return !mComing || mGone; });
    items = mItems;
  }
  if (!items) return;
  const int n = int(items->size());
  for (const auto& [top, bottom] : runs)
    for (int r = std::max(0, top), last = std::min(bottom, n - 1); r <= last; ++r)
      if (const FoundItem* item = (*items)[size_t(reversed ? n - 1 - r : r)].get()) out.push_back(item);
}

void FileListModel::LetGo(Kept& kept) {
  std::shared_ptr<const std::vector<FoundItem::Ptr>> items;
  {
    std::lock_guard<std::mutex> lock(kept.mLock);
    kept.mGone = true;
    items = std::move(kept.mItems);
  }
  kept.mIn.notify_all();
  // A reader still holding them lets go of them last, on its own thread.
  if (items && items->size() > kRowsReleasedInPlace)
    UI::OffLoopOnGuiHeap("zv-rows-release", [items = std::move(items)]() mutable {
      Allocator::GivingBack givingBack;
      items.reset();
    });
}

void FileListModel::InsertRows(int at, std::vector<Row> rows) {
  if (mFlat || rows.empty()) return;
  at = std::clamp(at, 0, int(mRows.size()));
  const size_t leads = markLeads(rows);
  emit AboutToChange();
  beginInsertRows(QModelIndex(), at, at + int(rows.size()) - 1);
  mLeadRows += leads;
  for (const Row& r : rows) countDepth(r.depth);
  mRows.insert(mRows.begin() + at, std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
  endInsertRows();
  noteHeld();
}

void FileListModel::growStep() { tellRows(std::min(mItems.size(), mShown + size_t(mGrowStep))); }

void FileListModel::tellRows(size_t to) {
  if (!Growing() || to <= mShown) return;
  const uint64_t fill = mFills;
  emit AboutToChange();
  beginInsertRows(QModelIndex(), int(mShown), int(to) - 1);
  mShown = to;
  endInsertRows();
  // Those told of the rows may have filled the model anew meanwhile.
  if (fill != mFills) return;
  noteHeld();
  if (Growing())
    mGrowTimer.start();
  else
    emit GrowthDone();
}

void FileListModel::RemoveRowRange(int first, int count) {
  if (mFlat || count <= 0 || first < 0 || first + count > int(mRows.size())) return;
  emit AboutToChange();
  beginRemoveRows(QModelIndex(), first, first + count - 1);
  // A folder closing over many rows lets go of them aside, as a refill does
  // with the old ones: whichever part is smaller, the rows that go or the
  // rows that stay, is moved to a block of its own.
  const auto from = mRows.begin() + first, to = from + count;
  for (auto r = from; r != to; ++r) {
    mLeadRows -= r->leadOnly;
    uncountDepth(r->depth);
  }
  std::vector<Row> gone;
  if (size_t(count) > kRowsReleasedInPlace && mRows.size() - size_t(count) < size_t(count)) {
    std::vector<Row> kept;
    // Address space until rows fill it; the rows kept are written at once.
    reserveMapped(kept, mRows.capacity(), mRows.size() - size_t(count));
    kept.insert(kept.end(), std::make_move_iterator(mRows.begin()), std::make_move_iterator(from));
    kept.insert(kept.end(), std::make_move_iterator(to), std::make_move_iterator(mRows.end()));
    gone.swap(mRows);
    mRows.swap(kept);
  } else {
    if (size_t(count) > kRowsReleasedInPlace) {
      gone = roomFor(size_t(count));
      gone.assign(std::make_move_iterator(from), std::make_move_iterator(to));
    }
    mRows.erase(from, to);
  }
  endRemoveRows();
  // Either block, the room of the rows that went or the rows' old one, is
  // kept for the next removal once its rows are let go of.
  releaseRemoved(std::move(gone));
}

std::vector<FileListModel::Row> FileListModel::RoomForRemoval(const RowRuns& ranges) {
  const size_t total = ranges.Count();
  if (total <= kRowsReleasedInPlace) return {};
  return roomFor(total);
}

std::vector<FileListModel::Row> FileListModel::roomFor(size_t total) {
  std::vector<Row> room;
  size_t mapped = 0;
  if (mSpareRoom.capacity() >= total) {
    room = std::exchange(mSpareRoom, {});
    mapped = std::exchange(mSpareMapped, 0);
  }
  // Only the pages the last removal did not write.
  if (mapped < total) {
    room.reserve(total);
    Allocator::MapPages(room.data() + mapped, (total - mapped) * sizeof(Row));
  }
  return room;
}

// Many rows that went are let go of on a pool thread, as a refill's are;
// their room comes back empty for the next removal.
void FileListModel::releaseRemoved(std::vector<Row>&& gone) {
  if (gone.size() <= kRowsReleasedInPlace) return;
  UI::OffLoopOnGuiHeap("zv-rows-release",
                       [alive = std::weak_ptr<const bool>(mAlive), self = this, gone = std::move(gone)]() mutable {
                         const size_t mapped = gone.size();
                         releaseRowsHere(gone, true);
                         QCoreApplication* app = QCoreApplication::instance();
                         if (!app) return;
                         ThreadHandOff::Post(app, [alive, self, mapped, room = std::move(gone)]() mutable {
                           if (alive.lock()) self->takeSpareRoom(std::move(room), mapped);
                         });
                       });
}

// One room is kept, the larger, and none larger than the rows' own block;
// one not kept goes on a pool thread (a block of megabytes).
void FileListModel::takeSpareRoom(std::vector<Row>&& room, size_t mapped) {
  if (room.capacity() <= mRows.capacity() && room.capacity() > mSpareRoom.capacity()) {
    std::swap(mSpareRoom, room);
    mSpareMapped = mapped;
  }
  releaseRoom(std::move(room));
}

void FileListModel::RemoveRowRanges(const RowRuns& ranges, std::vector<Row> room) {
  if (mFlat || ranges.empty()) return;
  // Runs are ascending and apart: only their bounds are checked.
  if (ranges.front().first < 0 || ranges.back().second >= int(mRows.size())) return;
  if (ranges.size() == 1) {
    RemoveRowRange(ranges.front().first, ranges.front().second - ranges.front().first + 1);
    return;
  }
  const size_t total = ranges.Count();
  emit AboutToChange();
  mRemoving = &ranges;
  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // Where each persistent index goes: nowhere inside a range, else up by
  // the rows removed above it. Qt takes each one that moves out of its hash
  // of persistent indexes and puts it back under its new row: taken in row
  // order, and while the indexes just read are still in the cache (before
  // the rows move), some 5 ms for the 24,000 ends of a selection's ranges;
  // in the hash's own order 15-90 ms (by the hash's seed), and after the
  // rows' move 10-17 ms.
  QModelIndexList before = persistentIndexList();
  std::sort(before.begin(), before.end());
  QModelIndexList after;
  after.reserve(before.size());
  size_t below = 0;  // the first range that ends at the index or below it
  int removed = 0;   // rows in the ranges above it
  for (const QModelIndex& i : before) {
    for (; below < ranges.size() && ranges[below].second < i.row(); ++below)
      removed += ranges[below].second - ranges[below].first + 1;
    if (below < ranges.size() && ranges[below].first <= i.row())
      after << QModelIndex();
    else
      after << index(i.row() - removed, i.column());
  }
  changePersistentIndexList(before, after);
  // One pass: the rows kept move up over the gaps; many rows that go are
  // let go of aside, as a refill does with the old ones.
  std::vector<Row> gone = std::move(room);
  gone.clear();
  const bool aside = total > kRowsReleasedInPlace;
  // The room taken before (RoomForRemoval) is mapped already.
  if (aside && gone.capacity() < total) reserveMapped(gone, total, total);
  size_t to = size_t(ranges.front().first);
  for (size_t k = 0; k < ranges.size(); ++k) {
    const size_t first = size_t(ranges[k].first), last = size_t(ranges[k].second);
    for (size_t r = first; r <= last; ++r) {
      mLeadRows -= mRows[r].leadOnly;
      uncountDepth(mRows[r].depth);
      if (aside)
        gone.push_back(std::move(mRows[r]));
      else
        mRows[r].d.reset();
    }
    const size_t end = k + 1 < ranges.size() ? size_t(ranges[k + 1].first) : mRows.size();
    for (size_t r = last + 1; r < end; ++r) mRows[to++] = std::move(mRows[r]);
  }
  mRows.resize(to);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  mRemoving = nullptr;
  releaseRemoved(std::move(gone));
}

void FileListModel::Reorder(std::vector<Row> rows) {
  if (mFlat || rows.size() != mRows.size()) return;
  emit AboutToChange(true);
  emit layoutAboutToBeChanged();
  const QModelIndexList before = persistentIndexList();
  std::vector<const DisplayItem*> old;
  for (const QModelIndex& i : before) old.push_back(mRows[size_t(i.row())].d.get());
  mRows = std::move(rows);
  std::unordered_map<const DisplayItem*, int> where;
  where.reserve(mRows.size());
  for (size_t r = 0; r < mRows.size(); ++r) where.emplace(mRows[r].d.get(), int(r));
  QModelIndexList after;
  for (size_t k = 0; k < old.size(); ++k) {
    auto f = where.find(old[k]);
    after << (f == where.end() ? QModelIndex() : index(f->second, before[qsizetype(k)].column()));
  }
  changePersistentIndexList(before, after);
  emit layoutChanged();
}

// Each row's displayed item is a block of its own: they
// are fetched some rows ahead, so that the fetches overlap, and a selection
// of a whole tree of a million rows is read in parts on several threads
// ("zv-sel-read"; one fetch from memory per row: some 17 ms on one thread),
// each piece into a list of its own, joined in order. This thread never waits
// for a helper to start or to end, which under load took up to 60 ms of a
// re-sort's turn (the helpers ran late, the joins waited for them).
void FileListModel::ItemsIn(const RowRuns& runs, std::vector<const FoundItem*>& out) const {
  if (mFlat) {
    for (const auto& [top, bottom] : runs)
      for (int r = std::max(0, top), last = std::min(bottom, Count() - 1); r <= last; ++r)
        if (const FoundItem* item = ItemPtr(r)) out.push_back(item);
    return;
  }
  const std::vector<Row>& rows = mRows;
  auto read = [&rows](int top, int bottom, std::vector<const FoundItem*>& into) {
    constexpr int kAhead = 16;
    const int end = std::min(bottom, int(rows.size()) - 1);
    for (int r = std::max(0, top); r <= end; ++r) {
      if (r + kAhead <= end) __builtin_prefetch(rows[size_t(r + kAhead)].d.get());
      if (const DisplayItem* d = rows[size_t(r)].d.get(); d && d->item) into.push_back(d->item.get());
    }
  };
  constexpr size_t kRowsPerPart = 200000;
  constexpr size_t kMaxParts = 4;
  constexpr size_t kRowsPerPiece = 32768;
  const size_t total = runs.Count();
  const size_t parts = std::min(kMaxParts, total / kRowsPerPart);
  if (parts < 2) {
    for (const auto& [top, bottom] : runs) read(top, bottom, out);
    return;
  }
  // The runs cut in pieces of kRowsPerPiece rows, in row order. This thread
  // and the helpers take the next piece not taken until none is left, so a
  // helper that has yet to get a processor (a loaded machine) leaves its
  // share to the others; this thread waits only for pieces a helper has
  // begun. A helper touches the rows only inside a piece it took, and the
  // helpers are joined on a pool thread: one that starts after the last
  // piece was taken finds none and ends.
  struct Shared {
    std::vector<std::vector<std::pair<int, int>>> pieces;
    std::vector<std::vector<const FoundItem*>> found;
    std::atomic<size_t> next{0};
    std::atomic<size_t> done{0};
  };
  auto shared = std::make_shared<Shared>();
  {
    std::vector<std::pair<int, int>> piece;
    size_t left = kRowsPerPiece;
    for (auto [top, bottom] : runs) {
      while (top <= bottom) {
        const size_t n = std::min(left, size_t(bottom - top) + 1);
        piece.emplace_back(top, top + int(n) - 1);
        top += int(n);
        left -= n;
        if (left == 0) {
          shared->pieces.push_back(std::move(piece));
          piece.clear();
          left = kRowsPerPiece;
        }
      }
    }
    if (!piece.empty()) shared->pieces.push_back(std::move(piece));
  }
  const size_t count = shared->pieces.size();
  shared->found.resize(count);
  auto takePieces = [read](Shared& s) {
    const size_t n = s.pieces.size();
    for (size_t k = s.next.fetch_add(1, std::memory_order_relaxed); k < n;
         k = s.next.fetch_add(1, std::memory_order_relaxed)) {
      for (const auto& [top, bottom] : s.pieces[k]) read(top, bottom, s.found[k]);
      if (s.done.fetch_add(1, std::memory_order_release) + 1 == n) s.done.notify_all();
    }
  };
  std::vector<std::thread> helpers;
  for (size_t k = 1; k < parts; ++k) {
    try {
      helpers.emplace_back([shared, takePieces] {
        pthread_setname_np(pthread_self(), "zv-sel-read");
        takePieces(*shared);
      });
    } catch (const std::system_error&) {
      break;  // no more threads: the pieces are read by those there are
    }
  }
  takePieces(*shared);
  for (size_t d = shared->done.load(std::memory_order_acquire); d < count;
       d = shared->done.load(std::memory_order_acquire))
    shared->done.wait(d, std::memory_order_acquire);
  if (!helpers.empty())
    UI::OffLoop("zv-sel-join", [helpers = std::move(helpers)]() mutable {
      for (std::thread& t : helpers) t.join();
    });
  size_t n = 0;
  for (const auto& f : shared->found) n += f.size();
  out.reserve(out.size() + n);
  for (const auto& f : shared->found) out.insert(out.end(), f.begin(), f.end());
}

FileListModel::RowInfo FileListModel::Info(int row) const {
  RowInfo info;
  if (row < 0 || row >= Count()) return info;
  if (mFlat) {
    info.item = mItems[size_t(flatIndex(row))].get();
    return info;
  }
  const Row& r = mRows[size_t(row)];
  if (!r.d) return info;
  info.item = r.d->item.get();
  info.indent = r.d->indentLevel;
  info.tempIntermediate = r.d->isTempIntermediate;
  info.folderRow = r.folderRow;
  info.expanded = r.expanded;
  info.italic = r.italic;
  info.bold = r.bold;
  return info;
}

FoundItem* FileListModel::ItemPtr(int row) const {
  if (row < 0 || row >= Count()) return nullptr;
  if (mFlat) return mItems[size_t(flatIndex(row))].get();
  const Row& r = mRows[size_t(row)];
  return r.d ? r.d->item.get() : nullptr;
}

FoundItem::Ptr FileListModel::ItemAt(int row) const {
  if (row < 0 || row >= Count()) return nullptr;
  if (mFlat) return mItems[size_t(flatIndex(row))];
  const Row& r = mRows[size_t(row)];
  return r.d ? r.d->item : nullptr;
}

DisplayItem::Ptr FileListModel::Item(int row) const {
  if (row < 0 || row >= Count()) return nullptr;
  if (!mFlat) return mRows[size_t(row)].d;
  DisplayItem::Ptr& d = flatSlot(size_t(row));
  if (!d) d = std::make_shared<DisplayItem>(mItems[size_t(flatIndex(row))], 0, mList, false);
  return d;
}

DisplayItem::Ptr& FileListModel::flatSlot(size_t row) const {
  const size_t block = row / kFlatBlock;
  if (mFlatRows.size() <= block) mFlatRows.resize((mItems.size() + kFlatBlock - 1) / kFlatBlock);
  std::unique_ptr<FlatBlock>& b = mFlatRows[block];
  if (!b) b = std::make_unique<FlatBlock>();
  return (*b)[row % kFlatBlock];
}

void FileListModel::SetItem(int row, DisplayItem::Ptr d) {
  if (row < 0 || row >= Count()) return;
  if (mFlat) {
    flatSlot(size_t(row)) = std::move(d);
  } else {
    Row& r = mRows[size_t(row)];
    mLeadRows -= r.leadOnly;
    uncountDepth(r.depth);
    r.d = std::move(d);
    markRow(r);
    mLeadRows += r.leadOnly;
    countDepth(r.depth);
  }
}

int FileListModel::RowForItem(const FoundItem* item) const {
  if (!item) return -1;
  const int n = Count();
  for (int r = 0; r < n; ++r)
    if (ItemPtr(r) == item) return r;
  return -1;
}

void FileListModel::RowChanged(int row) { RowsChanged(row, row); }

void FileListModel::RowsChanged(int first, int last) {
  first = std::max(first, 0);
  last = std::min(last, Count() - 1);
  if (first > last || mTypes.empty()) return;
  emit dataChanged(index(first, 0), index(last, int(mTypes.size()) - 1));
}

int FileListModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : Count(); }
int FileListModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(mTypes.size()); }

QVariant FileListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return QVariant();
  if (role == Qt::DisplayRole || role == Qt::AccessibleTextRole) return CellText(index.row(), index.column());
  return QVariant();
}

QVariant FileListModel::headerData(int section, Qt::Orientation o, int role) const {
  if (o != Qt::Horizontal || section < 0 || section >= int(mTypes.size())) return QVariant();
  if (role == Qt::DisplayRole) return ColumnTypes::ColumnTitle(mTypes[size_t(section)]);
  if (role == Qt::TextAlignmentRole)
    return QVariant::fromValue(
        Qt::Alignment((mTypes[size_t(section)] == "size" ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter));
  return QVariant();
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const {
  if (!index.isValid()) return Qt::NoItemFlags;
  return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemNeverHasChildren;
}
