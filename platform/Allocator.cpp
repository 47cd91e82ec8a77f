#include "platform/Allocator.h"

#include <QThreadPool>
#include <malloc.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/Privileges.h"
#include "platform/Sanitizers.h"

namespace Allocator {

namespace {
// Whether Tune set the thresholds (GiveBackThreadArena restores its own).
std::atomic<bool> gTuned{false};

// The trimming threshold and the top pad are 0 while a GivingBack lives or
// a thread gives its arena back, kMappedFrom and kTopPad otherwise; changed
// under this lock only.
std::mutex gThresholdMutex;
int gGivingBack = 0;  // gThresholdMutex: live GivingBack scopes

// glibc's own top pad: what an arena grows by beyond a request, and keeps
// when its top is trimmed.
constexpr int kTopPad = 128 << 10;

// gThresholdMutex held.
void SetGivingBack(bool on) {
  mallopt(M_TRIM_THRESHOLD, on ? 0 : int(kMappedFrom));
  mallopt(M_TOP_PAD, on ? 0 : kTopPad);
}
}  // namespace

void Tune() {
  gTuned.store(true, std::memory_order_release);
  mallopt(M_MXFAST, 0);
  mallopt(M_MMAP_THRESHOLD, int(kMappedFrom));
  mallopt(M_TRIM_THRESHOLD, int(kMappedFrom));
  mallopt(M_TOP_PAD, kTopPad);
  QThreadPool::globalInstance()->setExpiryTimeout(kIdleThreadMs);
}

void GiveBackThreadArena() {
  // glibc gives back the free top of a thread's arena only inside free(),
  // when a free of 64 KiB or more finds the top above M_TRIM_THRESHOLD;
  // malloc_trim gives back the free pages inside every arena but the tops
  // of all but the main one. So the threshold is let down to nothing for
  // one such free here, then put back: one thread at a time, since it is
  // the process's setting (a free on another thread in between gives back
  // its own arena's top too, which costs it nothing but a later fault).
  // Untuned, glibc's own threshold (128 KiB and up) gives tops back anyway,
  // and a fixed one put back here would replace it.
  if (!gTuned.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> g(gThresholdMutex);
  if (gGivingBack == 0) SetGivingBack(true);
  if (void* p = malloc(kTrimTrigger)) {
    static_cast<volatile char*>(p)[0] = 0;  // not optimised away
    free(p);
  }
  if (gGivingBack == 0) SetGivingBack(false);
}

namespace {
// MapPages' share of a block: its pages mapped in one call, then read once
// each (those wholly inside the block: [inFirst, inLast)).
bool mapAndRead(uintptr_t from, uintptr_t to, uintptr_t inFirst, uintptr_t inLast, uintptr_t page) {
  bool mapped = false;
#ifdef MADV_POPULATE_WRITE
  mapped = AdviseInSteps(reinterpret_cast<void*>(from), size_t(to - from), MADV_POPULATE_WRITE) == 0;
#endif
  for (uintptr_t p = std::max(from, inFirst); p + page <= std::min(to, inLast); p += page)
    (void)*reinterpret_cast<const volatile char*>(p);
  return mapped;
}
}  // namespace

int AdviseInSteps(void* first, size_t bytes, int advice) {
  char* at = static_cast<char*>(first);
  for (size_t done = 0; done < bytes; done += kAdviseStep)
    if (madvise(at + done, std::min(kAdviseStep, bytes - done), advice) != 0) return -1;
  return 0;
}

void DropPages(void* first, size_t bytes) {
#ifdef ZV_SANITIZER_ALLOCATOR
  // The sanitizer's own allocator keeps its books elsewhere; its blocks are
  // let go of as they are.
  (void)first;
  (void)bytes;
  return;
#endif
  if (!first || bytes >= kMappedFrom) return;
  // A freed block's links to its neighbours in the heap's lists (the next
  // and previous block, and for a large one the next and previous size):
  // written by the free, so their page stays.
  constexpr uintptr_t kLinks = 4 * sizeof(void*);
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t from = (uintptr_t(first) + kLinks + page - 1) & ~(page - 1);
  const uintptr_t to = (uintptr_t(first) + bytes) & ~(page - 1);
  if (to > from) AdviseInSteps(reinterpret_cast<void*>(from), to - from, MADV_DONTNEED);
}

bool MapPages(const void* first, size_t bytes) {
  if (!first || bytes == 0) return true;
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t begin = reinterpret_cast<uintptr_t>(first), end = begin + bytes;
  const uintptr_t from = begin & ~(page - 1), to = (end + page - 1) & ~(page - 1);
  const uintptr_t inFirst = (begin + page - 1) & ~(page - 1), inLast = end & ~(page - 1);
  const size_t pages = size_t(to - from) / size_t(page);
  const size_t parts = std::min(kMapParts, std::max<size_t>(1, pages / kPagesPerMapPart));
  if (parts < 2) return mapAndRead(from, to, inFirst, inLast, page);
  // The shares cut at pages; this thread maps the first.
  const size_t share = (pages + parts - 1) / parts;
  std::vector<std::thread> helpers;
  std::vector<char> mapped(parts, 0);
  // A share no helper could be started for is mapped here too.
  helpers.reserve(parts - 1);
  for (size_t k = 1; k < parts; ++k) {
    const uintptr_t a = from + k * share * page, b = std::min(to, a + share * page);
    if (a >= b) break;
    try {
      helpers.emplace_back([&mapped, k, a, b, inFirst, inLast, page] {
        pthread_setname_np(pthread_self(), "zv-map-pages");
        Privileges::AtRest(Privileges::Role::Other);
        mapped[k] = mapAndRead(a, b, inFirst, inLast, page);
      });
    } catch (const std::system_error&) {
      mapped[k] = mapAndRead(a, b, inFirst, inLast, page);
      helpers.emplace_back();
    }
  }
  mapped[0] = mapAndRead(from, std::min(to, from + share * page), inFirst, inLast, page);
  bool all = mapped[0] != 0;
  for (size_t k = 0; k < helpers.size(); ++k) {
    if (helpers[k].joinable()) helpers[k].join();
    all = all && mapped[k + 1] != 0;
  }
  return all;
}

GivingBack::GivingBack() {
  if (!gTuned.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> g(gThresholdMutex);
  mCounted = true;
  if (gGivingBack++ == 0) SetGivingBack(true);
}

GivingBack::~GivingBack() {
  if (!mCounted) return;
  std::lock_guard<std::mutex> g(gThresholdMutex);
  if (--gGivingBack == 0) SetGivingBack(false);
}

namespace {

// glibc's heaps of the arenas of threads: HEAP_MAX_SIZE, twice the largest
// mapping threshold on 64-bit systems, and aligned to it, so a block's heap
// starts at its address rounded down to it.
constexpr uintptr_t kHeapSpan = uintptr_t(64) << 20;

// The process's address space as the sweep needs it: every kHeapSpan
// boundary inside an anonymous mapping (where a thread arena's heap may
// start), and the main heap's range.
struct AddressSpace {
  std::unordered_set<uintptr_t> spans;
  uintptr_t brkFirst = 0;  // 0: no main heap
};

AddressSpace ReadAddressSpace() {
  AddressSpace a;
  FILE* f = std::fopen("/proc/self/maps", "re");
  if (!f) return a;
  char line[512];
  while (std::fgets(line, sizeof line, f)) {
    unsigned long first = 0, last = 0, inode = 0;
    char path[256] = "";
    if (std::sscanf(line, "%lx-%lx %*s %*s %*s %lu %255s", &first, &last, &inode, path) < 3) continue;
    if (std::string_view(path) == "[heap]") {
      a.brkFirst = first;
    } else if (inode == 0 && path[0] == 0) {
      for (uintptr_t span = (first + kHeapSpan - 1) & ~(kHeapSpan - 1); span < last; span += kHeapSpan)
        a.spans.insert(span);
    }
  }
  std::fclose(f);
  return a;
}

}  // namespace

void GiveBackArenas() {
  // A new thread takes its arena from those whose threads have all ended,
  // the last freed first; when there are none, it makes a new one up to
  // glibc's limit, past that it shares the next arena in turn, whoever
  // uses it. So helper threads ("zv-trim-arena"), started one after the
  // other and kept alive until the last has started (they wait for `over`,
  // then this joins them), take every arena of an ended thread, one each,
  // then (at the limit) every arena in turn, the helpers' own among them.
  // A helper that finds a heap made since the sweep began (a new arena:
  // below the limit, the arenas of live threads are out of reach) or the
  // arena that began the round ends the sweep. Each gives the top of its
  // arena back as GiveBackThreadArena does, inside a GivingBack scope that
  // lasts until they have all ended: the small blocks a helper's own cache
  // took from its arena go back at its end, trimmed too.
#ifdef ZV_SANITIZER_ALLOCATOR
  return;  // the sanitizer's allocator has no arenas
#endif
  if (!gTuned.load(std::memory_order_acquire)) return;
  GivingBack givingBack;  // first made, last gone: so is all the sweep frees
  // This thread's own arena, which no helper takes (the trimming thread
  // took an ended thread's arena, as it was, when it started).
  GiveBackThreadArena();
  const AddressSpace before = ReadAddressSpace();
  std::mutex mutex;
  std::condition_variable cv;
  bool over = false;
  uintptr_t heard = 0;  // mutex: the last helper's block, 0 while it has not spoken
  std::vector<std::thread> helpers;
  std::unordered_set<uintptr_t> held;
  // glibc's limit: 8 arenas a processor, and the main one; each twice
  // (those of ended threads, then the round of them all).
  const unsigned mostHelpers = 2 * (8 * std::max(1u, std::thread::hardware_concurrency()) + 2);
  uintptr_t roundFrom = 1;  // the first arena met twice: the round began there
  for (unsigned i = 0; i < mostHelpers; ++i) {
    try {
      helpers.emplace_back([&] {
        pthread_setname_np(pthread_self(), "zv-trim-arena");
        void* p = malloc(kTrimTrigger);
        const uintptr_t at = p ? reinterpret_cast<uintptr_t>(p) : 1;
        if (p) static_cast<volatile char*>(p)[0] = 0;
        free(p);
        std::unique_lock<std::mutex> l(mutex);
        heard = at;
        cv.notify_all();
        cv.wait(l, [&] { return over; });
      });
    } catch (const std::system_error&) {
      break;  // no more threads: the arenas held so far are done
    }
    uintptr_t block = 0;
    {
      std::unique_lock<std::mutex> l(mutex);
      cv.wait(l, [&] { return heard != 0; });
      block = std::exchange(heard, 0);
    }
    if (block == 1) break;
    const bool mainHeap =
        before.brkFirst != 0 && block >= before.brkFirst && block < reinterpret_cast<uintptr_t>(sbrk(0));
    const uintptr_t heap = mainHeap ? 0 : block & ~(kHeapSpan - 1);
    if (!mainHeap && !before.spans.count(heap)) break;  // a new arena: none left to take
    if (heap == roundFrom) break;                       // round them all
    if (!held.insert(heap).second && roundFrom == 1) roundFrom = heap;
  }
  {
    std::lock_guard<std::mutex> l(mutex);
    over = true;
  }
  cv.notify_all();
  for (std::thread& t : helpers) t.join();
}

namespace {

// The trimming thread: started on the first request, stopped and joined
// when the program's statics go.
class Trimmer {
 public:
  ~Trimmer() {
    {
      std::lock_guard<std::mutex> g(mMutex);
      mQuit = true;
    }
    mCv.notify_all();
    if (mThread.joinable()) mThread.join();
  }

  void Request() {
    {
      std::lock_guard<std::mutex> g(mMutex);
      if (mQuit) return;
      mPending = true;
      mLast = std::chrono::steady_clock::now();
      if (!mThread.joinable()) mThread = std::thread([this] { run(); });
    }
    mCv.notify_all();
  }

 private:
  void run() {
    pthread_setname_np(pthread_self(), "zv-trim");
    Privileges::AtRest(Privileges::Role::Other);
    constexpr auto kQuiet = std::chrono::milliseconds(500);
    std::unique_lock<std::mutex> l(mMutex);
    for (;;) {
      mCv.wait(l, [this] { return mQuit || mPending; });
      if (mQuit) return;
      // Wait for half a second without a new request.
      while (!mQuit && mCv.wait_until(l, mLast + kQuiet) != std::cv_status::timeout) {}
      if (mQuit) return;
      if (std::chrono::steady_clock::now() < mLast + kQuiet) continue;
      mPending = false;
      l.unlock();
      malloc_trim(0);
      GiveBackArenas();
      l.lock();
    }
  }

  std::mutex mMutex;
  std::condition_variable mCv;
  bool mPending = false;
  bool mQuit = false;
  std::chrono::steady_clock::time_point mLast;
  std::thread mThread;
};

}  // namespace

namespace {
std::atomic<size_t> gTrimRequests{0};
}  // namespace

void TrimSoon() {
  gTrimRequests.fetch_add(1, std::memory_order_relaxed);
  static Trimmer trimmer;
  trimmer.Request();
}

size_t TrimRequests() { return gTrimRequests.load(std::memory_order_relaxed); }

bool PreferLargePages(void* first, size_t bytes) {
#ifdef MADV_HUGEPAGE
  constexpr uintptr_t kLarge = uintptr_t(2) << 20;
  const uintptr_t begin = reinterpret_cast<uintptr_t>(first), end = begin + bytes;
  const uintptr_t from = (begin + kLarge - 1) & ~(kLarge - 1), to = end & ~(kLarge - 1);
  if (!first || to <= from) return false;
  return madvise(reinterpret_cast<void*>(from), size_t(to - from), MADV_HUGEPAGE) == 0;
#else
  (void)first;
  (void)bytes;
  return false;
#endif
}

}  // namespace Allocator
