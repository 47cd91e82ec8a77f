#include "windows/results/DragMimeData.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "platform/Allocator.h"
#include "results/FoundItem.h"
#include "ui/OffLoop.h"
#include "windows/results/FileListBoxInterface.h"

namespace {
const QString kDragUriList = QStringLiteral("text/uri-list");
constexpr std::string_view kLineEnd = "\r\n";
}  // namespace

// The bytes being made in slices, shared by the data and its jobs: first
// each slice's length is counted (the lengths of its items' encoded paths),
// then, all counted, the whole is made at its size (its pages not touched)
// and each slice is written in its place by whoever takes it, the drop and
// the jobs side by side: no slice is made apart and copied, and the pages of
// each are first touched by the thread that writes it.
struct DragMimeData::Making {
  Making(std::shared_ptr<const Rows> of, size_t per)
      : rows(std::move(of)), perSlice(per), slices((rows->size() + per - 1) / per), places(slices + 1) {}

  // Takes the next slice no one counted and counts it, or, every slice
  // counted, the next one no one wrote and writes it. False when there is
  // nothing to take (or the data is gone, for a job). `lock` is held on
  // entry and on return.
  bool takeOne(std::unique_lock<std::mutex>& lock, bool asker) {
    if (dropped && !asker) return false;
    if (nextCounted < slices) {
      countSlice(lock, nextCounted++);
      return true;
    }
    if (writing && nextWritten < slices) {
      writeSlice(lock, nextWritten++, asker);
      return true;
    }
    return false;
  }

  size_t first(size_t k) const { return k * perSlice; }
  size_t end(size_t k) const { return std::min(rows->size(), (k + 1) * perSlice); }

  // Counts slice `k`; the one that counts the last sets up the whole.
  void countSlice(std::unique_lock<std::mutex>& lock, size_t k) {
    lock.unlock();
    const size_t bytes = uriBytes(*rows, first(k), end(k));
    lock.lock();
    places[k + 1] = bytes;
    if (++counted < slices) return;
    if (afterCount()) afterCount()();
    for (size_t i = 0; i < slices; ++i) places[i + 1] += places[i];
    whole = QByteArray(qsizetype(places[slices]), Qt::Uninitialized);
    into = whole.data();
    // Fresh pages every one: a million rows' whole (some 140 MB) cost its
    // writers 0.7-1 s of page faults in small pages.
    Allocator::PreferLargePages(into, places[slices]);
    writing = true;
    over.notify_all();
  }

  // Writes slice `k` in its place; the one that writes the last hands the
  // whole over. A slice whose items' URLs changed since they were counted
  // (a file renamed meanwhile) is made apart, and the whole made again.
  void writeSlice(std::unique_lock<std::mutex>& lock, size_t k, bool asker) {
    char* to = into + places[k];
    char* limit = into + places[k + 1];
    lock.unlock();
    std::string apart;
    const bool inPlace = writeUris(to, limit, *rows, first(k), end(k)) == limit;
    if (!inPlace) appendUris(apart, *rows, first(k), end(k));
    lock.lock();
    if (asker) ++writtenByAsker;
    if (!inPlace) remade.emplace_back(k, std::move(apart));
    if (++written < slices) return;
    if (!remade.empty()) remake();
    all = std::move(whole);
    joined = true;
    over.notify_all();
  }

  // The whole made again with the slices made apart in their places.
  void remake() {
    std::sort(remade.begin(), remade.end());
    size_t total = places[slices];
    for (const auto& [k, bytes] : remade) total = total - (places[k + 1] - places[k]) + bytes.size();
    QByteArray again(qsizetype(total), Qt::Uninitialized);
    char* to = again.data();
    size_t from = 0;  // the first slice not in `again` yet
    for (const auto& [k, bytes] : remade) {
      to = std::copy(into + places[from], into + places[k], to);
      to = std::copy(bytes.begin(), bytes.end(), to);
      from = k + 1;
    }
    std::copy(into + places[from], into + places[slices], to);
    remade.clear();
    whole = std::move(again);
  }

  // A job's turn: counts and writes until none is left; while the last
  // slices are being counted elsewhere it waits for the writes.
  void help() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      if (takeOne(lock, false)) continue;
      if (dropped || writing) return;
      over.wait(lock);
    }
  }

  // The joined bytes: what no one took is counted and written here, then
  // what is being counted or written is waited for. GUI thread.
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
  std::condition_variable over;  // the writes begin, `joined` set, or the data gone
  size_t nextCounted = 0;        // the first slice no one counted
  size_t counted = 0;
  // Each slice's length at k + 1 until all are counted, then each one's
  // place in the whole at k (the whole's length at `slices`).
  std::vector<size_t> places;
  QByteArray whole;  // made once all are counted, written by the slices
  char* into = nullptr;
  bool writing = false;  // every slice counted: the whole is made
  size_t nextWritten = 0;
  size_t written = 0;
  std::vector<std::pair<size_t, std::string>> remade;  // slices made apart
  QByteArray all;
  bool joined = false;
  bool dropped = false;       // the data is gone: the jobs take no more
  size_t writtenByAsker = 0;  // slices the drop wrote itself (tests)
};

size_t& DragMimeData::sliceItems() {
  static size_t items = 0;
  return items;
}

std::function<void()>& DragMimeData::afterCount() {
  static std::function<void()> run;
  return run;
}

bool DragMimeData::joined() const {
  if (!mMaking) return false;
  std::lock_guard<std::mutex> lock(mMaking->mutex);
  return mMaking->joined;
}

size_t DragMimeData::madeAtDrop() const {
  if (!mMaking) return 0;
  std::lock_guard<std::mutex> lock(mMaking->mutex);
  return mMaking->writtenByAsker;
}

DragMimeData::DragMimeData(std::shared_ptr<const Rows> rows)
    : mRows(rows ? std::move(rows) : std::make_shared<const Rows>()) {
  const size_t per = sliceItems() > 0 ? sliceItems() : kSliceItems;
  if (mRows->size() <= per) return;
  mMaking = std::make_shared<Making>(mRows, per);
  const size_t helpers = std::min(mMaking->slices, size_t(kHelpers));
  for (size_t i = 0; i < helpers; ++i) UI::OffLoopWaitedFor("zv-drag-urls", [making = mMaking] { making->help(); });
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
  QByteArray out(qsizetype(uriBytes(rows, first, end)), Qt::Uninitialized);
  char* limit = out.data() + out.size();
  if (writeUris(out.data(), limit, rows, first, end) == limit) return out;
  // An item's URL changed since it was counted.
  std::string apart;
  appendUris(apart, rows, first, end);
  return QByteArray(apart.data(), qsizetype(apart.size()));
}

size_t DragMimeData::uriBytes(const Rows& rows, size_t first, size_t end) {
  size_t bytes = 0;
  for (size_t i = first; i < end && i < rows.size(); ++i) {
    const auto& item = rows[i].item;
    const size_t url = item ? item->URLSize() : 0;
    if (url > 0) bytes += url + kLineEnd.size();
  }
  return bytes;
}

char* DragMimeData::writeUris(char* to, const char* limit, const Rows& rows, size_t first, size_t end) {
  for (size_t i = first; i < end && i < rows.size(); ++i) {
    const auto& item = rows[i].item;
    if (!item) continue;
    // Made from the path's raw bytes with every byte outside the unreserved
    // set escaped, in place: a parse by QUrl would give back the same text.
    char* after = item->WriteURL(to, limit);
    if (!after) return nullptr;
    if (after == to) continue;  // no file
    if (size_t(limit - after) < kLineEnd.size()) return nullptr;
    to = std::copy(kLineEnd.begin(), kLineEnd.end(), after);
  }
  return to;
}

void DragMimeData::appendUris(std::string& out, const Rows& rows, size_t first, size_t end) {
  for (size_t i = first; i < end && i < rows.size(); ++i) {
    const auto& item = rows[i].item;
    if (item && item->AppendURL(out)) out.append(kLineEnd);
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
