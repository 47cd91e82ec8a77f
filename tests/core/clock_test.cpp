#include <gtest/gtest.h>

#include "core/Clock.h"

TEST(Clock, FixedInstantForTestsThenRealTimeAgain) {
  using namespace std::chrono;
  const auto fixed = system_clock::time_point(seconds(1700000000));
  Clock::SetNowForTesting(fixed);
  EXPECT_EQ(Clock::Now(), fixed);
  Clock::ClearNowForTesting();
  EXPECT_GT(Clock::Now(), fixed);
}
