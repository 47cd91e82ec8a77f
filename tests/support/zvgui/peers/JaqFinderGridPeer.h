#pragma once
// The icon grid's test knobs: the clock its click detection reads, the
// single-select timer, the scrolling of a drag past the grid's edge.
#include <cstdint>

#include "core/TestPeer.h"
#include "ui/JaqFinderGrid.h"

template <>
struct TestPeer<JaqFinderGrid> {
  /// The time source of click detection, in milliseconds (null: the steady
  /// clock).
  static void SetClock(int64_t (*clock)()) { JaqFinderGrid::SetClock(clock); }
  /// The single-select timer is armed.
  static bool SingleSelectPending(const JaqFinderGrid& g) { return g.mSelectOneTimer.isActive(); }
  /// A drag past the grid's edge scrolls it, by this many pixels a tick.
  static bool DragScrolling(const JaqFinderGrid& g) { return g.mDragScrollTimer.isActive(); }
  static int DragScrollChange(const JaqFinderGrid& g) { return g.mDragScrollChange; }
};
