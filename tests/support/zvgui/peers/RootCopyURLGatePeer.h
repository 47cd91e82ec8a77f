#pragma once
// The root copy's address gate's test knob: how many addresses it refused.
#include "app/RootCopyURLGate.h"
#include "core/TestPeer.h"

template <>
struct TestPeer<RootCopyURLGate> {
  /// How many addresses were refused so far.
  static int RefusedCount() { return RootCopyURLGate::RefusedCount(); }
};
