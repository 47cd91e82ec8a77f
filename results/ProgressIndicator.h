#pragma once
// The interface through which long work of the results model (tree build,
// filter, sort) reports how far it has come, and the shared progress object
// the results window hands to its rebuilds.
//
// `UpdateProgress` is called on the thread that does the work, repeatedly,
// with rising fractions from 0 (nothing done) to 1 (all done). A view that
// implements it only records the value and draws it on the event loop later;
// it must not touch widgets from this call and must not throw.
//
// `SharedProgress` is that record: an atomic fraction that the rebuild worker
// writes and the window's timer reads. Both sides hold it by shared_ptr, so
// neither has to outlive the other (a window closing during a rebuild leaves
// the worker writing into an object nobody reads any more).
#include <atomic>

class ProgressIndicator {
 public:
  virtual ~ProgressIndicator() = default;
  virtual void UpdateProgress(double fraction) = 0;
};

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
