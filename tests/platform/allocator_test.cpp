// The allocator's settings keep up to 32 MB free at the top of every arena;
// a thread that has let go of what it made gives its own arena's top back,
// and so does a free into another thread's arena inside a GivingBack scope
// or, afterwards, a sweep of every arena. A large block another thread
// frees has its pages given back first, outside the heap's lock.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <future>
#include <optional>
#include <thread>
#include <vector>

#include "platform/Allocator.h"
#include "zvtest/ResidentPages.h"
#include "zvtest/Sanitizers.h"

namespace {

// The memory the arenas hold from the system (not counting blocks mapped apart).
size_t ArenaBytes() { return mallinfo2().arena; }

// The arenas' bytes on a thread of its own (an arena of its own) while
// `count` blocks of `bytes` are held, once they are freed (which leaves them
// free at the top of the arena), and after `afterwards` ran there.
struct Held {
  size_t holding = 0, freed = 0, after = 0;
};
template <class F>
Held MadeAndFreedOnThread(size_t count, size_t bytes, F afterwards) {
  Held held;
  std::thread([&] {
    std::vector<char*> blocks;
    blocks.reserve(count);
    for (size_t i = 0; i < count; ++i) {
      blocks.push_back(static_cast<char*>(malloc(bytes)));
      blocks.back()[0] = char(i);
    }
    held.holding = ArenaBytes();
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) free(*it);
    held.freed = ArenaBytes();
    afterwards();
    held.after = ArenaBytes();
  }).join();
  return held;
}

// 16 MB in blocks of 4 KiB: below both thresholds.
constexpr size_t kBytes = 4096, kCount = 4096;
constexpr size_t kMB = size_t(1) << 20;

TEST(Allocator, AThreadGivesBackTheFreeTopOfItsArena) {
  ZV_SKIP_WITHOUT_GLIBC_ALLOCATOR();
  Allocator::Tune();
  const Held h = MadeAndFreedOnThread(kCount, kBytes, [] { Allocator::GiveBackThreadArena(); });
  EXPECT_LT(h.holding - h.freed, kMB) << "free() alone gave the top back";
  EXPECT_GE(h.freed - h.after, kBytes * kCount / 2);
}

TEST(Allocator, AThreadGivesBackTheWholeFreeTopKeepingNoPadding) {
  ZV_SKIP_WITHOUT_GLIBC_ALLOCATOR();
  Allocator::Tune();
  // glibc keeps its top pad (128 KiB) in every arena it trims unless told
  // not to: the blocks' headers (16 bytes each, 64 KiB here) are less.
  const Held h = MadeAndFreedOnThread(kCount, kBytes, [] { Allocator::GiveBackThreadArena(); });
  EXPECT_GE(h.holding - h.after, kBytes * kCount);
}

TEST(Allocator, AfterAThreadGaveBackItsTopTheThresholdIsAsTuned) {
  ZV_SKIP_WITHOUT_GLIBC_ALLOCATOR();
  Allocator::Tune();
  MadeAndFreedOnThread(kCount, kBytes, [] { Allocator::GiveBackThreadArena(); });
  // A top freed afterwards stays, as the tuned threshold keeps it.
  const Held h = MadeAndFreedOnThread(kCount, kBytes, [] {});
  EXPECT_LT(h.holding - h.freed, kMB);
}

// Blocks made on a thread that stays alive (an arena of its own) and let go
// of on another, inside a GivingBack scope when `scoped`: the arenas' bytes
// before and after the letting go.
struct Moved {
  size_t before = 0, after = 0;
  int64_t GivenBack() const { return int64_t(before) - int64_t(after); }
};
Moved MadeHereFreedThere(bool scoped) {
  std::promise<std::vector<char*>> made;
  std::promise<void> done;
  std::thread maker([&] {
    std::vector<char*> blocks;
    blocks.reserve(kCount);
    for (size_t i = 0; i < kCount; ++i) {
      blocks.push_back(static_cast<char*>(malloc(kBytes)));
      blocks.back()[0] = char(i);
    }
    Allocator::GiveBackThreadArena();  // nothing free on top yet
    made.set_value(std::move(blocks));
    done.get_future().wait();
  });
  std::vector<char*> blocks = made.get_future().get();
  Moved m;
  std::thread([&] {
    free(malloc(16));  // this thread's own arena and cache, made before the count
    m.before = ArenaBytes();
    {
      std::optional<Allocator::GivingBack> givingBack;
      if (scoped) givingBack.emplace();
      for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) free(*it);
    }
    m.after = ArenaBytes();
  }).join();
  done.set_value();
  maker.join();
  return m;
}

TEST(Allocator, BlocksLetGoOfOnAnotherThreadInAGivingBackScopeGiveTheTopOfTheirArenaBack) {
  ZV_SKIP_WITHOUT_GLIBC_ALLOCATOR();
  Allocator::Tune();
  const Moved m = MadeHereFreedThere(true);
  EXPECT_GE(m.GivenBack(), int64_t(kBytes * kCount / 2));
}

TEST(Allocator, BlocksLetGoOfOnAnotherThreadOutsideAScopeLeaveTheTop) {
  ZV_SKIP_WITHOUT_GLIBC_ALLOCATOR();
  Allocator::Tune();
  // The case the scope is for: the maker's last trim came first.
  const Moved m = MadeHereFreedThere(false);
  EXPECT_LT(m.GivenBack(), int64_t(kMB));
}

// Blocks made on a thread that has ended (its arena free for the next
// thread) and let go of here, outside any scope: the top they leave in that
// arena stays until a sweep gives it back.
Moved MadeOnAnEndedThreadFreedHere(bool sweep) {
  std::vector<char*> blocks;
  std::thread([&] {
    blocks.reserve(kCount);
    for (size_t i = 0; i < kCount; ++i) {
      blocks.push_back(static_cast<char*>(malloc(kBytes)));
      blocks.back()[0] = char(i);
    }
    Allocator::GiveBackThreadArena();  // nothing free on top yet
  }).join();
  Moved m;
  m.before = ArenaBytes();
  for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) free(*it);
  if (sweep) Allocator::GiveBackArenas();
  m.after = ArenaBytes();
  return m;
}

TEST(Allocator, TheSweepGivesBackTheTopOfAnEndedThreadsArenaLetGoOfAfterItsEnd) {
  ZV_SKIP_WITHOUT_GLIBC_ALLOCATOR();
  Allocator::Tune();
  EXPECT_LT(MadeOnAnEndedThreadFreedHere(false).GivenBack(), int64_t(kMB)) << "the case the sweep is for";
  EXPECT_GE(MadeOnAnEndedThreadFreedHere(true).GivenBack(), int64_t(kBytes * kCount / 2));
}

TEST(Allocator, TheSweepGivesBackTheTopOfTheSweepingThreadsOwnArena) {
  ZV_SKIP_WITHOUT_GLIBC_ALLOCATOR();
  Allocator::Tune();
  const Held h = MadeAndFreedOnThread(kCount, kBytes, [] { Allocator::GiveBackArenas(); });
  EXPECT_GE(h.freed - h.after, kBytes * kCount / 2);
}

TEST(Allocator, AfterASweepTheThresholdIsAsTuned) {
  ZV_SKIP_WITHOUT_GLIBC_ALLOCATOR();
  Allocator::Tune();
  Allocator::GiveBackArenas();
  const Held h = MadeAndFreedOnThread(kCount, kBytes, [] {});
  EXPECT_LT(h.holding - h.freed, kMB);
}

TEST(Allocator, AThreadGivingBackItsTopInsideAScopeLeavesTheThresholdAtNothing) {
  ZV_SKIP_WITHOUT_GLIBC_ALLOCATOR();
  Allocator::Tune();
  {
    Allocator::GivingBack givingBack;
    MadeAndFreedOnThread(kCount, kBytes, [] { Allocator::GiveBackThreadArena(); });
    // Still in the scope: free() alone gives the top back.
    const Held h = MadeAndFreedOnThread(kCount, kBytes, [] {});
    EXPECT_LT(h.freed, h.holding);
    EXPECT_GE(h.holding - h.freed, kBytes * kCount / 2);
  }
  // Out of it: as tuned.
  const Held h = MadeAndFreedOnThread(kCount, kBytes, [] {});
  EXPECT_LT(h.holding - h.freed, kMB);
}

// A block's pages given back before another thread frees it: the pages
// inside it leave memory at once, the page that holds the heap's links
// stays, and the free that follows (inside a GivingBack scope, as the
// views' release jobs do it) finds the heap as it left it.
TEST(Allocator, DroppedPagesLeaveMemoryBeforeAnotherThreadFreesTheBlock) {
  ZV_SKIP_WITHOUT_GLIBC_ALLOCATOR();
  Allocator::Tune();
  constexpr size_t kBlock = 8 * kMB;  // below kMappedFrom: a block of the heap
  char* block = static_cast<char*>(malloc(kBlock));
  ASSERT_NE(block, nullptr);
  std::memset(block, 0x5a, kBlock);
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  ASSERT_GE(zvtest::ResidentPages(block, kBlock), kBlock / page - 1);
  std::thread([&] {
    Allocator::DropPages(block, kBlock);
    EXPECT_LE(zvtest::ResidentPages(block, kBlock), 2u) << "only the pages at the ends stay";
    EXPECT_EQ(block[0], 0x5a) << "the heap's links' page was dropped";
    Allocator::GivingBack givingBack;
    free(block);
  }).join();
  // The heap is whole: its blocks are made and freed as before.
  std::vector<char*> more;
  for (int i = 0; i < 64; ++i) more.push_back(static_cast<char*>(malloc(64 << 10)));
  for (char* p : more) {
    ASSERT_NE(p, nullptr);
    std::memset(p, 1, 64 << 10);
    free(p);
  }
}

// A range advised in steps is advised whole, to its last page past the
// last whole step; a hole in it fails the step that meets it, as one call
// over the range would, with the steps before it done.
TEST(Allocator, AdviceInStepsCoversTheRangeAndStopsAtAHole) {
#ifndef MADV_POPULATE_WRITE
  GTEST_SKIP() << "no MADV_POPULATE_WRITE";
#else
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  const size_t bytes = 5 * Allocator::kAdviseStep + Allocator::kAdviseStep / 2 + page;
  void* map = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(map, MAP_FAILED);
  char* range = static_cast<char*>(map);
  const size_t pages = bytes / page;
  ASSERT_EQ(Allocator::AdviseInSteps(range, bytes, MADV_POPULATE_WRITE), 0);
  EXPECT_EQ(zvtest::ResidentPages(range, bytes), pages);
  ASSERT_EQ(Allocator::AdviseInSteps(range, bytes, MADV_DONTNEED), 0);
  EXPECT_EQ(zvtest::ResidentPages(range, bytes), 0u);

  // A hole in the third step.
  char* hole = range + 2 * Allocator::kAdviseStep + 4 * page;
  ASSERT_EQ(munmap(hole, page), 0);
  errno = 0;
  EXPECT_EQ(Allocator::AdviseInSteps(range, bytes, MADV_POPULATE_WRITE), -1);
  EXPECT_EQ(errno, ENOMEM);
  EXPECT_EQ(zvtest::ResidentPages(range, 2 * Allocator::kAdviseStep), 2 * Allocator::kAdviseStep / page);
  munmap(range, size_t(hole - range));
  munmap(hole + page, bytes - size_t(hole + page - range));
#endif
}

TEST(Allocator, AVectorFreedDroppedIsEmptyAndHoldsNoBlock) {
  std::vector<uint64_t> rows(1 << 20, 7);
  Allocator::FreeDropped(rows);
  EXPECT_TRUE(rows.empty());
  EXPECT_EQ(rows.capacity(), 0u);
  Allocator::DropPages(nullptr, 1 << 20);  // nothing to drop
}

}  // namespace
