#pragma once
// How many pages of a block are in memory (mincore), for the tests of what
// the allocator and the heap's top give back to the system.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zvtest {

/// Pages of [first, first + bytes) in memory, counting the partial pages at
/// either end; SIZE_MAX when the kernel cannot say (not mapped).
inline size_t ResidentPages(const void* first, size_t bytes) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  const uintptr_t from = uintptr_t(first) & ~(page - 1);
  const size_t pages = (uintptr_t(first) + bytes - from + page - 1) / page;
  std::vector<unsigned char> in(pages);
  if (mincore(reinterpret_cast<void*>(from), pages * page, in.data()) != 0) return SIZE_MAX;
  size_t n = 0;
  for (unsigned char c : in) n += c & 1;
  return n;
}

}  // namespace zvtest
