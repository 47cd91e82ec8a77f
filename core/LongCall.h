#pragma once
// LongCall: a long call the event loop's thread made just now, for the work
// it runs in slices across turns.
//
// A slice timer that comes due while a long call runs (a rebuild's result
// handed over, say) fires right after it in the same pass of the loop: the
// two add up to one long turn, input and paint waiting behind both. Told of
// the call, the slice waits for the next pass instead, once.
//
// Event loop's thread only.
#include <chrono>

#include "core/Clock.h"

namespace LongCall {
/// A call at least this long is noted.
constexpr std::chrono::milliseconds kLong{6};
/// A slice that starts within this time after a long call ended would share
/// its turn.
constexpr std::chrono::milliseconds kJustNow{2};
/// A call that started at `start` (Clock::SteadyNow) ends now: noted when it
/// was long.
void Ended(Clock::SteadyPoint start);
/// True once after a long call ended just now (and false again until the
/// next): the slice about to run yields to the next pass.
bool TakeJustEnded();
}  // namespace LongCall
