#include "windows/results/DragMimeData.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>

#include "results/FoundItem.h"
#include "ui/OffLoop.h"
#include "windows/results/FileListBoxInterface.h"

namespace {
const QString kUriList = QStringLiteral("text/uri-list");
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
    lock.unlock();
    QByteArray bytes = UriList(*rows, k * perSlice, std::min(rows->size(), (k + 1) * perSlice));
    lock.lock();
    parts[k] = std::move(bytes);
    if (asker) ++madeByAsker;
    if (++made < slices) return true;
    std::vector<QByteArray> joining = std::move(parts);
    parts.clear();
    lock.unlock();
    qsizetype total = 0;
    for (const QByteArray& p : joining) total += p.size();
    QByteArray whole;
    whole.reserve(total);
    for (const QByteArray& p : joining) whole.append(p);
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
  std::vector<QByteArray> parts;  // by slice, until joined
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
  if (!mRows->empty() && !out.contains(kUriList)) out << kUriList;
  return out;
}

bool DragMimeData::hasFormat(const QString& mimeType) const {
  if (!mRows->empty() && mimeType == kUriList) return true;
  return QMimeData::hasFormat(mimeType);
}

QByteArray DragMimeData::UriList(const Rows& rows) { return UriList(rows, 0, rows.size()); }

QByteArray DragMimeData::UriList(const Rows& rows, size_t first, size_t end) {
  QByteArray out;
  for (size_t i = first; i < end && i < rows.size(); ++i) {
    const auto& item = rows[i].item;
    if (!item) continue;
    // Made from the path's raw bytes with every byte outside the unreserved
    // set escaped: a parse by QUrl would give back the same text.
    const std::string url = item->URL();
    if (url.empty()) continue;
    out.append(url.data(), qsizetype(url.size()));
    out.append("\r\n", 2);
  }
  return out;
}

QVariant DragMimeData::retrieveData(const QString& mimeType, QMetaType type) const {
  if (!mRows->empty() && mimeType == kUriList) {
    if (!mMade) {
      mUriList = mMaking ? mMaking->bytes() : UriList(*mRows);
      mMade = true;
    }
    return mUriList;
  }
  return QMimeData::retrieveData(mimeType, type);
}
