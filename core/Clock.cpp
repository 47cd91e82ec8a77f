#include "core/Clock.h"

#include <atomic>
#include <cstdint>

namespace Clock {
namespace {
// Ticks of system_clock since the epoch; kUnset means "use the real clock".
constexpr std::int64_t kUnset = INT64_MIN;
std::atomic<std::int64_t> gFixed{kUnset};
}  // namespace

TimePoint Now() {
  std::int64_t f = gFixed.load(std::memory_order_relaxed);
  if (f == kUnset) return std::chrono::system_clock::now();
  return TimePoint(TimePoint::duration(f));
}

void SetNowForTesting(TimePoint t) { gFixed.store(t.time_since_epoch().count(), std::memory_order_relaxed); }
void ClearNowForTesting() { gFixed.store(kUnset, std::memory_order_relaxed); }

}  // namespace Clock
