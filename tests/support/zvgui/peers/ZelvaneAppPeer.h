#pragma once
// The application object's test knobs: the state of a new-document request
// held over the start, and what the start read of the Option key.
#include "app/ZelvaneApp.h"
#include "core/TestPeer.h"

template <>
struct TestPeer<ZelvaneApp> {
  /// A new-document request waits for the start to end.
  static bool PendingNewDocEvent(const ZelvaneApp& a) { return a.mPendingNewDocEvent; }
  /// The timer that defers a new-document request is armed.
  static bool NewDocTimerArmed(const ZelvaneApp& a) { return a.mNewDocDeferTimer != nullptr; }
  /// The Option key was down at the start; the defaults are not loaded.
  static bool HadOptionKeyAtStart(const ZelvaneApp& a) { return a.mHadOptionKeyAtStart; }
  static bool DoNotLoadDefaults(const ZelvaneApp& a) { return a.mDoNotLoadDefaults; }
};
