/*
 * Turns the actual column widths and a mouse position into the header's decisions: which column is
 * hit, whether a press resizes or moves, where a dragged column lands and which direction a click
 * gives. The functions keep no state, so the caller carries the results from one step to the next.
 */
#include "windows/results/HeaderGestures.h"

#include <cstddef>

namespace HeaderGestures {

int HoverColumn(const std::vector<int>& widths, int x) {
  if (x <= 0) return -1;
  int sum = 0;
  for (int i = 0; i < int(widths.size()); ++i) {
    sum += widths[std::size_t(i)];
    // A zero-width column adds nothing to the sum, so it is never hit: widths 100, 0, 50 give
    // column 0 at x = 100 and column 2 at x = 101.
    if (sum >= x) return i;
  }
  return -1;
}

bool IsHeaderPress(bool contextualClick, bool hasHeading, int y, int rowHeight, int hoverColumn, int columnCount) {
  return !contextualClick && hasHeading && y < rowHeight && hoverColumn >= 0 && hoverColumn < columnCount;
}

bool CanMoveColumn(const std::vector<int>& widths, int hover, int x, bool columnsResizable, int& resizeColumn) {
  resizeColumn = -1;
  const int n = int(widths.size());
  if (hover < 0 || hover >= n) return false;
  if (!columnsResizable) return true;
  int left = 0;
  for (int i = 0; i < hover; ++i) left += widths[std::size_t(i)];
  int end = 0;
  for (int w : widths) end += w;
  const int w = widths[std::size_t(hover)];
  if (hover > 0 && x - left < 3) resizeColumn = hover - 1;
  // Tested second, so in a narrow column where both zones overlap the hovered column wins over its
  // left neighbour.
  if (left + w < end && left + w - x < 3) resizeColumn = hover;
  return resizeColumn < 0;
}

int DragTarget(const std::vector<int>& widths, int draggedColumn, int draggedLeftStart, int dragLeft, int dragWidth) {
  const int n = int(widths.size());
  int target = -1;
  if (draggedLeftStart < dragLeft) {
    int c = draggedLeftStart + dragWidth;
    for (int i = draggedColumn + 1; i < n; ++i) {
      const int e = widths[std::size_t(i)];
      // Later matches overwrite earlier ones, so the farthest column wins.
      if (c + e / 2 < dragLeft + dragWidth && e > 0) target = i;
      c += e;
    }
  } else {
    int c = draggedLeftStart;
    for (int i = draggedColumn - 1; i >= 0; --i) {
      const int e = widths[std::size_t(i)];
      c -= e;
      if (dragLeft < c + e / 2 && e > 0) target = i;
    }
  }
  return target;
}

int ClickedDirection(bool isSortedColumn, int d, bool tripleStateSorting, int defaultDirection) {
  if (isSortedColumn) {
    if (!tripleStateSorting) return d < 0 ? 1 : -1;
    return d + 1 > 1 ? -1 : d + 1;
  }
  return d == 0 ? defaultDirection : d;
}

}  // namespace HeaderGestures
