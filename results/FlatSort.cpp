// The flat list's sort (see FlatSort.h).
//
// The keys are read into a table once: numbers as they are, texts as their
// sort keys (TextOrder: the dictionary key of the lower-cased text, then the
// text) into blocks of bytes, one set per slice of the list, so that a large
// list's keys are made on a few threads at once. Then small records that carry the
// keys' first 24 bytes inline (a number and the name's key after it, or a
// key's first 24 bytes) are sorted, so most comparisons never leave the
// record array; the rest go to the table. The parent folder's path is
// turned into a rank once per sort (the distinct paths are sorted once), so
// a tie compares two numbers. A large list is sorted in up to four runs on
// threads of their own, which one k-way merge turns into the order: one
// 32-bit index per entry, not a second array of records.
#include "results/FlatSort.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "platform/Allocator.h"
#include "platform/Syscalls.h"
#include "results/ColumnAccessors.h"
#include "results/TextOrder.h"

namespace {

void reportSortProgress(ProgressIndicator* p, double f) {
  if (p) p->UpdateProgress(f);
}

struct Stopped {};

// Below this many entries the keys are read and the entries sorted on the
// calling thread alone.
constexpr size_t kParallelSortMin = 1u << 16;

/// How many threads a list of `n` entries is worked on with.
size_t threadsFor(size_t n) {
  if (n < kParallelSortMin) return 1;
  return std::clamp<size_t>(size_t(Platform::UsableCores()), 1, 4);  // the affinity mask's, not the machine's
}

/// Runs `work(i)` for i in [0, count): i > 0 on helper threads ("zv-sort"),
/// 0 on the calling thread. A throw on any thread sets `halt` (which the
/// work tests, to stop the others early); every helper is joined before
/// this returns, and a throw anywhere ends it with Stopped.
void together(size_t count, std::atomic<bool>& halt, const std::function<void(size_t)>& work) {
  std::vector<std::thread> helpers;
  helpers.reserve(count);
  for (size_t i = 1; i < count; ++i) {
    helpers.emplace_back([&, i] {
      pthread_setname_np(pthread_self(), "zv-sort");
      try {
        work(i);
      } catch (...) {
        halt.store(true, std::memory_order_relaxed);
      }
      Allocator::GiveBackThreadArena();  // the arena outlives the thread
    });
  }
  bool stoppedHere = false;
  try {
    work(0);
  } catch (...) {
    halt.store(true, std::memory_order_relaxed);
    stoppedHere = true;
  }
  for (std::thread& t : helpers) t.join();
  if (stoppedHere || halt.load(std::memory_order_relaxed)) throw Stopped();
}

// A text key: where its sort key lies in its slice's key bytes (a million
// keys would otherwise cost a string each). 8 bytes.
struct TextKey {
  uint32_t offset = 0;
  uint32_t length = 0;
};

// The sort keys of one slice, in blocks of 1 MiB that are never copied (a
// buffer that grew by copying would leave its old block free in the heap of
// the helper that made it); a key never spans two blocks. The list of blocks
// is made before the first block, below them in that heap, where it keeps
// none of them from going back when they are freed.
class KeyBytes {
 public:
  static constexpr uint32_t kBlockBits = 20;
  static constexpr size_t kBlock = size_t(1) << kBlockBits;

  /// Stores `key` (at most kBlock bytes are kept) and tells where it is.
  TextKey Put(std::string_view key) {
    key = key.substr(0, kBlock);
    if (mBlocks.empty()) mBlocks.reserve(256);
    if (kBlock - mUsed < key.size()) {
      mBlocks.push_back(std::make_unique_for_overwrite<char[]>(kBlock));
      mUsed = 0;
    }
    std::memcpy(mBlocks.back().get() + mUsed, key.data(), key.size());
    const TextKey at{uint32_t(((mBlocks.size() - 1) << kBlockBits) | mUsed), uint32_t(key.size())};
    mUsed += key.size();
    return at;
  }
  std::string_view At(const TextKey& t) const {
    return std::string_view(mBlocks[t.offset >> kBlockBits].get() + (t.offset & (kBlock - 1)), t.length);
  }

 private:
  std::vector<std::unique_ptr<char[]>> mBlocks;
  size_t mUsed = kBlock;  // bytes used of the last block
};

int64_t toNumber(const FoundItem::SortValue& v) {
  if (auto p = std::get_if<int64_t>(&v)) return *p;
  const std::string& s = std::get<std::string>(v);
  return std::strtoll(s.c_str(), nullptr, 10);
}

std::string toText(FoundItem::SortValue&& v) {
  if (auto p = std::get_if<int64_t>(&v)) return std::to_string(*p);
  return std::move(std::get<std::string>(v));
}

/// The sort keys of the entries of a list, entry i being the item
/// `items[at(i)]`.
class KeyTable {
 public:
  KeyTable(const std::vector<FoundItem::SortableResult>& accessors, const std::vector<bool>& numeric,
           const std::vector<FoundItem::Ptr>& items, const std::vector<uint32_t>* selection, size_t n,
           const std::atomic<bool>& stop)
      : mNumericFlags(numeric) {
    mNumeric.resize(accessors.size());
    mText.resize(accessors.size());
    size_t textKeys = 0;
    for (size_t k = 0; k < accessors.size(); ++k) {
      if (numeric[k]) {
        mNumeric[k].resize(n);
      } else {
        mText[k].resize(n);
        ++textKeys;
      }
    }
    mTie.resize(n);
    const size_t slices = threadsFor(n);
    mBounds.resize(slices + 1);
    for (size_t s = 0; s <= slices; ++s) mBounds[s] = n * s / slices;
    mKeys.resize(slices);
    // Each slice's distinct parent paths, each once ("" first: no parent);
    // its entries' ties hold indices into them until the ranks are known.
    std::vector<std::deque<std::string>> paths(slices);
    std::atomic<bool> halt{false};
    together(slices, halt, [&](size_t s) {
      KeyBytes& keys = mKeys[s];
      std::string key;
      std::deque<std::string>& own = paths[s];
      std::unordered_map<std::string_view, uint32_t> pathIndex;
      own.emplace_back();
      std::optional<TextOrder::KeyMaker> keyMaker;
      if (textKeys) keyMaker.emplace();
      std::string id;
      std::string_view lastFolder;
      uint32_t lastTie = 0;
      for (size_t i = mBounds[s]; i < mBounds[s + 1]; ++i) {
        if ((i & 1023) == 0 && (stop.load(std::memory_order_relaxed) || halt.load(std::memory_order_relaxed)))
          throw Stopped();
        FoundItem& item = *items[selection ? (*selection)[i] : i];
        for (size_t k = 0; k < accessors.size(); ++k) {
          // No cell: the worker reads whatever the keys lack.
          FoundItem::SortValue v = accessors[k](item, nullptr);
          if (numeric[k]) {
            mNumeric[k][i] = toNumber(v);
          } else {
            std::string text = toText(std::move(v));
            if (text.size() > 0xFFFF) text.resize(0xFFFF);
            key.clear();
            keyMaker->Append(text, key);
            mText[k][i] = keys.Put(key);
          }
        }
        // The tie-break: the parent folder's path, taken from the item's
        // own path (siblings come one after another; each folder is kept
        // once).
        item.CopyIDTo(id);
        const std::string_view folder = FlatSort::ParentPathOf(item, id);
        if (folder.empty()) {
          mTie[i] = 0;
        } else if (folder == lastFolder) {
          mTie[i] = lastTie;
        } else {
          auto it = pathIndex.find(folder);
          if (it == pathIndex.end()) {
            own.emplace_back(folder);
            it = pathIndex.emplace(own.back(), uint32_t(own.size() - 1)).first;
          }
          lastFolder = it->first;
          lastTie = mTie[i] = it->second;
        }
      }
    });
    // Turn the tie-break into ranks: the distinct parent paths of all
    // slices are sorted once (bytes), equal paths getting one rank, so a
    // comparison compares two numbers, not two paths.
    struct PathRef {
      const std::string* path;
      uint32_t slice, local;
    };
    std::vector<PathRef> all;
    for (uint32_t s = 0; s < slices; ++s)
      for (uint32_t l = 0; l < paths[s].size(); ++l) all.push_back(PathRef{&paths[s][l], s, l});
    std::sort(all.begin(), all.end(), [](const PathRef& a, const PathRef& b) { return *a.path < *b.path; });
    std::vector<std::vector<uint32_t>> rank(slices);
    for (size_t s = 0; s < slices; ++s) rank[s].resize(paths[s].size());
    uint32_t r = 0;
    for (size_t j = 0; j < all.size(); ++j) {
      if (j > 0 && *all[j].path != *all[j - 1].path) ++r;
      rank[all[j].slice][all[j].local] = r;
    }
    for (size_t s = 0; s < slices; ++s)
      for (size_t i = mBounds[s]; i < mBounds[s + 1]; ++i) mTie[i] = rank[s][mTie[i]];
    // The paths were made on the helpers, which have ended: what they free
    // here lands in the helpers' arenas, whose tops only a GivingBack
    // scope gives back.
    if (slices > 1) {
      Allocator::GivingBack givingBack;
      paths.clear();
    }
  }

  KeyTable(const KeyTable&) = delete;
  KeyTable& operator=(const KeyTable&) = delete;
  ~KeyTable() {
    // Each slice's keys were made on its helper thread, in its arena (as
    // the paths above).
    if (mKeys.size() < 2) return;
    Allocator::GivingBack givingBack;
    std::vector<KeyBytes>().swap(mKeys);
  }

  /// The `w`-th 64 bits of the entry's keys read as one stream, ordered
  /// as `compare` orders them: a numeric key is one word; a text key gives
  /// the words of its sort key and ends the stream (its remaining bytes are
  /// for `compare`); after numeric keys only, the tie-break rank. Past the
  /// stream: 0. So a size or a date, which a million items share by the
  /// thousand, carries the name's key after it into the sort records.
  uint64_t word(uint32_t i, size_t w) const {
    for (size_t k = 0; k < mNumericFlags.size(); ++k) {
      if (!mNumericFlags[k]) return textWord(keyOf(k, i), w);
      if (w == 0) return uint64_t(mNumeric[k][i]) ^ (uint64_t(1) << 63);
      --w;
    }
    return w == 0 ? mTie[i] : 0;
  }

  int compare(uint32_t a, uint32_t b) const {
    for (size_t k = 0; k < mNumericFlags.size(); ++k) {
      if (mNumericFlags[k]) {
        int64_t x = mNumeric[k][a], y = mNumeric[k][b];
        if (x != y) return x < y ? -1 : 1;
      } else {
        const int c = keyOf(k, a).compare(keyOf(k, b));
        if (c) return c < 0 ? -1 : 1;
      }
    }
    if (mTie[a] == mTie[b]) return 0;
    return mTie[a] < mTie[b] ? -1 : 1;
  }

 private:
  std::string_view keyOf(size_t k, uint32_t i) const {
    size_t s = 0;
    while (i >= mBounds[s + 1]) ++s;
    return mKeys[s].At(mText[k][i]);
  }
  /// Bytes 8w..8w+7 of a sort key, big-endian, 0 past its end.
  static uint64_t textWord(std::string_view key, size_t w) {
    uint64_t p = 0;
    for (size_t k = 8 * w; k < 8 * w + 8; ++k) p = (p << 8) | (k < key.size() ? static_cast<unsigned char>(key[k]) : 0);
    return p;
  }
  const std::vector<bool>& mNumericFlags;
  std::vector<size_t> mBounds;  // the slices' entries: [mBounds[s], mBounds[s + 1])
  std::vector<KeyBytes> mKeys;  // one per slice: its entries' text keys
  std::vector<std::vector<int64_t>> mNumeric;
  std::vector<std::vector<TextKey>> mText;
  std::vector<uint32_t> mTie;  // rank of the parent folder's path (bytes order)
};

// One entry of the sort: the first 24 bytes of the key stream inline
// (`KeyTable::word`), so most comparisons never leave the array, and the
// entry's index. 28 bytes.
#pragma pack(push, 4)
struct SortRec {
  uint64_t key0;
  uint64_t key1;
  uint64_t key2;
  uint32_t idx;
};
#pragma pack(pop)

bool recLess(const SortRec& a, const SortRec& b, const KeyTable& keys) {
  if (a.key0 != b.key0) return a.key0 < b.key0;
  if (a.key1 != b.key1) return a.key1 < b.key1;
  if (a.key2 != b.key2) return a.key2 < b.key2;
  int c = keys.compare(a.idx, b.idx);
  if (c) return c < 0;
  return a.idx < b.idx;
}

/// Sorts the records by the keys, then by entry index (so the result is the
/// same as a stable sort's: the order is total, so it does not depend on how
/// the work is split), and returns the entries' indices in that order. Tests
/// the stop flag every 4096 comparisons and reports progress from `from` to
/// `to`. Frees the records.
///
/// A large list is cut into up to four runs, each sorted on a thread of its
/// own (the first on the calling thread, which alone reports progress); one
/// k-way merge then writes the order. The key table is only read meanwhile;
/// every thread has its own counter. A stop seen on any thread stops them
/// all; the helpers are joined before this returns or throws.
std::vector<uint32_t> sortedOrder(std::vector<SortRec>& recs, const KeyTable& keys, const std::atomic<bool>& stop,
                                  ProgressIndicator* progress, double from, double to) {
  const size_t n = recs.size();
  const size_t runs = std::min(threadsFor(n), std::max<size_t>(n, 1));
  std::atomic<bool> anyStopped{false};
  auto halted = [&] { return anyStopped.load(std::memory_order_relaxed) || stop.load(std::memory_order_relaxed); };

  // The calling thread's run reports progress by its own comparisons
  // against its share of n log n; the merge takes the last tenth.
  const double sortTo = runs > 1 ? from + (to - from) * 0.9 : to;
  std::vector<size_t> bounds(runs + 1);
  for (size_t r = 0; r <= runs; ++r) bounds[r] = n * r / runs;
  together(runs, anyStopped, [&](size_t r) {
    const size_t lo = bounds[r], hi = bounds[r + 1];
    const bool reports = r == 0;
    const size_t m = hi - lo;
    const double expected = double(m) * std::log2(double(std::max<size_t>(m, 2))) * 1.3;
    uint64_t count = 0;
    auto less = [&](const SortRec& a, const SortRec& b) {
      if ((++count & 4095) == 0) {
        if (halted()) throw Stopped();
        if (reports && (count & ((1u << 20) - 1)) == 0)
          reportSortProgress(progress, from + (sortTo - from) * std::min(1.0, double(count) / expected));
      }
      return recLess(a, b, keys);
    };
    std::sort(recs.begin() + lo, recs.begin() + hi, less);
  });

  std::vector<uint32_t> order(n);
  if (runs == 1) {
    for (size_t i = 0; i < n; ++i) order[i] = recs[i].idx;
  } else {
    // One k-way merge of the sorted runs: the smallest head goes next.
    // Ties cannot happen (the order is total).
    size_t head[4], end[4];
    for (size_t r = 0; r < runs; ++r) head[r] = bounds[r], end[r] = bounds[r + 1];
    for (size_t out = 0; out < n; ++out) {
      if ((out & 4095) == 0) {
        if ((out & 0xFFFF) == 0) reportSortProgress(progress, sortTo + (to - sortTo) * double(out) / double(n));
        if (halted()) throw Stopped();
      }
      size_t best = runs;
      for (size_t r = 0; r < runs; ++r)
        if (head[r] != end[r] && (best == runs || recLess(recs[head[r]], recs[head[best]], keys))) best = r;
      order[out] = recs[head[best]++].idx;
    }
  }
  std::vector<SortRec>().swap(recs);
  reportSortProgress(progress, to);
  return order;
}

}  // namespace

std::string_view FlatSort::ParentPathOf(const FoundItem& item, std::string_view id) {
  // As the tree build finds an item's folder: the path before the last
  // "/" ("/" for an item at the top); a volume root, the top folder
  // itself and an item without a reference hang below nothing.
  if (id.empty() || !item.HasRef() || item.IsRootItem()) return {};
  const size_t slash = id.rfind('/');
  if (slash == std::string_view::npos || slash == 0) return id == "/" ? std::string_view() : std::string_view("/");
  return id.substr(0, slash);
}

bool FlatSort::ReadsTreeLinks(const std::string& column) { return column == "parent" || column == "path"; }

bool FlatSort::ReadsTreeLinks(const std::vector<std::string>& columns) {
  return std::any_of(columns.begin(), columns.end(), [](const std::string& c) { return ReadsTreeLinks(c); });
}

std::optional<std::vector<uint32_t>> FlatSort::Order(const std::vector<FoundItem::Ptr>& items,
                                                     const std::vector<uint32_t>* selection,
                                                     const std::vector<std::string>& sortColumns,
                                                     const std::atomic<bool>& stop, ProgressIndicator* progress,
                                                     double from, double to) {
  const size_t n = selection ? selection->size() : items.size();
  std::vector<FoundItem::SortableResult> accessors;
  std::vector<bool> numeric;
  for (const std::string& col : sortColumns) {
    FoundItem::SortableResult acc = nullptr;
    bool num = false;
    if (ColumnAccessors::GetSortAccessor(col, acc, num)) {
      accessors.push_back(acc);
      numeric.push_back(num);
    }
  }
  try {
    reportSortProgress(progress, from);
    std::vector<uint32_t> order;
    if (n < 2) {
      for (uint32_t i = 0; i < n; ++i) order.push_back(selection ? (*selection)[i] : i);
      return order;
    }
    KeyTable keys(accessors, numeric, items, selection, n, stop);
    std::vector<SortRec> recs(n);
    for (uint32_t i = 0; i < n; ++i) recs[i] = SortRec{keys.word(i, 0), keys.word(i, 1), keys.word(i, 2), i};
    const double sortFrom = from + (to - from) / 6;
    reportSortProgress(progress, sortFrom);
    order = sortedOrder(recs, keys, stop, progress, sortFrom, to);
    if (selection)
      for (uint32_t& o : order) o = (*selection)[o];
    return order;
  } catch (const Stopped&) {
    return std::nullopt;
  }
}

bool FlatSort::Sort(std::vector<FoundItem::Ptr>& list, const std::vector<std::string>& sortColumns,
                    const std::atomic<bool>& stop, ProgressIndicator* progress, double from, double to) {
  if (list.size() < 2) return true;
  std::optional<std::vector<uint32_t>> sorted = Order(list, nullptr, sortColumns, stop, progress, from, to);
  if (!sorted) return false;
  // Apply the order in place, cycle by cycle (no second array of items).
  std::vector<uint32_t>& order = *sorted;
  for (size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    FoundItem::Ptr held = std::move(list[start]);
    size_t at = start;
    while (order[at] != start) {
      size_t next = order[at];
      list[at] = std::move(list[next]);
      order[at] = uint32_t(at);
      at = next;
    }
    list[at] = std::move(held);
    order[at] = uint32_t(at);
  }
  return true;
}
