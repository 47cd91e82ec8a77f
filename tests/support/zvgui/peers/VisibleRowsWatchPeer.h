#pragma once
// The visible-rows watch's test knobs: its reports so far and the check
// waiting for the next turn.
#include <QTimer>

#include "core/TestPeer.h"
#include "windows/results/VisibleRowsWatch.h"

template <>
struct TestPeer<VisibleRowsWatch> {
  /// How many changes were reported.
  static int ReportCount(const VisibleRowsWatch& w) { return w.mReports; }
  /// A check waits for the next turn of the event loop.
  static bool CheckPending(const VisibleRowsWatch& w) { return w.mTimer && w.mTimer->isActive(); }
};
