#include "windows/results/DragMimeData.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>

#include "results/FoundItem.h"
#include "ui/OffLoop.h"
#include "windows/results/FileListBoxInterface.h"

namespace {
const QString kDragUriList = QStringLiteral("text/uri-list");
// The room a row's URL is first given: a slice's bytes are made in one
// block, not grown (and copied) as they come.
constexpr size_t kRowBytesGuess = 160;
}  // namespace

// The bytes being made in slices, shared by the data and its jobs.
struct DragMimeData::Making {
  Making(std::shared_ptr<const Rows> of, size_t per)
      : rows(std::move(of)), perSlice(per), slices((rows->size() + per - 1) / per), parts(slices) {}

  // Takes the next slice no one took and makes it; the one that makes the
  // last slice joins them all (one block the size of the whole, each slice
  // copied in once). False when every slice was taken (or the data is gone,
  // for a job). `lock` is held on entry and on return.
  bool makeOne(std::unique_lock<std::mutex>& lock, bool asker) {
    if ((dropped && !asker) || next == slices) return false;
    const size_t k = next++;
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
    if (++made < slices) return true;
    std::vector<std::string> joining = std::move(parts);
    parts.clear();
    lock.unlock();
    qsizetype total = 0;
    for (const std::string& p : joining) total += qsizetype(p.size());
    QByteArray whole;
    whole.reserve(total);
    for (const std::string& p : joining) whole.append(p.data(), qsizetype(p.size()));
    joining = {};
    lock.lock();
    all = std::move(whole);
    joined = true;
    over.notify_all();
    return true;
  }

  // The joined bytes: the slices no one took are made here, then those
  // being made are waited for. GUI thread.
  QByteArray bytes() {
    std::unique_lock<std::mutex> lock(mutex);
    while (!joined)
      if (!makeOne(lock, true)) over.wait(lock);
    return all;
  }

  const std::shared_ptr<const Rows> rows;
  const size_t perSlice;
  const size_t slices;
  std::mutex mutex;
  std::condition_variable over;  // `joined` set
  size_t next = 0;               // the first slice no one took
  size_t made = 0;
  std::vector<std::string> parts;  // by slice, until joined
  size_t rowBytes = 0;             // per row in the last slice made: the next one's room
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
  for (size_t i = 0; i < helpers; ++i)
    UI::OffLoop("zv-drag-urls", [making = mMaking] {
      std::unique_lock<std::mutex> lock(making->mutex);
      while (making->makeOne(lock, false)) {}
    });
}

DragMimeData::~DragMimeData() {
  if (mMaking) {
    std::lock_guard<std::mutex> lock(mMaking->mutex);
    mMaking->dropped = true;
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
