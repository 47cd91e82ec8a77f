#pragma once
// Opening a results tree's folder rows from a test, as a user clicking each
// triangle would, without assuming the rows are in when ExpandRow returns:
// an opening whose first slice runs out of time (a loaded machine, a
// sanitizer build) makes the rest of its rows on later turns of the event
// loop, and so does the refill that filled the tree.
#include <functional>

#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "windows/results/FileListBox.h"
#include "windows/results/FileListModel.h"
#include "zvgui/Wait.h"

namespace zvgui {

/// Lets the list's openings and fill put every row in; false (and a test
/// failure) when they are still coming after kZvTryMs.
inline bool WaitForTreeRows(const FileListBox& list) {
  const bool settled = QTest::qWaitFor([&] { return !list.RowsComing(); }, kZvTryMs);
  if (!settled) ADD_FAILURE() << "the tree's rows were still coming after " << kZvTryMs << " ms";
  return settled;
}

/// Opens closed folder rows from the top, one at a time, letting each
/// opening's rows in before the rows are read again, until `found(row)`
/// holds for a row: that row, or -1 once no closed folder row is left.
/// `found` that never holds opens every folder row.
inline int OpenTreeUntil(FileListBox& list, const std::function<bool(int row)>& found) {
  for (;;) {
    if (!WaitForTreeRows(list)) return -1;
    const FileListModel& m = *list.Model();
    int closed = -1;
    for (int r = 0; r < m.Count(); ++r) {
      if (found(r)) return r;
      if (closed < 0 && m.Info(r).folderRow && !m.Info(r).expanded) closed = r;
    }
    if (closed < 0) return -1;
    list.ExpandRow(closed);
  }
}

}  // namespace zvgui
