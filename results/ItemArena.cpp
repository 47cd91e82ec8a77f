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
#include <utility>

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

// A shared folder: its count, its length, its bytes.
struct ItemArena::Path::Folder {
  std::atomic<uint32_t> refs;
  uint32_t size;
  const char* bytes() const { return reinterpret_cast<const char*>(this + 1); }
  std::string_view view() const { return std::string_view(bytes(), size); }
};

// A path: its folder (null when held whole), the tail's length, the tail.
struct ItemArena::Path::Head {
  Folder* folder;
  uint32_t size;
  static constexpr size_t kBytesAt = sizeof(Folder*) + sizeof(uint32_t);
  const char* bytes() const { return reinterpret_cast<const char*>(this) + kBytesAt; }
  char* bytes() { return reinterpret_cast<char*>(this) + kBytesAt; }
};

namespace {
// A longer text than a length can say is no path any system makes.
void CheckLength(size_t n) {
  if (n > std::numeric_limits<uint32_t>::max()) throw std::bad_alloc();
}
}  // namespace

std::string_view ItemArena::Path::folder() const {
  return mHead && mHead->folder ? mHead->folder->view() : std::string_view();
}

std::string_view ItemArena::Path::tail() const {
  return mHead ? std::string_view(mHead->bytes(), mHead->size) : std::string_view();
}

std::string ItemArena::Path::str() const {
  std::string out;
  copy_to(out);
  return out;
}

void ItemArena::Path::copy_to(std::string& out) const {
  const std::string_view f = folder(), t = tail();
  out.reserve(f.size() + t.size());
  out.assign(f);
  out.append(t);
}

bool ItemArena::Path::operator==(std::string_view s) const {
  const std::string_view f = folder(), t = tail();
  return s.size() == f.size() + t.size() && s.substr(0, f.size()) == f && s.substr(f.size()) == t;
}

void ItemArena::Path::assign(std::string_view a, std::string_view b) {
  const size_t n = a.size() + b.size();
  if (n == 0) {
    clear();
    return;
  }
  CheckLength(n);
  auto* head = static_cast<Head*>(Allocate(Head::kBytesAt + n));
  head->folder = nullptr;
  head->size = uint32_t(n);
  char* bytes = head->bytes();
  if (!a.empty()) std::memcpy(bytes, a.data(), a.size());
  if (!b.empty()) std::memcpy(bytes + a.size(), b.data(), b.size());
  clear();
  mHead = head;
}

void ItemArena::Path::assign(FolderShare& share, std::string_view folder, std::string_view name) {
  if (folder.empty() || folder.back() != '/' || name.empty() || name.find('/') != std::string_view::npos) {
    assign(folder, name);
    return;
  }
  CheckLength(folder.size());
  CheckLength(name.size());
  // Both made before anything is let go of: either part may be this path's own.
  auto* head = static_cast<Head*>(Allocate(Head::kBytesAt + name.size()));
  Folder* f = share.mLast;
  Folder* left = nullptr;  // the share's last folder, once replaced
  if (f && f->view() == folder) {
    f->refs.fetch_add(1, std::memory_order_relaxed);
  } else {
    try {
      f = static_cast<Folder*>(Allocate(sizeof(Folder) + folder.size()));
    } catch (...) {
      Free(head);
      throw;
    }
    f->refs.store(2, std::memory_order_relaxed);  // the share's and this path's
    f->size = uint32_t(folder.size());
    std::memcpy(const_cast<char*>(f->bytes()), folder.data(), folder.size());
    left = std::exchange(share.mLast, f);
  }
  head->folder = f;
  head->size = uint32_t(name.size());
  std::memcpy(head->bytes(), name.data(), name.size());
  drop(left);
  clear();
  mHead = head;
}

void ItemArena::Path::clear() noexcept {
  if (!mHead) return;
  drop(mHead->folder);
  Free(std::exchange(mHead, nullptr));
}

ItemArena::FolderShare::~FolderShare() { Path::drop(mLast); }

// The acquire makes every other owner's reads happen before the free.
void ItemArena::Path::drop(Folder* f) noexcept {
  if (f && f->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) Free(f);
}
