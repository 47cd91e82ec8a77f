#include "results/ItemArena.h"

#include <sys/mman.h>

#include <atomic>
#include <cstdint>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#define ZV_ITEM_ARENA_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZV_ITEM_ARENA_HEAP 1
#endif
#endif

namespace {

constexpr size_t kBlock = size_t(2) << 20;  // one huge page
constexpr size_t kHeader = 64;              // the block's counts, on a cache line of their own
constexpr size_t kAlign = 16;
// An allocation larger than this gets a block of its own.
constexpr size_t kLargest = kBlock / 8;
// A thread's current block counts from this down: the thread does not
// touch the shared count for each allocation, only when it lets go of the
// block (by the bias less what it cut off). Frees count down by one; the
// count reaches 0 only when both happened for every allocation.
constexpr int64_t kBias = int64_t(1) << 48;

struct Block {
  std::atomic<int64_t> live;
  size_t size;
};

std::atomic<size_t> gMapped{0};

Block* MapBlock(size_t size, int64_t live) {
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
  gMapped.fetch_add(size, std::memory_order_relaxed);
  return b;
}

void Release(Block* b, int64_t n) noexcept {
  // The acquire makes every earlier user's writes happen before the unmap.
  if (b->live.fetch_sub(n, std::memory_order_acq_rel) != n) return;
  const size_t size = b->size;
  gMapped.fetch_sub(size, std::memory_order_relaxed);
  ::munmap(b, size);
}

Block* BlockOf(void* p) { return reinterpret_cast<Block*>(reinterpret_cast<uintptr_t>(p) & ~(kBlock - 1)); }

// The calling thread's current block; let go of when the thread ends.
struct ThreadBlock {
  Block* block = nullptr;
  char* next = nullptr;
  char* end = nullptr;
  int64_t cut = 0;

  ~ThreadBlock() { retire(); }

  void retire() noexcept {
    if (!block) return;
    Block* b = block;
    block = nullptr;
    next = end = nullptr;
    Release(b, kBias - cut);
  }

  void* take(size_t bytes) {
    if (static_cast<size_t>(end - next) < bytes) {
      retire();
      block = MapBlock(kBlock, kBias);
      next = reinterpret_cast<char*>(block) + kHeader;
      end = reinterpret_cast<char*>(block) + kBlock;
      cut = 0;
    }
    void* p = next;
    next += bytes;
    ++cut;
    return p;
  }
};

thread_local ThreadBlock tBlock;

}  // namespace

void* ItemArena::Allocate(size_t bytes) {
#ifdef ZV_ITEM_ARENA_HEAP
  return ::operator new(bytes);
#else
  bytes = (bytes + kAlign - 1) & ~(kAlign - 1);
  if (bytes == 0) bytes = kAlign;
  if (bytes > kLargest) {
    Block* b = MapBlock((bytes + kHeader + kBlock - 1) & ~(kBlock - 1), 1);
    return reinterpret_cast<char*>(b) + kHeader;
  }
  return tBlock.take(bytes);
#endif
}

void ItemArena::Free(void* p) noexcept {
  if (!p) return;
#ifdef ZV_ITEM_ARENA_HEAP
  ::operator delete(p);
#else
  Release(BlockOf(p), 1);
#endif
}

size_t ItemArena::MappedBytes() { return gMapped.load(std::memory_order_relaxed); }

bool ItemArena::Enabled() {
#ifdef ZV_ITEM_ARENA_HEAP
  return false;
#else
  return true;
#endif
}
