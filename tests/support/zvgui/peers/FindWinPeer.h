#pragma once
// The find window's test knobs: where the volumes begin in the where pop-up,
// the folder chooser's remembered place.
#include "core/TestPeer.h"
#include "windows/find/FindWin.h"

template <>
struct TestPeer<FindWin> {
  /// Index of the first volume row of the where pop-up.
  static int FirstVolIdx(const FindWin& w) { return w.mFirstVolIdx; }
  /// The folder chooser opens as if no folder had been chosen yet.
  static void ForgetFolderChooserPlace() { FindWin::sFolderChooserPlace.clear(); }
};
