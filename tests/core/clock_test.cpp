#include <gtest/gtest.h>

#include "core/Clock.h"
#include "core/LongCall.h"

TEST(Clock, FixedInstantForTestsThenRealTimeAgain) {
  using namespace std::chrono;
  const auto fixed = system_clock::time_point(seconds(1700000000));
  Clock::SetNowForTesting(fixed);
  EXPECT_EQ(Clock::Now(), fixed);
  Clock::ClearNowForTesting();
  EXPECT_GT(Clock::Now(), fixed);
}

// A long call on the event loop is noted once for the slice that comes right
// after it; a short one, or one that ended a while ago, holds nothing.
TEST(Clock, ALongCallJustEndedIsTakenOnceBySliceWork) {
  using namespace std::chrono;
  struct Case {
    milliseconds took;      // the call's length
    milliseconds sinceEnd;  // from its end to the slice's start
    bool held;              // the slice yields
  };
  const Case cases[] = {
      {milliseconds(16), milliseconds(0), true},   {milliseconds(6), milliseconds(1), true},
      {milliseconds(5), milliseconds(0), false},   {milliseconds(16), milliseconds(2), false},
      {milliseconds(40), milliseconds(30), false},
  };
  Clock::FreezeSteadyForTesting();
  for (const Case& c : cases) {
    const Clock::SteadyPoint start = Clock::SteadyNow();
    Clock::AdvanceSteadyForTesting(c.took);
    LongCall::Ended(start);
    Clock::AdvanceSteadyForTesting(c.sinceEnd);
    EXPECT_EQ(LongCall::TakeJustEnded(), c.held) << c.took.count() << " ms, " << c.sinceEnd.count() << " ms after";
    EXPECT_FALSE(LongCall::TakeJustEnded());  // once only
  }
  Clock::ClearSteadyForTesting();
}
