#include "windows/results/DragMimeData.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>

#include "platform/Allocator.h"
#include "results/FoundItem.h"
#include "ui/OffLoop.h"
#include "windows/results/FileListBoxInterface.h"

namespace {
const QString kDragUriList = QStringLiteral("text/uri-list");
// The room a row's URL is first given: a slice's bytes are made in one
// block, not grown (and copied) as they come.
constexpr size_t kRowBytesGuess = 160;
}  // namespace

// The bytes being made in slices, shared by the data and its jobs. Once the
// last slice is made the size of the whole is known: it is made at once (not
// filled) and each slice is copied into its place by whoever takes it, the
// drop and the jobs side by side, so no one thread copies (and faults in)
// the whole alone.
struct DragMimeData::Making {
  Making(std::shared_ptr<const Rows> of, size_t per)
      : rows(std::move(of)), perSlice(per), slices((rows->size() + per - 1) / per), parts(slices) {}

  // Takes the next slice no one took and makes it, or, every slice made,
  // the next one no one copied into the whole and copies it. False when
  // there is nothing to take (or the data is gone, for a job). `lock` is
  // held on entry and on return.
  bool takeOne(std::unique_lock<std::mutex>& lock, bool asker) {
    if (dropped && !asker) return false;
    if (next < slices) {
      makeSlice(lock, next++, asker);
      return true;
    }
    if (copyNext < copies) {
      copySlice(lock, copyNext++);
      return true;
    }
    return false;
  }

  // Makes slice `k`; the one that makes the last sets up the whole.
  void makeSlice(std::unique_lock<std::mutex>& lock, size_t k, bool asker) {
    const size_t first = k * perSlice, end = std::min(rows->size(), (k + 1) * perSlice);
    const size_t guess = (end - first) * (rowBytes ? rowBytes + rowBytes / 8 : kRowBytesGuess);
    lock.unlock();
    std::string bytes;
    bytes.reserve(guess);
    appendUris(bytes, *rows, first, end);
    lock.lock();
    rowBytes = bytes.size() / std::max<size_t>(1, end - first);
    parts[k] = std::move(bytes);
    if (asker) ++madeByAsker;
    if (++made < slices) return;
    offsets.resize(slices);
    size_t total = 0;
    for (size_t i = 0; i < slices; ++i) {
      offsets[i] = total;
      total += parts[i].size();
    }
    whole = QByteArray(qsizetype(total), Qt::Uninitialized);
    into = whole.data();
    // Fresh pages every one: a million rows' whole (some 140 MB) cost the
    // copies 0.7-1 s of page faults in small pages.
    Allocator::PreferLargePages(into, total);
    copies = slices;
    over.notify_all();
  }

  // Copies slice `k` into its place in the whole and lets go of it; the one
  // that copies the last hands the whole over.
  void copySlice(std::unique_lock<std::mutex>& lock, size_t k) {
    std::string part = std::move(parts[k]);
    char* to = into + offsets[k];
    lock.unlock();
    std::copy(part.begin(), part.end(), to);
    part = {};
    lock.lock();
    if (++copied < copies) return;
    all = std::move(whole);
    parts.clear();
    joined = true;
    over.notify_all();
  }

  // A job's turn: slices and copies until none is left; while the last
  // slices are being made elsewhere it waits for their copies.
  void help() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      if (takeOne(lock, false)) continue;
      if (dropped || copies > 0) return;
      over.wait(lock);
    }
  }

  // The joined bytes: what no one took is made and copied here, then what
  // is being made or copied is waited for. GUI thread.
  QByteArray bytes() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!joined)
      if (!takeOne(lock, true)) over.wait(lock);
    return all;
  }

  const std::shared_ptr<const Rows> rows;
  const size_t perSlice;
  const size_t slices;
  std::mutex mutex;
  std::condition_variable over;  // the copies begin, `joined` set, or the data gone
  size_t next = 0;               // the first slice no one took
  size_t made = 0;
  std::vector<std::string> parts;  // by slice, until copied
  size_t rowBytes = 0;             // per row in the last slice made: the next one's room
  std::vector<size_t> offsets;     // each slice's place in the whole, once all are made
  QByteArray whole;                // sized once all are made, filled by the copies
  char* into = nullptr;            // whole's bytes
  size_t copies = 0;               // slices to copy: `slices` once all are made
  size_t copyNext = 0;             // the first slice no one copied
  size_t copied = 0;
  QByteArray all;
  bool joined = false;
  bool dropped = false;    // the data is gone: the jobs take no more
  size_t madeByAsker = 0;  // slices the drop made itself (tests)
};

size_t& DragMimeData::sliceItems() {
  static size_t items = 0;
  return items;
}

bool DragMimeData::joined() const {
  if (!mMaking) return false;
  std::lock_guard<std::mutex> lock(mMaking->mutex);
  return mMaking->joined;
}

size_t DragMimeData::madeAtDrop() const {
  if (!mMaking) return 0;
  std::lock_guard<std::mutex> lock(mMaking->mutex);
  return mMaking->madeByAsker;
}

DragMimeData::DragMimeData(std::shared_ptr<const Rows> rows)
    : mRows(rows ? std::move(rows) : std::make_shared<const Rows>()) {
  const size_t per = sliceItems() > 0 ? sliceItems() : kSliceItems;
  if (mRows->size() <= per) return;
  mMaking = std::make_shared<Making>(mRows, per);
  const size_t helpers = std::min(mMaking->slices, size_t(kHelpers));
  for (size_t i = 0; i < helpers; ++i) UI::OffLoop("zv-drag-urls", [making = mMaking] { making->help(); });
}

DragMimeData::~DragMimeData() {
  if (mMaking) {
    std::lock_guard<std::mutex> lock(mMaking->mutex);
    mMaking->dropped = true;
    mMaking->over.notify_all();
  }
  mMaking.reset();
  // The platform deletes a drag on the event loop once its drop is over:
  // the references to a million items are let go of on a pool thread (or
  // by the last job still making a slice).
  if (mRows->size() > kSliceItems)
    UI::OffLoop("zv-drag-release", [rows = std::move(mRows)]() mutable { rows.reset(); });
}

QStringList DragMimeData::formats() const {
  QStringList out = QMimeData::formats();
  if (!mRows->empty() && !out.contains(kDragUriList)) out << kDragUriList;
  return out;
}

bool DragMimeData::hasFormat(const QString& mimeType) const {
  if (!mRows->empty() && mimeType == kDragUriList) return true;
  return QMimeData::hasFormat(mimeType);
}

QByteArray DragMimeData::UriList(const Rows& rows) { return UriList(rows, 0, rows.size()); }

QByteArray DragMimeData::UriList(const Rows& rows, size_t first, size_t end) {
  std::string out;
  appendUris(out, rows, first, end);
  return QByteArray(out.data(), qsizetype(out.size()));
}

void DragMimeData::appendUris(std::string& out, const Rows& rows, size_t first, size_t end) {
  for (size_t i = first; i < end && i < rows.size(); ++i) {
    const auto& item = rows[i].item;
    // Made from the path's raw bytes with every byte outside the unreserved
    // set escaped, in place: a parse by QUrl would give back the same text.
    if (item && item->AppendURL(out)) out.append("\r\n", 2);
  }
}

QVariant DragMimeData::retrieveData(const QString& mimeType, QMetaType type) const {
  if (!mRows->empty() && mimeType == kDragUriList) {
    if (!mMade) {
      mUriList = mMaking ? mMaking->bytes() : UriList(*mRows);
      mMade = true;
    }
    return mUriList;
  }
  return QMimeData::retrieveData(mimeType, type);
}
