#pragma once
// The selection carry's test knobs: whether it walks the target's rows,
// where it is, whether its pace holds it after a slice, and the next slice
// after a hold.
#include "core/TestPeer.h"
#include "windows/results/SelectionCarry.h"

template <>
struct TestPeer<SelectionCarry> {
  /// The target's rows are being walked (the items are read).
  static bool Walking(const SelectionCarry& c) { return c.mWalking; }
  /// The row the carry reads or walks next (of the list read, then of the
  /// list walked).
  static int Next(const SelectionCarry& c) { return c.mNext; }
  /// The pace's hold holds the next slice.
  static bool Held(const SelectionCarry& c) { return c.mHeld; }
  /// Runs the next slice after a hold.
  static void Resume(SelectionCarry& c) { c.resume(); }
};
