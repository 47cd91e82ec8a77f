#pragma once
// SharedProgress: the progress of a results window's rebuild, recorded as
// the ProgressIndicator (ProgressIndicator.h) says a view records it: an
// atomic fraction that the rebuild worker writes and the window's timer
// reads. Both sides hold it by shared_ptr, so
// neither has to outlive the other (a window closing during a rebuild leaves
// the worker writing into an object nobody reads any more).
#include <atomic>

#include "results/ProgressIndicator.h"

class SharedProgress : public ProgressIndicator {
 public:
  /// Stores the fraction, limited to 0..1 (a NaN counts as 0).
  void UpdateProgress(double fraction) override {
    if (!(fraction >= 0)) fraction = 0;
    if (fraction > 1) fraction = 1;
    mFraction.store(fraction, std::memory_order_relaxed);
  }
  /// The last fraction reported; -1 before the first report (no bar).
  double Fraction() const { return mFraction.load(std::memory_order_relaxed); }
  /// Back to "nothing reported".
  void Reset() { mFraction.store(-1, std::memory_order_relaxed); }

 private:
  std::atomic<double> mFraction{-1};
};
