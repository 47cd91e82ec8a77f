#pragma once
// HeaderGestures: the hit tests and rules of the results list's column
// header, apart from the widget that runs them.
//
// The list's header takes the mouse from the platform header: a press on a
// border resizes (the resize ladder of ColumnWidthModel), a press and release
// without horizontal movement sorts with this program's direction cycle, and
// a press followed by horizontal movement moves the column. The zones and
// thresholds are this program's own, not Qt's movable-section rules:
//
//   * a column owns the pixels from its left edge (exclusive) to its right
//     edge (inclusive); x <= 0 and x past the last column hit nothing;
//   * the resize zones are the 5 pixels around each border between two
//     columns (x = L + 1 and L + 2 of the column right of the border, and
//     x = L + w - 2 to L + w of the one left of it); the list's outer edges
//     are no borders;
//   * one pixel of horizontal movement starts a column move; vertical
//     movement alone never does;
//   * a dragged column's target is the farthest column whose middle the
//     dragged picture's leading edge has passed (half widths rounded down);
//     hidden columns are never targets.
//
// Pure functions over the columns' actual widths (pixels, display order).
// Any thread.
#include <vector>

namespace HeaderGestures {

/// The column under x (list coordinates), -1 for none.
int HoverColumn(const std::vector<int>& widths, int x);

/// A press is a header press: no contextual click, a heading shown, y above
/// the row height (not the header height), and a column under the mouse.
bool IsHeaderPress(bool contextualClick, bool hasHeading, int y, int rowHeight, int hoverColumn, int columnCount);

/// The hit test of a header press at x over column `hover`: true when the
/// press may start a column move; `resizeColumn` becomes the column a border
/// drag would resize (-1 when the press is in no resize zone).
bool CanMoveColumn(const std::vector<int>& widths, int hover, int x, bool columnsResizable, int& resizeColumn);

/// The column a dragged header would be moved to, -1 for none. `dragLeft`
/// is the picture's present left edge, `draggedLeftStart` the dragged
/// column's left edge when the drag began, `dragWidth` its width (all in
/// list coordinates).
int DragTarget(const std::vector<int>& widths, int draggedColumn, int draggedLeftStart, int dragLeft, int dragWidth);

/// The direction a header click gives a column whose direction is `d`:
/// on the sorted column 1 -> -1, -1 -> 1, 0 -> -1 (with triple-state sorting
/// -1 -> 0 -> 1 -> -1); on another column a direction of 0 becomes
/// `defaultDirection`, any other stays.
int ClickedDirection(bool isSortedColumn, int d, bool tripleStateSorting, int defaultDirection);

}  // namespace HeaderGestures
