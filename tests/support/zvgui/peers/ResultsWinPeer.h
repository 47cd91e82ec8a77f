#pragma once
// The results window's test knobs: how a selection carried between views
// walks its rows (in slices, held between them) and the carry under way.
#include <cstddef>
#include <functional>

#include "core/TestPeer.h"
#include "windows/results/ResultsWin.h"

template <>
struct TestPeer<ResultsWin> {
  /// Carries of at most this many items find their items' rows on the event
  /// loop; larger ones on a pool thread (0: every carry off the loop).
  static size_t& CarryInlineLimit(ResultsWin& w) { return w.mCarryInlineLimit; }
  /// Rows per slice of a carry (0: the clock decides).
  static int& CarrySliceRows(ResultsWin& w) { return w.mCarrySliceRows; }
  /// Asked after each slice of a carry: true holds the next one until
  /// `ResumeCarry`.
  static std::function<bool()>& HoldCarry(ResultsWin& w) { return w.mHoldCarry; }
  static void ResumeCarry(ResultsWin& w) {
    if (w.mCarry) w.mCarry->Resume();
  }
  /// The carry under way (null when none).
  static const SelectionCarry* Carry(const ResultsWin& w) { return w.mCarry.get(); }
};
