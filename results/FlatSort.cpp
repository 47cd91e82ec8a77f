// The flat list's sort (see FlatSort.h).
//
// The keys are read into a table once: numbers as they are, texts into
// byte arenas (one per slice of the list, so that a large list's keys are
// read on a few threads at once). Then small records that carry the keys'
// first 24 bytes inline (a number and the name after it, or a name's first
// 24 bytes) are sorted, so most comparisons never leave the record array;
// the rest go to the table. The parent folder's path is turned into a rank
// once per sort (the distinct paths are sorted once), so a tie compares two
// numbers. A large list is sorted in up to four runs on threads of their
// own, which one k-way merge turns into the order: one 32-bit index per
// entry, not a second array of records.
#include "results/FlatSort.h"

#include <pthread.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "platform/Allocator.h"
#include "platform/Ascii.h"
#include "platform/Syscalls.h"
#include "results/ColumnAccessors.h"
#include "results/TextFold.h"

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

// A text key: its unchanged form in its slice's byte arena (a million keys
// would otherwise cost a string each) and, only when the text is not pure
// ASCII, its lower-cased form right behind it; ASCII texts are lower-cased
// on the fly while comparing. 8 bytes.
struct TextKey {
  uint32_t offset = 0;       // of the unchanged text in the arena
  uint16_t length = 0;       // of the unchanged text
  uint16_t lowerLength = 0;  // of the stored lower-cased text; 0: fold ASCII on the fly
};

bool isAsciiText(const std::string& s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

using Platform::AsciiLower;

int64_t toNumber(const FoundItem::SortValue& v) {
  if (auto p = std::get_if<int64_t>(&v)) return *p;
  const std::string& s = std::get<std::string>(v);
  return std::strtoll(s.c_str(), nullptr, 10);
}

std::string toText(FoundItem::SortValue&& v) {
  if (auto p = std::get_if<int64_t>(&v)) return std::to_string(*p);
  return std::move(std::get<std::string>(v));
}

// Eight ASCII bytes lower-cased at once ("A".."Z" get 0x20 added).
inline uint64_t lower8(uint64_t x) {
  const uint64_t ones = 0x0101010101010101ULL;
  uint64_t heptets = x & (0x7F * ones);
  uint64_t geA = heptets + (0x80 - 'A') * ones;
  uint64_t gtZ = heptets + (0x80 - 'Z' - 1) * ones;
  uint64_t upper = (geA ^ gtZ) & ~x & (0x80 * ones);
  return x | (upper >> 2);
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
    mArenas.resize(slices);
    // Each slice's distinct parent paths, each once ("" first: no parent);
    // its entries' ties hold indices into them until the ranks are known.
    std::vector<std::deque<std::string>> paths(slices);
    std::atomic<bool> halt{false};
    together(slices, halt, [&](size_t s) {
      std::string& arena = mArenas[s];
      std::deque<std::string>& own = paths[s];
      std::unordered_map<std::string_view, uint32_t> pathIndex;
      own.emplace_back();
      arena.reserve((mBounds[s + 1] - mBounds[s]) * 24 * textKeys);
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
            TextKey& t = mText[k][i];
            std::string orig = toText(std::move(v));
            if (orig.size() > 0xFFFF) orig.resize(0xFFFF);
            t.offset = uint32_t(arena.size());
            t.length = uint16_t(orig.size());
            arena += orig;
            if (!isAsciiText(orig)) {
              std::string lower = TextFold::Lower(orig);
              if (lower.size() > 0xFFFF) lower.resize(0xFFFF);
              if (lower.empty()) lower.push_back('\0');
              t.lowerLength = uint16_t(lower.size());
              arena += lower;
            }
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
    // Each slice's key text was read on its helper thread, into its arena
    // (as the paths above).
    if (mArenas.size() < 2) return;
    Allocator::GivingBack givingBack;
    std::vector<std::string>().swap(mArenas);
  }

  /// The `w`-th 64 bits of the entry's keys read as one stream, ordered
  /// as `compare` orders them: a numeric key is one word; a text key gives
  /// the words of its lower-cased bytes and ends the stream (its remaining
  /// bytes and its unchanged form are for `compare`); after numeric keys
  /// only, the tie-break rank. Past the stream: 0. So a size or a date,
  /// which a million items share by the thousand, carries the name after
  /// it into the sort records.
  uint64_t word(uint32_t i, size_t w) const {
    for (size_t k = 0; k < mNumericFlags.size(); ++k) {
      if (!mNumericFlags[k]) return textWord(arenaOf(i), mText[k][i], w);
      if (w == 0) return uint64_t(mNumeric[k][i]) ^ (uint64_t(1) << 63);
      --w;
    }
    return w == 0 ? mTie[i] : 0;
  }

  int compare(uint32_t a, uint32_t b) const {
    const char* da = nullptr;
    const char* db = nullptr;
    for (size_t k = 0; k < mNumericFlags.size(); ++k) {
      if (mNumericFlags[k]) {
        int64_t x = mNumeric[k][a], y = mNumeric[k][b];
        if (x != y) return x < y ? -1 : 1;
      } else {
        if (!da) da = arenaOf(a), db = arenaOf(b);
        const TextKey& x = mText[k][a];
        const TextKey& y = mText[k][b];
        int c = compareLower(da, x, db, y);
        if (c) return c;
        c = std::string_view(da + x.offset, x.length).compare(std::string_view(db + y.offset, y.length));
        if (c) return c < 0 ? -1 : 1;
      }
    }
    if (mTie[a] == mTie[b]) return 0;
    return mTie[a] < mTie[b] ? -1 : 1;
  }

 private:
  const char* arenaOf(uint32_t i) const {
    size_t s = 0;
    while (i >= mBounds[s + 1]) ++s;
    return mArenas[s].data();
  }
  static std::string_view lowerOf(const char* d, const TextKey& t) {
    return t.lowerLength ? std::string_view(d + t.offset + t.length, t.lowerLength)
                         : std::string_view(d + t.offset, t.length);
  }
  /// Bytes 8w..8w+7 of the lower-cased text, big-endian, 0 past its end.
  /// ASCII is lower-cased here byte by byte; other text has its lower-cased
  /// form stored.
  static uint64_t textWord(const char* d, const TextKey& t, size_t w) {
    const std::string_view lower = lowerOf(d, t);
    const bool fold = t.lowerLength == 0;
    uint64_t p = 0;
    for (size_t k = 8 * w; k < 8 * w + 8; ++k) {
      unsigned char c = k < lower.size() ? static_cast<unsigned char>(lower[k]) : 0;
      p = (p << 8) | (fold ? AsciiLower(c) : c);
    }
    return p;
  }
  static int compareLower(const char* da, const TextKey& x, const char* db, const TextKey& y) {
    if (x.lowerLength == 0 && y.lowerLength == 0) {
      // Both ASCII: compare lower-cased bytes without making them.
      const unsigned char* a = reinterpret_cast<const unsigned char*>(da + x.offset);
      const unsigned char* b = reinterpret_cast<const unsigned char*>(db + y.offset);
      size_t n = std::min(x.length, y.length);
      size_t i = 0;
      for (; i + 8 <= n; i += 8) {
        uint64_t wa, wb;
        std::memcpy(&wa, a + i, 8);
        std::memcpy(&wb, b + i, 8);
        if (wa == wb) continue;
        wa = __builtin_bswap64(lower8(wa));
        wb = __builtin_bswap64(lower8(wb));
        if (wa != wb) return wa < wb ? -1 : 1;
      }
      for (; i < n; ++i) {
        unsigned char ca = AsciiLower(static_cast<unsigned char>(a[i])),
                      cb = AsciiLower(static_cast<unsigned char>(b[i]));
        if (ca != cb) return ca < cb ? -1 : 1;
      }
      return x.length == y.length ? 0 : x.length < y.length ? -1 : 1;
    }
    // At least one side has its lower-cased form stored; an ASCII side is
    // lower-cased byte by byte as it is read (no copy is made).
    const std::string_view a = lowerOf(da, x);
    const std::string_view b = lowerOf(db, y);
    const bool foldA = x.lowerLength == 0, foldB = y.lowerLength == 0;
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
      unsigned char ca = static_cast<unsigned char>(a[i]), cb = static_cast<unsigned char>(b[i]);
      if (foldA) ca = static_cast<unsigned char>(AsciiLower(static_cast<char>(ca)));
      if (foldB) cb = static_cast<unsigned char>(AsciiLower(static_cast<char>(cb)));
      if (ca != cb) return ca < cb ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : a.size() < b.size() ? -1 : 1;
  }
  const std::vector<bool>& mNumericFlags;
  std::vector<size_t> mBounds;       // the slices' entries: [mBounds[s], mBounds[s + 1])
  std::vector<std::string> mArenas;  // one per slice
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
