#pragma once
// The scope bar's test knob: the pop-up menu of a collapsed group.
#include <QMenu>

#include "core/TestPeer.h"
#include "ui/QvScopeBar.h"

template <>
struct TestPeer<QvScopeBar> {
  /// The pop-up menu of a collapsed group while it is open (null: none).
  static QMenu* OpenPopup(const QvScopeBar& b) { return b.mPopup; }
};
