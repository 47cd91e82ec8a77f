// The flat list's sort (see FlatSort.h).
//
// The keys are read into a table once: numbers as they are, texts into one
// shared byte arena. Then small records that carry the keys' first 24 bytes
// inline (a number and the name after it, or a name's first 24 bytes) are
// sorted, so most comparisons never leave the record array; the rest go to
// the table. The parent folder's path is turned into a rank once per sort
// (the distinct paths are sorted once), so a tie compares two numbers.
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

#include "platform/Ascii.h"
#include "platform/Syscalls.h"
#include "results/ColumnAccessors.h"
#include "results/TextFold.h"

namespace {

void report(ProgressIndicator* p, double f) {
  if (p) p->UpdateProgress(f);
}

struct Stopped {};

// A text key: its unchanged form in one shared byte arena (a million keys
// would otherwise cost a string each) and, only when the text is not pure
// ASCII, its lower-cased form right behind it; ASCII texts are lower-cased
// on the fly while comparing.
struct TextKey {
  uint64_t prefix = 0;       // first 8 bytes of the lower-cased text, big-endian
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

/// `prefixOf` of the ASCII text lower-cased, without making the copy.
uint64_t lowerPrefixOfAscii(const std::string& s) {
  uint64_t p = 0;
  for (size_t i = 0; i < 8; ++i) p = (p << 8) | (i < s.size() ? static_cast<unsigned char>(AsciiLower(s[i])) : 0);
  return p;
}

uint64_t prefixOf(const std::string& s) {
  uint64_t p = 0;
  for (size_t i = 0; i < 8; ++i) p = (p << 8) | (i < s.size() ? static_cast<unsigned char>(s[i]) : 0);
  return p;
}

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

class KeyTable {
 public:
  KeyTable(const std::vector<FoundItem::SortableResult>& accessors, const std::vector<bool>& numeric,
           const std::vector<FoundItem::Ptr>& items, const std::atomic<bool>& stop)
      : mNumericFlags(numeric) {
    const size_t n = items.size();
    mNumeric.resize(accessors.size());
    mText.resize(accessors.size());
    for (size_t k = 0; k < accessors.size(); ++k) {
      if (numeric[k])
        mNumeric[k].resize(n);
      else
        mText[k].resize(n);
    }
    mTie.resize(n);
    for (size_t k = 0; k < accessors.size(); ++k)
      if (!numeric[k]) mArena.reserve(mArena.size() + n * 24);
    // The distinct parent paths, each once; the map's keys view them.
    std::deque<std::string> paths;
    std::unordered_map<std::string_view, uint32_t> pathIndex;
    paths.emplace_back();  // 0: no parent
    std::string id;
    std::string_view lastFolder;
    uint32_t lastTie = 0;
    for (size_t i = 0; i < n; ++i) {
      if ((i & 1023) == 0 && stop.load(std::memory_order_relaxed)) throw Stopped();
      FoundItem& item = *items[i];
      for (size_t k = 0; k < accessors.size(); ++k) {
        FoundItem::SortValue v = accessors[k](item);
        if (numeric[k]) {
          mNumeric[k][i] = toNumber(v);
        } else {
          TextKey& t = mText[k][i];
          std::string orig = toText(std::move(v));
          if (orig.size() > 0xFFFF) orig.resize(0xFFFF);
          t.offset = uint32_t(mArena.size());
          t.length = uint16_t(orig.size());
          mArena += orig;
          if (isAsciiText(orig)) {
            t.prefix = lowerPrefixOfAscii(orig);
          } else {
            std::string lower = TextFold::Lower(orig);
            if (lower.size() > 0xFFFF) lower.resize(0xFFFF);
            if (lower.empty()) lower.push_back('\0');
            t.prefix = prefixOf(lower);
            t.lowerLength = uint16_t(lower.size());
            mArena += lower;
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
          paths.emplace_back(folder);
          it = pathIndex.emplace(paths.back(), uint32_t(paths.size() - 1)).first;
        }
        lastFolder = it->first;
        lastTie = mTie[i] = it->second;
      }
    }
    // Turn the tie-break into ranks: the distinct parent paths are sorted
    // once (bytes), so a comparison compares two numbers, not two paths.
    // (Each path is kept once, so equal ranks mean equal paths.)
    pathIndex.clear();
    std::vector<uint32_t> order(paths.size());
    for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return paths[a] < paths[b]; });
    std::vector<uint32_t> rank(paths.size());
    for (size_t r = 0; r < order.size(); ++r) rank[order[r]] = uint32_t(r);
    for (uint32_t& t : mTie) t = rank[t];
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
      if (!mNumericFlags[k]) return textWord(mText[k][i], w);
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
        const TextKey& x = mText[k][a];
        const TextKey& y = mText[k][b];
        if (x.prefix != y.prefix) return x.prefix < y.prefix ? -1 : 1;
        int c = compareLower(x, y);
        if (c) return c;
        c = view(x.offset, x.length).compare(view(y.offset, y.length));
        if (c) return c < 0 ? -1 : 1;
      }
    }
    if (mTie[a] == mTie[b]) return 0;
    return mTie[a] < mTie[b] ? -1 : 1;
  }

 private:
  std::string_view view(uint32_t off, uint32_t len) const { return std::string_view(mArena).substr(off, len); }
  /// Bytes 8w..8w+7 of the lower-cased text, big-endian, 0 past its end.
  /// ASCII is lower-cased here byte by byte; other text has its lower-cased
  /// form stored.
  uint64_t textWord(const TextKey& t, size_t w) const {
    if (w == 0) return t.prefix;
    std::string_view lower = t.lowerLength ? lowerView(t) : view(t.offset, t.length);
    const bool fold = t.lowerLength == 0;
    uint64_t p = 0;
    for (size_t k = 8 * w; k < 8 * w + 8; ++k) {
      unsigned char c = k < lower.size() ? static_cast<unsigned char>(lower[k]) : 0;
      p = (p << 8) | (fold ? AsciiLower(c) : c);
    }
    return p;
  }
  std::string_view lowerView(const TextKey& t) const { return view(t.offset + t.length, t.lowerLength); }
  int compareLower(const TextKey& x, const TextKey& y) const {
    if (x.lowerLength == 0 && y.lowerLength == 0) {
      // Both ASCII: compare lower-cased bytes without making them.
      const unsigned char* a = reinterpret_cast<const unsigned char*>(mArena.data() + x.offset);
      const unsigned char* b = reinterpret_cast<const unsigned char*>(mArena.data() + y.offset);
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
    std::string_view a = x.lowerLength ? lowerView(x) : view(x.offset, x.length);
    std::string_view b = y.lowerLength ? lowerView(y) : view(y.offset, y.length);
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
  std::string mArena;
  const std::vector<bool>& mNumericFlags;
  std::vector<std::vector<int64_t>> mNumeric;
  std::vector<std::vector<TextKey>> mText;
  std::vector<uint32_t> mTie;  // rank of the parent folder's path (bytes order)
};

}  // namespace

namespace {

// One entry of the sort: the first 24 bytes of the key stream inline
// (`KeyTable::word`), so most comparisons never leave the array, and the
// item's index. 28 bytes.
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

// Below this many entries the sort stays on the rebuild thread.
constexpr size_t kParallelSortMin = 1u << 16;

/// Sorts by the keys, then by arrival order (so the result is the same as a
/// stable sort's: the order is total, so it does not depend on how the work
/// is split), testing the stop flag every 4096 comparisons and reporting
/// progress from `from` to `to`.
///
/// A large list is cut into up to four runs, each sorted on a thread of its
/// own ("zv-sort"; the first on the calling thread, which alone reports
/// progress), then the runs are merged pairwise. The key table is only read
/// meanwhile; every thread has its own counter. A stop seen on any thread
/// stops them all; the helpers are joined before this returns or throws.
void stoppableSort(std::vector<SortRec>& recs, const KeyTable& keys, const std::atomic<bool>& stop,
                   ProgressIndicator* progress, double from, double to) {
  const size_t n = recs.size();
  if (n < 2) return;
  const size_t cores = size_t(Platform::UsableCores());  // the affinity mask's, not the machine's
  const size_t runs = n < kParallelSortMin ? 1 : std::min<size_t>(4, cores);
  std::atomic<bool> anyStopped{false};
  auto halted = [&] { return anyStopped.load(std::memory_order_relaxed) || stop.load(std::memory_order_relaxed); };

  // The calling thread's run reports progress by its own comparisons
  // against its share of n log n; the merges take the last tenth.
  const double sortTo = runs > 1 ? from + (to - from) * 0.9 : to;
  auto sortRun = [&](size_t lo, size_t hi, bool reports) {
    const size_t m = hi - lo;
    const double expected = double(m) * std::log2(double(std::max<size_t>(m, 2))) * 1.3;
    uint64_t count = 0;
    auto less = [&](const SortRec& a, const SortRec& b) {
      if ((++count & 4095) == 0) {
        if (halted()) throw Stopped();
        if (reports && (count & ((1u << 20) - 1)) == 0)
          report(progress, from + (sortTo - from) * std::min(1.0, double(count) / expected));
      }
      return recLess(a, b, keys);
    };
    std::sort(recs.begin() + lo, recs.begin() + hi, less);
  };

  std::vector<size_t> bounds(runs + 1);
  for (size_t r = 0; r <= runs; ++r) bounds[r] = n * r / runs;

  // Runs `work(i)` for i in [0, count): i > 0 on helper threads, 0 here.
  auto together = [&](size_t count, const std::function<void(size_t)>& work) {
    std::vector<std::thread> helpers;
    helpers.reserve(count);
    for (size_t i = 1; i < count; ++i) {
      helpers.emplace_back([&, i] {
        pthread_setname_np(pthread_self(), "zv-sort");
        try {
          work(i);
        } catch (...) {
          anyStopped.store(true, std::memory_order_relaxed);
        }
      });
    }
    bool stoppedHere = false;
    try {
      work(0);
    } catch (...) {
      anyStopped.store(true, std::memory_order_relaxed);
      stoppedHere = true;
    }
    for (std::thread& t : helpers) t.join();
    if (stoppedHere || anyStopped.load(std::memory_order_relaxed)) throw Stopped();
  };

  together(runs, [&](size_t r) { sortRun(bounds[r], bounds[r + 1], r == 0); });
  if (runs > 1) {
    std::vector<SortRec> buffer(n);
    std::vector<SortRec>* src = &recs;
    std::vector<SortRec>* dst = &buffer;
    while (bounds.size() > 2) {
      const size_t pairs = (bounds.size() - 1) / 2;
      const bool odd = (bounds.size() - 1) % 2 != 0;
      together(pairs, [&](size_t p) {
        const size_t lo = bounds[2 * p], mid = bounds[2 * p + 1], hi = bounds[2 * p + 2];
        auto a = src->begin() + lo, aEnd = src->begin() + mid;
        auto b = src->begin() + mid, bEnd = src->begin() + hi;
        auto out = dst->begin() + lo;
        size_t steps = 0;
        while (a != aEnd && b != bEnd) {
          if ((++steps & 4095) == 0 && halted()) throw Stopped();
          // Ties cannot happen (the order is total); the left run goes first.
          if (recLess(*b, *a, keys))
            *out++ = *b++;
          else
            *out++ = *a++;
        }
        out = std::copy(a, aEnd, out);
        std::copy(b, bEnd, out);
      });
      if (odd)
        std::copy(src->begin() + bounds[bounds.size() - 2], src->end(), dst->begin() + bounds[bounds.size() - 2]);
      std::vector<size_t> next;
      for (size_t i = 0; i + 1 < bounds.size(); i += 2) next.push_back(bounds[i]);
      next.push_back(n);
      bounds = std::move(next);
      std::swap(src, dst);
      report(progress, sortTo + (to - sortTo) * 0.5);
    }
    if (src != &recs) recs.swap(*src);
  }
  report(progress, to);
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

bool FlatSort::Sort(std::vector<FoundItem::Ptr>& list, const std::vector<std::string>& sortColumns,
                    const std::atomic<bool>& stop, ProgressIndicator* progress, double from, double to) {
  if (list.size() < 2) return true;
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
    report(progress, from);
    KeyTable keys(accessors, numeric, list, stop);
    std::vector<SortRec> recs(list.size());
    for (uint32_t i = 0; i < recs.size(); ++i) recs[i] = SortRec{keys.word(i, 0), keys.word(i, 1), keys.word(i, 2), i};
    const double sortFrom = from + (to - from) / 6;
    report(progress, sortFrom);
    stoppableSort(recs, keys, stop, progress, sortFrom, to);
    // Apply the order in place, cycle by cycle (no second array of items).
    for (size_t start = 0; start < recs.size(); ++start) {
      if (recs[start].idx == start) continue;
      FoundItem::Ptr held = std::move(list[start]);
      size_t at = start;
      while (recs[at].idx != start) {
        size_t next = recs[at].idx;
        list[at] = std::move(list[next]);
        recs[at].idx = uint32_t(at);
        at = next;
      }
      list[at] = std::move(held);
      recs[at].idx = uint32_t(at);
    }
  } catch (const Stopped&) {
    return false;
  }
  return true;
}
