#include "results/ItemArena.h"

#include <sched.h>
#include <sys/mman.h>
#include <sys/sysinfo.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <new>

#include "platform/Sanitizers.h"

#ifdef ZV_ADDRESS_SANITIZER
#define ZV_ITEM_ARENA_HEAP 1
#endif

namespace {

std::atomic<size_t> gMapped{0};

// Under AddressSanitizer none of the blocks below exist.
#ifndef ZV_ITEM_ARENA_HEAP

constexpr size_t kBlock = ItemArena::kBlockBytes;  // one huge page
constexpr size_t kHeader = 64;                     // the block's counts, on a cache line of their own
constexpr size_t kAlign = 16;
// An allocation larger than this gets a block of its own.
constexpr size_t kLargest = kBlock / 8;
// Added to a block's count while it is a slot's current block: the count
// reaches 0 only when the slot has let go of it and everything cut from it
// has been freed.
constexpr int64_t kCurrent = int64_t(1) << 48;

struct Block {
  std::atomic<int64_t> live;  // allocations alive, plus kCurrent while current
  size_t size;
  uint32_t slot;
};

Block* MapBlock(size_t size, int64_t live, uint32_t slot) {
  // Mapped one block larger, then cut to a block-aligned start, so that a
  // pointer tells its block by masking.
  void* raw =
      ::mmap(nullptr, size + kBlock, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
  const uintptr_t aligned = (start + kBlock - 1) & ~(kBlock - 1);
  if (aligned > start) ::munmap(raw, aligned - start);
  const uintptr_t end = start + size + kBlock;
  if (end > aligned + size) ::munmap(reinterpret_cast<void*>(aligned + size), end - (aligned + size));
  ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
  Block* b = new (reinterpret_cast<void*>(aligned)) Block;
  b->live.store(live, std::memory_order_relaxed);
  b->size = size;
  b->slot = slot;
  gMapped.fetch_add(size, std::memory_order_relaxed);
  return b;
}

void Unmap(Block* b) noexcept {
  const size_t size = b->size;
  gMapped.fetch_sub(size, std::memory_order_relaxed);
  ::munmap(b, size);
}

// The acquire makes every earlier user's writes happen before the unmap.
// Returns the count before.
int64_t Release(Block* b, int64_t n) noexcept {
  const int64_t before = b->live.fetch_sub(n, std::memory_order_acq_rel);
  if (before == n) Unmap(b);
  return before;
}

Block* BlockOf(void* p) { return reinterpret_cast<Block*>(reinterpret_cast<uintptr_t>(p) & ~(kBlock - 1)); }

// The current block of one processor: the threads running there cut their
// allocations off it, one at a time (its lock is almost never contended:
// only a thread moved to another processor between choosing the slot and
// taking the lock meets another there).
struct alignas(64) Slot {
  std::mutex mutex;
  Block* block = nullptr;
  char* next = nullptr;
  char* end = nullptr;
};

class Slots {
 public:
  Slots() : mCount(uint32_t(get_nprocs_conf() > 0 ? get_nprocs_conf() : 1)), mSlots(new Slot[mCount]) {}

  uint32_t Count() const { return mCount; }
  Slot& operator[](uint32_t i) { return mSlots[i]; }
  uint32_t Here() const {
    const int cpu = ::sched_getcpu();
    return cpu < 0 ? 0 : uint32_t(cpu) % mCount;
  }

 private:
  const uint32_t mCount;
  // Never freed: a block may be freed by a thread that outlives the statics.
  Slot* const mSlots;
};

Slots& AllSlots() {
  static Slots* all = new Slots;
  return *all;
}

void* Take(size_t bytes) {
  Slots& all = AllSlots();
  const uint32_t index = all.Here();
  Slot& s = all[index];
  Block* full = nullptr;
  void* p;
  {
    std::lock_guard<std::mutex> g(s.mutex);
    if (!s.block || static_cast<size_t>(s.end - s.next) < bytes) {
      Block* b = MapBlock(kBlock, kCurrent, index);
      full = s.block;
      s.block = b;
      s.next = reinterpret_cast<char*>(b) + kHeader;
      s.end = reinterpret_cast<char*>(b) + kBlock;
    }
    p = s.next;
    s.next += bytes;
    s.block->live.fetch_add(1, std::memory_order_relaxed);
  }
  if (full) Release(full, kCurrent);
  return p;
}

// `b` was current in slot `index` when its last allocation was freed: let
// go of it now unless the slot has cut something new from it meanwhile. An
// empty block kept would hold its huge page after the items are gone.
void RetireIfEmpty(Block* b, uint32_t index) noexcept {
  Slot& s = AllSlots()[index];
  {
    std::lock_guard<std::mutex> g(s.mutex);
    // Only the slot lets go of its current block, under this lock: while it
    // is still current it is mapped, and nothing cut from it is alive, so no
    // free can race with the test.
    if (s.block != b || b->live.load(std::memory_order_acquire) != kCurrent) return;
    s.block = nullptr;
    s.next = s.end = nullptr;
  }
  Release(b, kCurrent);
}

#endif  // ZV_ITEM_ARENA_HEAP

}  // namespace

void* ItemArena::Allocate(size_t bytes) {
#ifdef ZV_ITEM_ARENA_HEAP
  return ::operator new(bytes);
#else
  bytes = (bytes + kAlign - 1) & ~(kAlign - 1);
  if (bytes == 0) bytes = kAlign;
  if (bytes > kLargest) {
    Block* b = MapBlock((bytes + kHeader + kBlock - 1) & ~(kBlock - 1), 1, 0);
    return reinterpret_cast<char*>(b) + kHeader;
  }
  return Take(bytes);
#endif
}

void ItemArena::Free(void* p) noexcept {
  if (!p) return;
#ifdef ZV_ITEM_ARENA_HEAP
  ::operator delete(p);
#else
  Block* b = BlockOf(p);
  const uint32_t slot = b->slot;  // read while the allocation keeps the block mapped
  if (Release(b, 1) == kCurrent + 1) RetireIfEmpty(b, slot);
#endif
}

size_t ItemArena::MappedBytes() { return gMapped.load(std::memory_order_relaxed); }

size_t ItemArena::SlotCount() {
#ifdef ZV_ITEM_ARENA_HEAP
  return 0;
#else
  return AllSlots().Count();
#endif
}

bool ItemArena::Enabled() {
#ifdef ZV_ITEM_ARENA_HEAP
  return false;
#else
  return true;
#endif
}

void ItemArena::Text::assign(std::string_view a, std::string_view b) {
  const size_t n = a.size() + b.size();
  if (n == 0) {
    clear();
    return;
  }
  // A longer text than a length can say is no path any system makes.
  if (n > std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
  auto* head = static_cast<uint32_t*>(Allocate(sizeof(uint32_t) + n));
  *head = uint32_t(n);
  char* bytes = reinterpret_cast<char*>(head + 1);
  if (!a.empty()) std::memcpy(bytes, a.data(), a.size());
  if (!b.empty()) std::memcpy(bytes + a.size(), b.data(), b.size());
  Free(mHead);
  mHead = head;
}
