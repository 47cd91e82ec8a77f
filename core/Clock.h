#pragma once
// The one source of "now" for everything that compares dates with the
// present (date criteria such as "is within the past", "today", the news
// check's schedule), and of the monotonic time that measures intervals.
// Tests replace the one with a fixed instant and move the other forward.
#include <chrono>

namespace Clock {

using TimePoint = std::chrono::system_clock::time_point;

/// The current instant (UTC), or the instant set for testing.
TimePoint Now();

/// Makes Now() return `t` until ClearNowForTesting(). Any thread may call Now().
void SetNowForTesting(TimePoint t);
void ClearNowForTesting();

using SteadyPoint = std::chrono::steady_clock::time_point;

/// The monotonic clock that measures intervals (such as "within a second
/// after Quit"), moved on by tests instead of waiting. Any thread.
SteadyPoint SteadyNow();
/// Moves SteadyNow() forward by `by` until ClearSteadyForTesting().
void AdvanceSteadyForTesting(std::chrono::steady_clock::duration by);
/// Stops SteadyNow() where it is: from then on only AdvanceSteadyForTesting
/// moves it, so a test decides what falls within an interval however slowly
/// it runs. Until ClearSteadyForTesting().
void FreezeSteadyForTesting();
void ClearSteadyForTesting();

}  // namespace Clock
