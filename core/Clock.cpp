#include "core/Clock.h"

#include <atomic>
#include <cstdint>

namespace Clock {
namespace {
// Ticks of system_clock since the epoch; kUnset means "use the real clock".
constexpr std::int64_t kUnset = INT64_MIN;
std::atomic<std::int64_t> gFixed{kUnset};
// Ticks of steady_clock added to the real monotonic time.
std::atomic<std::int64_t> gSteadyOffset{0};
}  // namespace

TimePoint Now() {
  std::int64_t f = gFixed.load(std::memory_order_relaxed);
  if (f == kUnset) return std::chrono::system_clock::now();
  return TimePoint(TimePoint::duration(f));
}

void SetNowForTesting(TimePoint t) { gFixed.store(t.time_since_epoch().count(), std::memory_order_relaxed); }
void ClearNowForTesting() { gFixed.store(kUnset, std::memory_order_relaxed); }

SteadyPoint SteadyNow() {
  return std::chrono::steady_clock::now() +
         std::chrono::steady_clock::duration(gSteadyOffset.load(std::memory_order_relaxed));
}

void AdvanceSteadyForTesting(std::chrono::steady_clock::duration by) {
  gSteadyOffset.fetch_add(by.count(), std::memory_order_relaxed);
}
void ClearSteadyForTesting() { gSteadyOffset.store(0, std::memory_order_relaxed); }

}  // namespace Clock
