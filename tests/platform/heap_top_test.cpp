// Room kept at the top of the main heap, its pages mapped by another thread,
// so the thread that takes blocks from it next finds them in place; a block
// about to be written mapped ahead (Allocator::MapPages).
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "platform/Allocator.h"
#include "platform/HeapTop.h"
#include "zvtest/ResidentPages.h"
#include "zvtest/Sanitizers.h"

namespace {

// Pages of [first, last) in memory.
size_t residentPages(char* first, char* last) { return zvtest::ResidentPages(first, size_t(last - first)); }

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

namespace {

// A block about to be written has every page it touches mapped ahead, in
// shares on several threads when it is large, whatever its bounds; what the
// pages held stays (a page written before, and the others' zeros).
TEST(MapPagesTest, EveryPageOfTheBlockIsMappedAndKeepsWhatItHeld) {
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  struct Case {
    const char* what;
    size_t pages;    // of the mapping
    size_t offset;   // the block's start in it, bytes
    size_t trimmed;  // bytes short of the mapping's end
  };
  const Case cases[] = {
      {"a few pages, one share", 8, 0, 0},
      {"unaligned ends, one share", 64, 100, 100},
      {"large, in shares on several threads", 2048, 0, 0},
      {"large with unaligned ends", 2051, 7, 300},
  };
  for (const Case& c : cases) {
    const size_t bytes = c.pages * page;
    auto* region = static_cast<char*>(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
    ASSERT_NE(region, MAP_FAILED) << c.what;
    region[0] = 'a';
    region[bytes / 2 + 5] = 'b';
    ASSERT_LT(residentPages(region, region + bytes), c.pages) << c.what;
    const bool mapped = Allocator::MapPages(region + c.offset, bytes - c.offset - c.trimmed);
    if (mapped) EXPECT_EQ(residentPages(region, region + bytes), c.pages) << c.what;
    size_t nonZero = 0;
    for (size_t i = 0; i < bytes; ++i) nonZero += region[i] != 0;
    EXPECT_EQ(nonZero, 2u) << c.what;
    EXPECT_EQ(region[0], 'a') << c.what;
    EXPECT_EQ(region[bytes / 2 + 5], 'b') << c.what;
    munmap(region, bytes);
  }
}

}  // namespace
