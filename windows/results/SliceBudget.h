#pragma once
// SliceBudget: how much of a piece of resumable work one slice does.
#include <QDeadlineTimer>
#include <climits>

/// The work of one slice: a deadline, checked every 64 steps once
/// `minSteps` steps are done (the first slice of an opening does a folder
/// of a few thousand rows whatever the clock says).
struct SliceBudget {
  QDeadlineTimer deadline;
  long minSteps = 0;
  long steps = 0;
  long maxSteps = LONG_MAX;  // tests: a slice of a fixed size
  /// Ends the slice even before `minSteps` (a first slice's outer bound: its
  /// steps can be slow while other threads free or take much memory).
  QDeadlineTimer limit{QDeadlineTimer::Forever};
  /// Counts one step; true when the slice is to end.
  bool Over() {
    ++steps;
    return ((steps & 63) == 0 && (limit.hasExpired() || (steps > minSteps && deadline.hasExpired()))) ||
           steps >= maxSteps;
  }
  /// The slice's time is up (checked between two pieces of work).
  bool Spent() const { return (steps >= minSteps && deadline.hasExpired()) || steps >= maxSteps || limit.hasExpired(); }
};
