// The background weight of a thread: set on the calling thread alone, kept
// by the threads it starts, never raised back.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "platform/ThreadPriority.h"

namespace {

struct Seen {
  int before = 0, after = 0, again = 0, child = 0;
};

// Lowers a thread of its own (the test's thread keeps its weight), which
// then starts one more.
Seen lowerOnAThreadOfItsOwn() {
  Seen seen;
  std::thread t([&seen] {
    seen.before = ThreadPriority::Nice();
    ThreadPriority::Background();
    seen.after = ThreadPriority::Nice();
    ThreadPriority::Background();
    seen.again = ThreadPriority::Nice();
    std::thread child([&seen] { seen.child = ThreadPriority::Nice(); });
    child.join();
  });
  t.join();
  return seen;
}

TEST(ThreadPriorityTest, BackgroundLowersTheCallingThreadAndTheThreadsItStarts) {
  const int mine = ThreadPriority::Nice();
  const Seen seen = lowerOnAThreadOfItsOwn();
  EXPECT_EQ(seen.before, mine);
  EXPECT_EQ(seen.after, std::max(mine, ThreadPriority::kBackgroundNice));
  EXPECT_EQ(seen.again, seen.after);
  EXPECT_EQ(seen.child, seen.after);
  EXPECT_EQ(ThreadPriority::Nice(), mine);
}

}  // namespace
