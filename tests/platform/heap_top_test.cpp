// Room kept at the top of the main heap, its pages mapped by another thread,
// so the thread that takes blocks from it next finds them in place.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "platform/Allocator.h"
#include "platform/HeapTop.h"
#include "zvtest/Sanitizers.h"

namespace {

// Pages of [first, last) in memory.
size_t residentPages(char* first, char* last) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  std::vector<unsigned char> in((size_t(last - first) + page - 1) / page);
  if (mincore(first, size_t(last - first), in.data()) != 0) return 0;
  size_t n = 0;
  for (unsigned char c : in) n += c & 1;
  return n;
}

TEST(HeapTopTest, AnotherThreadMapsTheFreeTopOfTheMainHeap) {
  ZV_SKIP_WITHOUT_GLIBC_ALLOCATOR();
  Allocator::Tune();
  HeapTop::MakeRoom();
  const auto [first, last] = HeapTop::Room();
  ASSERT_NE(first, nullptr);
  const size_t pages = size_t(last - first) / size_t(sysconf(_SC_PAGESIZE));
  ASSERT_LT(residentPages(first, last), pages / 2) << "the room starts out unmapped";

  bool populated = false;
  std::thread([&] { populated = HeapTop::Populate(); }).join();
  if (!populated) GTEST_SKIP() << "MADV_POPULATE_WRITE is not known here";
  EXPECT_EQ(residentPages(first, last), pages);
}

}  // namespace
