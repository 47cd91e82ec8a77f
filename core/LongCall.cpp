#include "core/LongCall.h"

namespace LongCall {
namespace {
// When the last long call ended; none noted when unset.
Clock::SteadyPoint gEnded{};
bool gNoted = false;
}  // namespace

void Ended(Clock::SteadyPoint start) {
  const Clock::SteadyPoint now = Clock::SteadyNow();
  if (now - start < kLong) return;
  gEnded = now;
  gNoted = true;
}

bool TakeJustEnded() {
  if (!gNoted) return false;
  gNoted = false;
  return Clock::SteadyNow() - gEnded < kJustNow;
}
}  // namespace LongCall
