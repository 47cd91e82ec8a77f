// The column header's own zones and thresholds: which column a point hits,
// which presses resize, when a dragged column has a target, and the cycle of
// sort directions a header click gives.
#include <gtest/gtest.h>

#include "windows/results/HeaderGestures.h"

namespace {

using namespace HeaderGestures;

// Pixels count from 1 and a column's right edge is the running sum of widths: column 0 has 1 to
// 100, column 2 has 101 to 220. The zero-width column 1 adds nothing to the sum, so no x may give
// it.
TEST(HeaderGestures, AColumnOwnsItsPixelsUpToItsRightEdge) {
  const std::vector<int> w{100, 0, 120};
  struct Case {
    int x, column;
  } cases[] = {{-5, -1}, {0, -1}, {1, 0}, {100, 0}, {101, 2}, {220, 2}, {221, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    EXPECT_EQ(HoverColumn(w, c.x), c.column);
  }
}

// The first call is the one that passes; each later call changes a single argument of it, so a
// failure points to one condition.
TEST(HeaderGestures, AHeaderPressIsAboveTheRowHeightAndNoContextualClick) {
  EXPECT_TRUE(IsHeaderPress(false, true, 10, 18, 0, 2));
  EXPECT_FALSE(IsHeaderPress(false, true, 18, 18, 0, 2)) << "inside a taller header but not above the row height";
  EXPECT_FALSE(IsHeaderPress(true, true, 10, 18, 0, 2));
  EXPECT_FALSE(IsHeaderPress(false, false, 10, 18, 0, 2));
  EXPECT_FALSE(IsHeaderPress(false, true, 10, 18, -1, 2));
}

TEST(HeaderGestures, FivePixelsAroundEachInnerBorderResize) {
  // The one inner border is at 100, so the zone is 98 to 102. The outer right edge at 220 has
  // none.
  const std::vector<int> w{100, 120};
  struct Case {
    int x;
    bool move;
    int resize;
  } cases[] = {{97, true, -1},  {98, false, 0},  {99, false, 0},  {100, false, 0}, {101, false, 0},
               {102, false, 0}, {103, true, -1}, {218, true, -1}, {220, true, -1}, {1, true, -1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    // 7 is no possible answer, so the checks also prove that CanMoveColumn writes resize when it
    // finds no zone.
    int resize = 7;
    // At 101 and 102 the point already hits column 1, yet the column to resize is 0, the one left
    // of the border.
    EXPECT_EQ(CanMoveColumn(w, HoverColumn(w, c.x), c.x, true, resize), c.move);
    EXPECT_EQ(resize, c.resize);
  }
  int resize = 7;
  EXPECT_TRUE(CanMoveColumn(w, HoverColumn(w, 100), 100, false, resize)) << "not resizable: no zones";
  EXPECT_EQ(resize, -1);
}

TEST(HeaderGestures, ADraggedColumnTargetsTheFarthestMiddleItsEdgePassed) {
  // Columns at 0 (160 wide), 160 (40), 200 (40), 240 (41); column 1 dragged.
  const std::vector<int> w{160, 40, 40, 41};
  EXPECT_EQ(DragTarget(w, 1, 160, 160, 40), -1) << "at its own place";
  EXPECT_EQ(DragTarget(w, 1, 160, 180, 40), -1) << "right edge at 220: not past the middle of 200..240";
  EXPECT_EQ(DragTarget(w, 1, 160, 181, 40), 2) << "right edge at 221";
  EXPECT_EQ(DragTarget(w, 1, 160, 220, 40), 2) << "right edge at 260: not past the middle of 240..281";
  // The middle of column 3 is 240 + 41 / 2 = 260 in whole numbers; the right edge, 221 + 40 = 261,
  // is past it.
  EXPECT_EQ(DragTarget(w, 1, 160, 221, 40), 3) << "41 wide: its half is 20";
  EXPECT_EQ(DragTarget(w, 1, 160, 80, 40), -1) << "left edge at 80: not past the middle of 0..160";
  EXPECT_EQ(DragTarget(w, 1, 160, 79, 40), 0);
  EXPECT_EQ(DragTarget({100, 0, 40}, 2, 100, 40, 40), 0) << "a hidden column is never a target";
}

TEST(HeaderGestures, AHeaderClickCyclesTheDirection) {
  struct Case {
    bool sorted;
    int d;
    bool triple;
    int next;
  } cases[] = {{true, 1, false, -1}, {true, -1, false, 1}, {true, 0, false, -1},  {true, -1, true, 0},
               {true, 0, true, 1},   {true, 1, true, -1},  {false, 0, false, -1}, {false, 1, false, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.sorted << " " << c.d << " " << c.triple);
    EXPECT_EQ(ClickedDirection(c.sorted, c.d, c.triple, -1), c.next);
  }
}

}  // namespace
