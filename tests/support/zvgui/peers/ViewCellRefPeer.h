#pragma once
// The deferred cell refresh's test knobs: its batch delay and the requests
// waiting for the next drain.
#include "core/TestPeer.h"
#include "windows/results/ViewCellRef.h"

template <>
struct TestPeer<ViewCellRef> {
  /// The batch delay (default 500 ms; a negative value restores it).
  static void SetBatchDelay(int ms) { ViewCellRef::SetBatchDelay(ms); }
  /// How many requests wait for the next drain.
  static int PendingCount() { return ViewCellRef::PendingCount(); }
};
