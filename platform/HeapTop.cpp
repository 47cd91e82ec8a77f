#include "platform/HeapTop.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

namespace HeapTop {

std::pair<char*, char*> FreeTop() {
  // keepcost: the size of the main arena's top chunk, which ends at the
  // program break.
  const size_t top = mallinfo2().keepcost;
  void* const brk = sbrk(0);
  if (top == 0 || brk == reinterpret_cast<void*>(-1)) return {nullptr, nullptr};
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t end = reinterpret_cast<uintptr_t>(brk);
  const uintptr_t first = (end - top + page - 1) & ~(page - 1);
  const uintptr_t last = end & ~(page - 1);
  if (last <= first) return {reinterpret_cast<char*>(last), reinterpret_cast<char*>(last)};
  return {reinterpret_cast<char*>(first), reinterpret_cast<char*>(last)};
}

void MakeRoom(size_t bytes) {
  // Not glibc's heap (a sanitizer's allocator): nothing to keep.
  const auto [first, last] = FreeTop();
  if (!first || size_t(last - first) >= bytes / 2) return;
  // Taken from the top (no free block of its size is left below it), which
  // the heap grows for, and given back to the top at once. Its first page
  // is written, so that the pair is not left out.
  if (void* block = std::malloc(bytes)) {
    *static_cast<volatile char*>(block) = 0;
    std::free(block);
  }
}

bool Populate() {
#ifdef MADV_POPULATE_WRITE
  const auto [first, last] = FreeTop();
  if (first == last) return true;
  // Errors other than an unknown advice: the top moved meanwhile.
  return madvise(first, size_t(last - first), MADV_POPULATE_WRITE) == 0 || errno != EINVAL;
#else
  return false;
#endif
}

}  // namespace HeapTop
