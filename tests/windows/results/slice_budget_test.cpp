// The budget of one slice of resumable work: its minimum of steps, its
// deadline and its outer limit.
#include <gtest/gtest.h>

#include <QDeadlineTimer>

#include "windows/results/SliceBudget.h"

// A slice runs its minimum of steps (a small folder opens at once) unless its
// outer limit is up: then it ends at the next check, every 64 steps.
TEST(SliceBudgetTest, AnOuterLimitEndsASliceBeforeItsMinimumSteps) {
  SliceBudget limited{QDeadlineTimer(QDeadlineTimer::Forever), 1000000, 0};
  limited.limit = QDeadlineTimer(0);
  while (!limited.Over()) {}
  EXPECT_EQ(limited.steps, 64);
  EXPECT_TRUE(limited.Spent());

  SliceBudget plain{QDeadlineTimer(0), 1000, 0};
  while (!plain.Over()) {}
  EXPECT_EQ(plain.steps, 1024) << "the minimum first, then the deadline at the next check";
}
