#pragma once
// The tree rows' test knobs: slices of a fixed size, a hold between them.
#include <functional>

#include "core/TestPeer.h"
#include "windows/results/TreeRows.h"

template <>
struct TestPeer<TreeRows> {
  /// Each slice of the openings stops after this many steps (0: the clock
  /// decides).
  static long& SliceStepCap(TreeRows& t) { return t.mSliceStepCap; }
  /// Asked after each slice: true holds the next ones until `ResumeOpenings`.
  static std::function<bool()>& HoldOpenings(TreeRows& t) { return t.mHoldOpenings; }
  static void ResumeOpenings(TreeRows& t) { t.resumeOpenings(); }
  /// The bound of the current batch's first slice (set it expired: a batch
  /// that took its whole turn).
  static QDeadlineTimer& BatchLimit(TreeRows& t) { return t.mBatchLimit; }
};
