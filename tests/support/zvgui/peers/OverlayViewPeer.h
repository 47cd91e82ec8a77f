#pragma once
// The progress overlay's test knobs: its repaint timer and the fraction it
// shows.
#include "core/TestPeer.h"
#include "ui/OverlayView.h"

template <>
struct TestPeer<OverlayView> {
  /// The repaint timer runs.
  static bool TimerRunning(const OverlayView& o) { return o.TimerRunning(); }
  /// The fraction the overlay shows now (-1: no bar): the one read at the
  /// last tick.
  static double ShownFraction(const OverlayView& o) { return o.mProgressRatio; }
};
