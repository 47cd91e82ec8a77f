#pragma once
// The deferred cell refresh's test knobs: its batch delay, the requests
// waiting for the next drain, and a reference's handle of its view.
#include <memory>

#include "core/TestPeer.h"
#include "windows/results/ViewCellRef.h"

template <>
struct TestPeer<ViewCellRef> {
  /// The batch delay (default 500 ms; a negative value restores it).
  static void SetBatchDelay(int ms) { ViewCellRef::SetBatchDelay(ms); }
  /// How many requests wait for the next drain.
  static int PendingCount() { return ViewCellRef::PendingCount(); }
  /// The view's weak handle (null: unbound).
  static const std::shared_ptr<ViewHandle>& ListHandle(const ViewCellRef& c) { return c.mList; }
};
