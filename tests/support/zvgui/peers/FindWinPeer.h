#pragma once
// The find window's test knob: where the volumes begin in the where pop-up.
#include "core/TestPeer.h"
#include "windows/find/FindWin.h"

template <>
struct TestPeer<FindWin> {
  /// Index of the first volume row of the where pop-up.
  static int FirstVolIdx(const FindWin& w) { return w.mFirstVolIdx; }
};
