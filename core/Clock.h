#pragma once
// The one source of "now" for everything that compares dates with the
// present (date criteria such as "is within the past", "today", the news
// check's schedule). Tests replace it with a fixed instant.
#include <chrono>

namespace Clock {

using TimePoint = std::chrono::system_clock::time_point;

/// The current instant (UTC), or the instant set for testing.
TimePoint Now();

/// Makes Now() return `t` until ClearNowForTesting(). Any thread may call Now().
void SetNowForTesting(TimePoint t);
void ClearNowForTesting();

}  // namespace Clock
