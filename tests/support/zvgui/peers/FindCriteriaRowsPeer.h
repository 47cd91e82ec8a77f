#pragma once
// The criteria rows' test knob: the add-row menu on show.
#include <QMenu>

#include "core/TestPeer.h"
#include "windows/find/FindCriteriaRows.h"

template <>
struct TestPeer<FindCriteriaRows> {
  /// The add-row menu on show (null: none).
  static QMenu* AddMenu(const FindCriteriaRows& r) { return r.mAddMenu; }
};
