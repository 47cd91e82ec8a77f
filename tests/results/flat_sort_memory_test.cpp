// A large list's sort reads its keys on helper threads, into their arenas;
// the sorting thread lets go of them. What it lets go of goes back to the
// system, not left free at the top of the helpers' arenas.
#include <gtest/gtest.h>
#include <malloc.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "ResultsFixture.h"
#include "platform/Allocator.h"
#include "results/FlatSort.h"
#include "zvtest/Sanitizers.h"

namespace {

// The memory the arenas of threads hold from the system (every arena but
// the main one, which only this thread allocates from), as malloc_info
// tells it: one <heap nr="N"> per arena, 0 the main one, each followed by
// its <system type="current" size="S"/>.
int64_t ThreadArenaBytes() {
  char* text = nullptr;
  size_t length = 0;
  FILE* f = open_memstream(&text, &length);
  if (!f) return -1;
  malloc_info(0, f);
  std::fclose(f);
  const std::string xml(text, length);
  std::free(text);
  const std::string heap = "<heap nr=\"", current = "<system type=\"current\" size=\"";
  int64_t total = 0;
  for (size_t at = xml.find(heap); at != std::string::npos; at = xml.find(heap, at)) {
    const long nr = std::strtol(xml.c_str() + at + heap.size(), nullptr, 10);
    const size_t sys = xml.find(current, at);
    if (sys == std::string::npos) break;
    if (nr != 0) total += std::strtoll(xml.c_str() + sys + current.size(), nullptr, 10);
    at = sys;
  }
  return total;
}

TEST(FlatSortMemory, TheKeysReadOnHelperThreadsGoBackWithTheSort) {
  ZV_SKIP_WITHOUT_GLIBC_ALLOCATOR();
  Allocator::Tune();
  // 400,000 names of 40 bytes in 4,000 folders: four slices of about 4 MB
  // of key text each.
  std::vector<FoundItem::Ptr> items;
  items.reserve(400000);
  for (int i = 0; i < 400000; ++i)
    items.push_back(rtest::MadeUpItem("/m/d" + std::to_string(i % 4000),
                                      "a-name-long-enough-for-the-heap-" + std::to_string(1000000 + i)));
  // Sorted here, on the main arena: the threads' arenas are the helpers'.
  std::atomic<bool> stop{false};
  const int64_t before = ThreadArenaBytes();
  const std::optional<std::vector<uint32_t>> order = FlatSort::Order(items, nullptr, {"name"}, stop, nullptr, 0, 1);
  ASSERT_TRUE(order.has_value());
  ASSERT_EQ(order->size(), items.size());
  EXPECT_LT(ThreadArenaBytes() - before, int64_t(2) << 20);
}

}  // namespace
