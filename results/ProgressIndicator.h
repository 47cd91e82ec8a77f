#pragma once
// The interface through which long work of the results model (tree build,
// filter, sort) reports how far it has come (the shared progress object the
// results window hands to its rebuilds: SharedProgress.h).
//
// `UpdateProgress` is called on the thread that does the work, repeatedly,
// with rising fractions from 0 (nothing done) to 1 (all done). A view that
// implements it only records the value and draws it on the event loop later;
// it must not touch widgets from this call and must not throw.

class ProgressIndicator {
 public:
  virtual ~ProgressIndicator() = default;
  virtual void UpdateProgress(double fraction) = 0;
};
