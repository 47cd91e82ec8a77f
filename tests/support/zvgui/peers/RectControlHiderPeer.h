#pragma once
// The control hider's test knob: how many hiders of a control live.
#include <QWidget>

#include "core/TestPeer.h"
#include "ui/RectControlHider.h"

template <>
struct TestPeer<RectControlHider> {
  /// How many hiders of the control live (0 when none).
  static int CountFor(const QWidget* control) { return RectControlHider::CountFor(control); }
};
