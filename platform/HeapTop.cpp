#include "platform/HeapTop.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>

#include "platform/Allocator.h"
#include "platform/Sanitizers.h"

namespace HeapTop {

std::pair<char*, char*> Room() {
  // Below the program break: the heap's free top and, under it, the blocks
  // most lately taken from it. (mallinfo2 would tell the top's own size, but
  // it walks every free block of every arena under each arena's lock: some
  // 100 ms after a refill let go of a million rows.)
  void* const brk = sbrk(0);
  if (brk == reinterpret_cast<void*>(-1)) return {nullptr, nullptr};
  const uintptr_t page = uintptr_t(sysconf(_SC_PAGESIZE));
  const uintptr_t last = reinterpret_cast<uintptr_t>(brk) & ~(page - 1);
  const uintptr_t first = last > kRoom ? last - kRoom : 0;
  return {reinterpret_cast<char*>(first), reinterpret_cast<char*>(last)};
}

void MakeRoom() {
#ifdef ZV_SANITIZER_ALLOCATOR
  return;  // a sanitizer's allocator: no heap of glibc's to keep room in
#endif
  // Taken from the top when no free block of its size is left below it (the
  // heap grown for what the top lacks) and given back to it at once: a
  // block as large as the room, below the trimming threshold, leaves the
  // room free at the top. Its first page is written, so that the pair is
  // not left out.
  if (void* block = std::malloc(kRoom)) {
    *static_cast<volatile char*>(block) = 0;
    std::free(block);
  }
}

bool Populate() {
#ifdef MADV_POPULATE_WRITE
  const auto [first, last] = Room();
  if (first == last) return true;
  // Errors other than an unknown advice: the top moved meanwhile.
  // In steps: the GUI thread's heap may grow or shrink meanwhile, which
  // waits for the step under way (Allocator::AdviseInSteps).
  return Allocator::AdviseInSteps(first, size_t(last - first), MADV_POPULATE_WRITE) == 0 || errno != EINVAL;
#else
  return false;
#endif
}

}  // namespace HeapTop
