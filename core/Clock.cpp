#include "core/Clock.h"

#include <atomic>
#include <cstdint>

namespace Clock {
namespace {
// Ticks of system_clock since the epoch; kUnset means "use the real clock".
constexpr std::int64_t kUnset = INT64_MIN;
std::atomic<std::int64_t> gFixed{kUnset};
// Ticks of steady_clock added to the real monotonic time, or (frozen) to
// the time the clock was stopped at.
std::atomic<std::int64_t> gSteadyOffset{0};
std::atomic<std::int64_t> gSteadyFrozen{kUnset};
}  // namespace

TimePoint Now() {
  std::int64_t f = gFixed.load(std::memory_order_relaxed);
  if (f == kUnset) return std::chrono::system_clock::now();
  return TimePoint(TimePoint::duration(f));
}

void SetNowForTesting(TimePoint t) { gFixed.store(t.time_since_epoch().count(), std::memory_order_relaxed); }
void ClearNowForTesting() { gFixed.store(kUnset, std::memory_order_relaxed); }

SteadyPoint SteadyNow() {
  const std::int64_t frozen = gSteadyFrozen.load(std::memory_order_relaxed);
  const SteadyPoint base =
      frozen == kUnset ? std::chrono::steady_clock::now() : SteadyPoint(std::chrono::steady_clock::duration(frozen));
  return base + std::chrono::steady_clock::duration(gSteadyOffset.load(std::memory_order_relaxed));
}

void AdvanceSteadyForTesting(std::chrono::steady_clock::duration by) {
  gSteadyOffset.fetch_add(by.count(), std::memory_order_relaxed);
}
void FreezeSteadyForTesting() {
  gSteadyFrozen.store(std::chrono::steady_clock::now().time_since_epoch().count(), std::memory_order_relaxed);
}
void ClearSteadyForTesting() {
  gSteadyFrozen.store(kUnset, std::memory_order_relaxed);
  gSteadyOffset.store(0, std::memory_order_relaxed);
}

}  // namespace Clock
