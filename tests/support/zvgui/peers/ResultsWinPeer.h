#pragma once
// The results window's test knobs: how a selection carried between views
// walks its rows (in slices, held between them), the carry under way, the
// passes whose results were shown and the change check under way.
#include <cstddef>
#include <functional>

#include "core/TestPeer.h"
#include "windows/results/ResultsWin.h"
#include "zvgui/peers/SelectionCarryPeer.h"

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
    if (w.mCarry) TestPeer<SelectionCarry>::Resume(*w.mCarry);
  }
  /// The carry under way (null when none).
  static const SelectionCarry* Carry(const ResultsWin& w) { return w.mCarry.get(); }
  /// A carried selection is still on its way to the view shown.
  static bool CarryUnderWay(const ResultsWin& w) { return w.mCarry && !w.mCarry->Ended(); }
  /// Passes whose results were shown (one per burst of requests).
  static int FillCount(const ResultsWin& w) { return w.mFillCount; }
  /// A check of items on disk is under way (updateIfItemsChanged).
  static bool CheckingChanges(const ResultsWin& w) { return w.mCheckingChanges; }
  /// Checks of items on disk that answered (updateIfItemsChanged, unforced).
  static int ChangeChecksDone(const ResultsWin& w) { return w.mChangeChecksDone; }
};
