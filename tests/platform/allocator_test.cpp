// The allocator's settings keep up to 32 MB free at the top of every arena;
// a thread that has let go of what it made gives its own arena's top back.
#include <gtest/gtest.h>
#include <malloc.h>

#include <thread>
#include <vector>

#include "platform/Allocator.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZV_OWN_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZV_OWN_ALLOCATOR 1
#endif
#endif

namespace {

#ifdef ZV_OWN_ALLOCATOR
#define SKIP_WITHOUT_GLIBC_ARENAS() GTEST_SKIP() << "the sanitizer's allocator replaces glibc's here"
#else
#define SKIP_WITHOUT_GLIBC_ARENAS() (void)0
#endif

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
  SKIP_WITHOUT_GLIBC_ARENAS();
  Allocator::Tune();
  const Held h = MadeAndFreedOnThread(kCount, kBytes, [] { Allocator::GiveBackThreadArena(); });
  EXPECT_LT(h.holding - h.freed, kMB) << "free() alone gave the top back";
  EXPECT_GE(h.freed - h.after, kBytes * kCount / 2);
}

TEST(Allocator, AfterAThreadGaveBackItsTopTheThresholdIsAsTuned) {
  SKIP_WITHOUT_GLIBC_ARENAS();
  Allocator::Tune();
  MadeAndFreedOnThread(kCount, kBytes, [] { Allocator::GiveBackThreadArena(); });
  // A top freed afterwards stays, as the tuned threshold keeps it.
  const Held h = MadeAndFreedOnThread(kCount, kBytes, [] {});
  EXPECT_LT(h.holding - h.freed, kMB);
}

}  // namespace
