#pragma once
// The results list's test knobs: its header's mouse handling at header
// coordinates, the width expressions of its columns, the preference saves
// the column resizing asked for, and the narrowing of a multiple selection
// by a click.
#include <QString>
#include <Qt>

#include "core/TestPeer.h"
#include "windows/results/FileListBox.h"

template <>
struct TestPeer<FileListBox> {
  /// The header's mouse handling at header x, y.
  static void HeaderMouseDown(FileListBox& l, int x, int y, Qt::MouseButton button, Qt::KeyboardModifiers mods) {
    l.mHeader->MouseDown(x, y, button, mods);
  }
  static void HeaderMouseDrag(FileListBox& l, int x, int y, int globalX) { l.mHeader->MouseDrag(x, y, globalX); }
  static void HeaderMouseUp(FileListBox& l, int x, int y) { l.mHeader->MouseUp(x, y); }
  /// Where a dragged column will land (-1: nowhere yet).
  static int DragToColumn(const FileListBox& l) { return l.mHeader->DragToColumn(); }
  /// The width expression of column `column` ("140", "1*").
  static QString WidthExpression(const FileListBox& l, int column) { return l.WidthExpression(column); }
  /// Preference saves that the column resizing asked for.
  static int PrefsSaveCount(const FileListBox& l) { return l.mPrefsSaves; }
  /// The single-row timer runs (a click on a multiple selection waits).
  static bool NarrowingPending(const FileListBox& l) { return l.mDoubleClickTimer.isActive(); }
  /// The narrowing delay (default 500 ms).
  static void SetNarrowingDelay(FileListBox& l, int ms) { l.mDoubleClickTimer.setInterval(ms); }
};
