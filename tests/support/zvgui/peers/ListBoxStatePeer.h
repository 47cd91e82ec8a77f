#pragma once
// The kept state's test knobs: the bound above which a selection comes back
// in slices, the pace of that walk (slices of a fixed size, a hold between
// them), and how long the last restore took.
#include <cstddef>
#include <functional>

#include "core/TestPeer.h"
#include "windows/results/ListBoxState.h"
#include "zvgui/peers/SelectionCarryPeer.h"

template <>
struct TestPeer<ListBoxState> {
  /// A selection of more items than this is walked for in slices (default
  /// ListBoxState::kSlicedRestore).
  static size_t& SlicedRestoreAbove(ListBoxState& s) { return s.mSlicedRestoreAbove; }
  /// Rows per slice of that walk (0: the clock decides).
  static int& RestoreSliceRows(ListBoxState& s) { return s.mRestorePace.sliceRows; }
  /// Asked after each slice: true holds the next one until `ResumeRestore`.
  static std::function<bool()>& HoldRestore(ListBoxState& s) { return s.mRestorePace.hold; }
  static bool RestoreHeld(const ListBoxState& s) { return s.mRestore && TestPeer<SelectionCarry>::Held(*s.mRestore); }
  static void ResumeRestore(ListBoxState& s) {
    if (s.mRestore) TestPeer<SelectionCarry>::Resume(*s.mRestore);
  }
  /// How long the last restore took to find and select its rows, in
  /// milliseconds.
  static double LastApplyMs(const ListBoxState& s) { return s.mLastApplyMs; }
};
