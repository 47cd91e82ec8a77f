// The icon grid control: the slider's exponential size scale both ways, the
// geometry and hit tests, painting only what is on show (and on a scroll only
// the rows it brings into view, the rest moved), the scrolling keys
// and the wheel, and the selection by clicks, Shift, Ctrl, the delayed
// single selection, double clicks, rubber bands and cell drags; the Edit
// menu's Select All and Clear reached through the menu bar.
#include <QApplication>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSlider>
#include <QWheelEvent>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <QScreen>
#include <algorithm>
#include <set>
#include <vector>

#include "ui/JaqFinderGrid.h"
#include "ui/MenuBar.h"
#include "ui/MenuBinding.h"
#include "zvgui/Wait.h"
#include "zvgui/peers/JaqFinderGridPeer.h"

namespace {

int64_t gNow = 1000000;
int64_t testClock() { return gNow; }

class TestGrid : public JaqFinderGrid {
 public:
  TestGrid() {
    setFrameShape(QFrame::NoFrame);
    SetMaxCellSize(500);
    SetMinCellSize(50);
  }
  // Resizes so the viewport is w x h and shows the grid.
  void ShowWithViewport(int w, int h) {
    if (!isVisible()) {
      resize(w + 40, h);
      show();
      EXPECT_TRUE(QTest::qWaitForWindowExposed(this));
    }
    resize(w + (width() - viewport()->width()), h + (height() - viewport()->height()));
    QCoreApplication::processEvents();
    ASSERT_EQ(viewport()->size(), QSize(w, h));
  }
  std::vector<int> painted, doubleClicks, drags;
  std::vector<std::set<int>> selectionAtDrag;
  int selectionEvents = 0;
  int viewChanges = 0;
  bool answerSizeChanged = false;
  std::vector<int> sizeRequests;

 protected:
  void CellPaint(QPainter&, int index) override { painted.push_back(index); }
  void CellDoubleClick(int index) override { doubleClicks.push_back(index); }
  void CellDrag(int index, int, int, int, int) override {
    drags.push_back(index);
    auto cells = SelectedCells();
    selectionAtDrag.emplace_back(cells.begin(), cells.end());
  }
  void SelectionChanged() override { ++selectionEvents; }
  void ViewChanged() override { ++viewChanges; }
  bool CellSizeChanged(int size) override {
    sizeRequests.push_back(size);
    return answerSizeChanged;
  }
  // A subclass's own item, enabled after the grid's.
  void EnableMenuItems() override {
    if (SelectionCount() > 0) Menu::EditCopy()->setEnabled(true);
  }
};

std::set<int> sel(const JaqFinderGrid& g) {
  auto v = g.SelectedCells();
  return {v.begin(), v.end()};
}

void mouse(QWidget* viewport, QEvent::Type type, QPoint pos, Qt::KeyboardModifiers mods,
           Qt::MouseButton button = Qt::LeftButton) {
  const Qt::MouseButtons buttons = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
  QMouseEvent e(type, QPointF(pos), viewport->mapToGlobal(QPointF(pos)),
                type == QEvent::MouseMove ? Qt::NoButton : button, buttons, mods);
  QApplication::sendEvent(viewport, &e);
}

// A click (press and release) at the point; the clock moves on by `laterMs`
// first.
void click(JaqFinderGrid& g, QPoint pos, Qt::KeyboardModifiers mods = Qt::NoModifier, int laterMs = 1000) {
  gNow += laterMs;
  mouse(g.viewport(), QEvent::MouseButtonPress, pos, mods);
  mouse(g.viewport(), QEvent::MouseButtonRelease, pos, mods);
}

class IconGridTest : public ::testing::Test {
 protected:
  static constexpr int S = 121;  // the slot width of SixColumns
  void SetUp() override { TestPeer<JaqFinderGrid>::SetClock(testClock); }
  void TearDown() override {
    TestPeer<JaqFinderGrid>::SetClock(nullptr);
    QApplication::setDoubleClickInterval(400);
  }
  // 6 columns of slots 121 x 104 (cells 100 x 100, inset 2, margin 10).
  void SixColumns(TestGrid& g, int cells, int height = 400) {
    g.SetCellInset(2);
    g.SetCellWidth(100);
    g.SetCellHeight(100);
    g.SelectionType = 1;
    g.SetCellCount(cells);
    g.ShowWithViewport(6 * S, height);
    ASSERT_EQ(g.ColumnsPerRow(), 6);
    ASSERT_EQ(g.GridWidth(), S);
  }
  static QPoint centre(const JaqFinderGrid& g, int index) { return *g.CellXYOfCellIndex(index) + QPoint(50, 50); }
};

TEST(IconGridSlider, MapsValuesToSizesAndBack) {
  const std::pair<int, int> toSize[] = {{0, 50},   {10, 67},  {25, 100}, {50, 180},
                                        {75, 305}, {90, 411}, {99, 490}, {100, 500}};
  for (auto [v, size] : toSize) EXPECT_EQ(JaqFinderGrid::SliderToCellSize(v, 0, 100, 50, 500), size) << "value " << v;
  const std::pair<int, int> toValue[] = {{50, 0},   {80, 15},  {100, 25}, {120, 31},
                                         {180, 50}, {181, 51}, {300, 73}, {500, 99}};
  for (auto [w, v] : toValue) EXPECT_EQ(JaqFinderGrid::CellSizeToSliderValue(w, 0, 100, 50, 500), v) << "width " << w;
}

TEST_F(IconGridTest, AnAttachedSliderSizesTheCellsAndFollowsThem) {
  TestGrid g;
  QSlider slider(Qt::Horizontal);
  slider.setRange(0, 100);
  slider.setValue(50);
  g.answerSizeChanged = false;
  g.SetSizeSlider(&slider);  // applied at once
  EXPECT_EQ(g.CellWidth(), 180);
  EXPECT_EQ(g.CellHeight(), 180);
  g.SetCellWidth(120);  // the slider moves without resizing the cells again
  EXPECT_EQ(slider.value(), 31);
  EXPECT_EQ(g.CellWidth(), 120);
  EXPECT_EQ(g.sizeRequests.size(), 1u);
  g.SetCellWidth(500);
  EXPECT_EQ(slider.value(), 99);
  // A subclass that applies the size itself: the grid changes nothing.
  g.answerSizeChanged = true;
  slider.setValue(10);
  EXPECT_EQ(g.sizeRequests.back(), 67);
  EXPECT_EQ(g.CellWidth(), 500);
  g.Close();  // detached: the slider no longer reaches the grid
  slider.setValue(20);
  EXPECT_EQ(g.sizeRequests.size(), 2u);
}

TEST_F(IconGridTest, ClampsWidthButNotHeight) {
  TestGrid g;
  g.SetCellWidth(30);
  EXPECT_EQ(g.CellWidth(), 50);
  g.SetCellHeight(30);
  EXPECT_EQ(g.CellHeight(), 30);
  g.SetCellSize(900);
  EXPECT_EQ(g.CellWidth(), 500);
  EXPECT_EQ(g.CellHeight(), 500);
}

TEST_F(IconGridTest, LaysOutSlotsAndHitTests) {
  TestGrid g;
  g.SetCellInset(2);
  g.SetCellWidth(100);
  g.SetCellHeight(100);
  g.SetCellCount(10);
  g.ShowWithViewport(251, 400);
  EXPECT_EQ(g.ColumnsPerRow(), 2);
  EXPECT_EQ(g.GridWidth(), 125);
  EXPECT_EQ(g.GridHeight(), 104);
  EXPECT_EQ(*g.CellXYOfCellIndex(0), QPoint(12, 2));
  EXPECT_EQ(*g.CellXYOfCellIndex(1), QPoint(137, 2));
  EXPECT_EQ(*g.CellXYOfCellIndex(3), QPoint(137, 106));
  EXPECT_FALSE(g.CellXYOfCellIndex(10).has_value());
  EXPECT_FALSE(g.CellXYOfCellIndex(-1).has_value());
  // x 250: one past the row's last column when not exact; nothing when exact.
  EXPECT_EQ(g.CellAtXY(250, 10, false, false), 2);
  EXPECT_EQ(g.CellAtXY(250, 10, true, false), -1);
  EXPECT_EQ(g.CellAtXY(12, 2, true, false), 0);
  EXPECT_EQ(g.CellAtXY(11, 50, true, false), -1);   // in the margin
  EXPECT_EQ(g.CellAtXY(50, 103, true, false), -1);  // in the inset below
  EXPECT_EQ(g.CellAtXY(140, 110, true, false), 3);
  // Left of or above the grid: the first column or row when not exact.
  EXPECT_EQ(g.CellAtXY(-20, 10, false, false), 0);
  EXPECT_EQ(g.CellAtXY(-20, 10, true, false), -1);
  EXPECT_EQ(g.CellAtXY(10, 5000, false, false), -1);
  EXPECT_EQ(g.RowCount(), 5);
  EXPECT_EQ(g.verticalScrollBar()->maximum(), 5 * 104 - 400);
  EXPECT_EQ(g.verticalScrollBar()->pageStep(), 3 * 104);

  // Narrower than one cell: still one column, the cell overhangs both sides.
  g.ShowWithViewport(80, 400);
  EXPECT_EQ(g.ColumnsPerRow(), 1);
  EXPECT_EQ(g.CellXYOfCellIndex(0)->x(), -10);
  EXPECT_EQ(g.CellXYOfCellIndex(3)->y(), 3 * 104 + 2);
}

TEST_F(IconGridTest, VisibleRangeCountsHalfRowsAndZeroCells) {
  TestGrid g;
  g.SetCellInset(2);
  g.SetCellWidth(100);
  g.SetCellHeight(100);
  g.SetCellCount(10);
  g.ShowWithViewport(4 * 104, 3 * 104);
  ASSERT_EQ(g.ColumnsPerRow(), 4);
  EXPECT_EQ(g.TopVisibleCell(), 0);
  EXPECT_EQ(g.BottomVisibleCell(), 10);  // 3 rows on show: CellCount, not 9

  g.SetCellCount(0);
  EXPECT_EQ(g.RowCount(), 0);
  EXPECT_EQ(g.verticalScrollBar()->maximum(), 0);
  EXPECT_EQ(g.TopVisibleCell(), 0);
  EXPECT_EQ(g.BottomVisibleCell(), 0);
  EXPECT_EQ(g.CellAtXY(10, 10, false, false), -1);
  EXPECT_FALSE(g.CellXYOfCellIndex(0).has_value());
  g.painted.clear();
  g.viewport()->repaint();
  EXPECT_TRUE(g.painted.empty());
}

TEST_F(IconGridTest, PaintsOnlyTheCellsOnShowOfAHugeGrid) {
  TestGrid g;
  g.SetCellInset(2);
  g.SetCellWidth(100);
  g.SetCellHeight(100);
  g.SetCellCount(200000);
  g.ShowWithViewport(500, 300);  // 4 columns, 3 rows on show (the third cut)
  g.SetScrollValue(104 * 1000 + 50);
  g.painted.clear();
  g.viewport()->repaint();
  ASSERT_FALSE(g.painted.empty());
  EXPECT_EQ(g.painted.front(), 4000);
  EXPECT_EQ(g.painted.back(), 4000 + 4 * 4 - 1);  // rows 1000..1003 meet the view
  EXPECT_EQ(g.painted.size(), 16u);
  EXPECT_GT(g.viewChanges, 0);
  // A repaint of one slot asks only for that cell.
  g.painted.clear();
  g.InvalidateCell(4005, true);
  EXPECT_EQ(g.painted, std::vector<int>{4005});
  // Nothing after close.
  g.Close();
  g.painted.clear();
  g.InvalidateCell(4005, true);
  EXPECT_TRUE(g.painted.empty());
}

// A grid whose cells show their index in colours of their own.
class DrawingGrid : public TestGrid {
 protected:
  void CellPaint(QPainter& p, int index) override {
    TestGrid::CellPaint(p, index);
    p.fillRect(QRect(0, 0, CellWidth(), CellHeight()), QColor::fromHsv(index * 37 % 360, 200, 120 + index % 100));
    p.setPen(Qt::white);
    p.drawText(QRect(0, 0, CellWidth(), CellHeight()), Qt::AlignCenter, QString::number(index));
  }
};

// The window's pixels as they were last put on screen.
QImage shown(QWidget& w) { return w.screen()->grabWindow(w.winId()).toImage(); }

TEST_F(IconGridTest, AScrollPaintsOnlyTheRowsItBringsIntoViewAndShowsWhatAWholePaintShows) {
  DrawingGrid g;
  SixColumns(g, 200);  // slots 104 high, 400 pixels on show
  g.viewport()->repaint();
  struct Step {
    const char* what;
    int value;
    int firstPainted, lastPainted;  // the rows of the strip scrolled in
  };
  const Step steps[] = {
      {"down by 37: rows 3 and 4 meet the strip 400..437", 37, 18, 29},
      {"down by 100 more: rows 4 and 5 meet 437..537", 137, 24, 35},
      {"up by 30: row 1 meets 107..137", 107, 6, 11},
      {"more than a viewport: every row on show", 700, 36, 65},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    g.painted.clear();
    g.SetScrollValue(s.value);
    QCoreApplication::processEvents();
    ASSERT_FALSE(g.painted.empty());
    EXPECT_EQ(*std::min_element(g.painted.begin(), g.painted.end()), s.firstPainted);
    EXPECT_EQ(*std::max_element(g.painted.begin(), g.painted.end()), s.lastPainted);
    const QImage afterScroll = shown(g);
    g.viewport()->repaint();
    EXPECT_TRUE(afterScroll == shown(g)) << "the moved pixels differ from a whole paint";
  }
}

TEST_F(IconGridTest, ScrollingOperationsAndKeys) {
  TestGrid g;
  g.SetCellInset(2);
  g.SetCellWidth(100);
  g.SetCellHeight(100);
  g.SetCellCount(100);
  g.ShowWithViewport(500, 330);  // 4 columns, 3 fully visible rows of 104
  ASSERT_EQ(g.FullyVisibleRows(), 3);
  g.SelectSingleCell(5);
  QTest::keyClick(&g, Qt::Key_PageDown);
  EXPECT_EQ(g.ScrollValue(), 312);
  QTest::keyClick(&g, Qt::Key_PageDown);
  EXPECT_EQ(g.ScrollValue(), 624);
  QTest::keyClick(&g, Qt::Key_PageUp);
  EXPECT_EQ(g.ScrollValue(), 312);
  QTest::keyClick(&g, Qt::Key_End);
  EXPECT_EQ(g.ScrollValue(), g.verticalScrollBar()->maximum());
  QTest::keyClick(&g, Qt::Key_Home);
  EXPECT_EQ(g.ScrollValue(), 0);
  QTest::keyClick(&g, Qt::Key_PageUp);
  EXPECT_EQ(g.ScrollValue(), 0);
  EXPECT_EQ(sel(g), std::set<int>{5});  // the keys only scroll

  g.ScrollToCell(9);  // row 2 to the top
  EXPECT_EQ(g.ScrollValue(), 208);
  g.MakeCellVisible(1);  // above: scrolls up to its row
  EXPECT_EQ(g.ScrollValue(), 0);
  g.MakeCellVisible(17);  // row 4, below: its bottom edge at the view's
  EXPECT_EQ(g.ScrollValue(), 5 * 104 - 330);
  g.MakeCellVisible(13);  // already on show: nothing
  EXPECT_EQ(g.ScrollValue(), 5 * 104 - 330);
  g.ScrollCellsByRows(1000);
  EXPECT_EQ(g.ScrollValue(), g.verticalScrollBar()->maximum());

  // At the bottom, a taller view pulls the position down to the new maximum.
  g.ShowWithViewport(500, 1000);
  EXPECT_EQ(g.ScrollValue(), g.verticalScrollBar()->maximum());
  EXPECT_EQ(g.verticalScrollBar()->maximum(), 25 * 104 - 1000);
}

TEST(IconGridWheel, AcceleratesDeltasOnly) {
  EXPECT_EQ(JaqFinderGrid::AccelerateWheelDelta(1, false, 0), 1);
  EXPECT_EQ(JaqFinderGrid::AccelerateWheelDelta(-2, false, 0), -2);
  EXPECT_EQ(JaqFinderGrid::AccelerateWheelDelta(3, false, 0), 3);
  EXPECT_EQ(JaqFinderGrid::AccelerateWheelDelta(2, true, -2), 2);  // small precise deltas as they are
  EXPECT_EQ(JaqFinderGrid::AccelerateWheelDelta(10, true, -10), 20);
  EXPECT_EQ(JaqFinderGrid::AccelerateWheelDelta(48, false, 0), 48);
}

TEST_F(IconGridTest, WheelScrollsByItsDeltaAndPositionsStayAsSet) {
  TestGrid g;
  g.SetCellInset(2);
  g.SetCellWidth(100);
  g.SetCellHeight(100);
  g.SetCellCount(400);
  g.ShowWithViewport(500, 300);
  // A position set on the scroll bar stays exactly as set.
  g.verticalScrollBar()->setValue(37);
  EXPECT_EQ(g.ScrollValue(), 37);
  g.verticalScrollBar()->setValue(1);
  EXPECT_EQ(g.ScrollValue(), 1);
  auto wheel = [&](QPoint pixel, QPoint angle) {
    QWheelEvent e(QPointF(10, 10), g.viewport()->mapToGlobal(QPointF(10, 10)), pixel, angle, Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(g.viewport(), &e);
  };
  wheel(QPoint(), QPoint(0, -120));  // one notch down
  EXPECT_EQ(g.ScrollValue(), 1 + JaqFinderGrid::WheelNotchPixels());
  wheel(QPoint(0, -1), QPoint(0, -8));  // a one-pixel touchpad step
  EXPECT_EQ(g.ScrollValue(), 2 + JaqFinderGrid::WheelNotchPixels());
  wheel(QPoint(0, 10), QPoint(0, 80));  // ten pixels up, accelerated
  EXPECT_EQ(g.ScrollValue(), 2 + JaqFinderGrid::WheelNotchPixels() - 20);
  const int before = g.ScrollValue();
  wheel(QPoint(), QPoint(-120, 0));  // horizontal: ignored
  EXPECT_EQ(g.ScrollValue(), before);
  wheel(QPoint(), QPoint(0, 120 * 100));  // far up: clamped
  EXPECT_EQ(g.ScrollValue(), 0);
}

TEST_F(IconGridTest, ClickShiftAndCtrlSelection) {
  TestGrid g;
  SixColumns(g, 10);
  click(g, centre(g, 4));
  EXPECT_EQ(sel(g), (std::set<int>{4}));
  EXPECT_EQ(g.SelectionAnchor(), 4);
  click(g, centre(g, 7), Qt::ShiftModifier);
  EXPECT_EQ(sel(g), (std::set<int>{4, 5, 6, 7}));
  click(g, centre(g, 2), Qt::ShiftModifier);
  EXPECT_EQ(sel(g), (std::set<int>{2, 3, 4}));
  click(g, centre(g, 3), Qt::ControlModifier);
  EXPECT_EQ(sel(g), (std::set<int>{2, 4}));
  EXPECT_EQ(g.SelectionAnchor(), 4);
  // Shift with nothing selected ranges from cell 0.
  g.SelectNone();
  click(g, centre(g, 3), Qt::ShiftModifier);
  EXPECT_EQ(sel(g), (std::set<int>{0, 1, 2, 3}));

  // Single mode: Ctrl on the selected cell empties; Shift acts as a plain click.
  g.SelectionType = 0;
  g.SelectNone();
  click(g, centre(g, 5));
  click(g, centre(g, 8), Qt::ShiftModifier);
  EXPECT_EQ(sel(g), std::set<int>{8});
  click(g, centre(g, 8), Qt::ControlModifier);
  EXPECT_TRUE(sel(g).empty());
}

TEST_F(IconGridTest, APlainClickInAMultipleSelectionNarrowsItAfterTheDoubleClickInterval) {
  QApplication::setDoubleClickInterval(60);
  TestGrid g;
  SixColumns(g, 10);
  g.SelectCells({2, 5, 8});
  const int events = g.selectionEvents;
  click(g, centre(g, 5));
  EXPECT_EQ(sel(g), (std::set<int>{2, 5, 8}));
  EXPECT_TRUE(TestPeer<JaqFinderGrid>::SingleSelectPending(g));
  // A new press cancels it.
  gNow += 1000;
  mouse(g.viewport(), QEvent::MouseButtonPress, centre(g, 5), Qt::NoModifier);
  EXPECT_FALSE(TestPeer<JaqFinderGrid>::SingleSelectPending(g));
  mouse(g.viewport(), QEvent::MouseButtonRelease, centre(g, 5), Qt::NoModifier);
  ZV_TRY_EQ(sel(g), std::set<int>{5});
  EXPECT_EQ(g.selectionEvents, events + 1);
}

TEST_F(IconGridTest, DoubleClicksAreTimedAndPlacedAtTheirReleases) {
  TestGrid g;
  SixColumns(g, 10);
  const QPoint p = centre(g, 3);
  click(g, p);  // selects 3
  click(g, p + QPoint(3, 0), Qt::NoModifier, 50);
  EXPECT_EQ(g.doubleClicks, std::vector<int>{3});
  // The third release is compared with the first click, which was kept.
  click(g, p + QPoint(5, 0), Qt::NoModifier, 50);
  EXPECT_EQ(g.doubleClicks, std::vector<int>{3});  // 5 pixels from the first: no
  click(g, p, Qt::NoModifier, 5000);               // too late after the last remembered click
  EXPECT_EQ(g.doubleClicks, std::vector<int>{3});
  // A Ctrl double click inverts the cell at the second release and still counts.
  g.SelectNone();
  click(g, centre(g, 1));
  click(g, centre(g, 1), Qt::ControlModifier, 50);
  EXPECT_EQ(g.doubleClicks, (std::vector<int>{3, 1}));
  EXPECT_TRUE(sel(g).empty());
}

TEST_F(IconGridTest, RubberBands) {
  TestGrid g;
  SixColumns(g, 20);
  auto band = [&](QPoint from, QPoint to, Qt::KeyboardModifiers mods) {
    mouse(g.viewport(), QEvent::MouseButtonPress, from, mods);
    mouse(g.viewport(), QEvent::MouseMove, to, mods);
    mouse(g.viewport(), QEvent::MouseButtonRelease, to, mods);
  };
  // A plain band from the gap left of cell 3 to cell 6 (the next row).
  g.SelectCells({0, 11});
  band(QPoint(3 * S + 5, 50), centre(g, 6), Qt::NoModifier);
  EXPECT_EQ(sel(g), (std::set<int>{3, 4, 5, 6}));
  // With Ctrl: the band inverts what it covers.
  g.SelectCells({4, 9});
  band(QPoint(3 * S + 5, 50), centre(g, 6), Qt::ControlModifier);
  EXPECT_EQ(sel(g), (std::set<int>{3, 5, 6, 9}));
  // From the gap right of cell 2 forward to cell 4, and from the gap left of
  // cell 4 back to cell 2.
  band(QPoint(2 * S + 115, 50), centre(g, 4), Qt::NoModifier);
  EXPECT_EQ(sel(g), (std::set<int>{3, 4}));
  band(QPoint(4 * S + 5, 50), centre(g, 2), Qt::NoModifier);
  EXPECT_EQ(sel(g), (std::set<int>{2, 3}));
  // A press and release on empty space without a move changes nothing.
  click(g, QPoint(2 * S + 115, 50));
  EXPECT_EQ(sel(g), (std::set<int>{2, 3}));
  // Single mode: a band still selects every cell it covers.
  g.SelectionType = 0;
  band(QPoint(3 * S + 5, 50), centre(g, 6), Qt::NoModifier);
  EXPECT_EQ(sel(g), (std::set<int>{3, 4, 5, 6}));
}

TEST_F(IconGridTest, ABandBeyondTheEdgesScrollsByTheDistance) {
  TestGrid g;
  SixColumns(g, 600, 300);
  mouse(g.viewport(), QEvent::MouseButtonPress, QPoint(3 * S + 5, 50), Qt::NoModifier);
  mouse(g.viewport(), QEvent::MouseMove, QPoint(60, 320), Qt::NoModifier);
  EXPECT_EQ(TestPeer<JaqFinderGrid>::DragScrollChange(g), 20);
  EXPECT_TRUE(TestPeer<JaqFinderGrid>::DragScrolling(g));
  ZV_TRY_VERIFY(g.ScrollValue() >= 40);
  EXPECT_EQ(g.ScrollValue() % 20, 0);
  mouse(g.viewport(), QEvent::MouseMove, QPoint(60, 1300), Qt::NoModifier);
  EXPECT_EQ(TestPeer<JaqFinderGrid>::DragScrollChange(g), 300);
  mouse(g.viewport(), QEvent::MouseMove, QPoint(60, 100), Qt::NoModifier);
  EXPECT_FALSE(TestPeer<JaqFinderGrid>::DragScrolling(g));
  mouse(g.viewport(), QEvent::MouseMove, QPoint(60, -10), Qt::NoModifier);
  EXPECT_EQ(TestPeer<JaqFinderGrid>::DragScrollChange(g), -10);
  mouse(g.viewport(), QEvent::MouseButtonRelease, QPoint(60, -10), Qt::NoModifier);
  EXPECT_FALSE(TestPeer<JaqFinderGrid>::DragScrolling(g));
}

TEST_F(IconGridTest, CellDragsSelectFirstAndKeepMultipleSelections) {
  TestGrid g;
  SixColumns(g, 10);
  g.SelectCells({1, 2});
  // Below 3 pixels: no drag, and the release is a click.
  mouse(g.viewport(), QEvent::MouseButtonPress, centre(g, 4), Qt::NoModifier);
  mouse(g.viewport(), QEvent::MouseMove, centre(g, 4) + QPoint(2, 0), Qt::NoModifier);
  EXPECT_TRUE(g.drags.empty());
  mouse(g.viewport(), QEvent::MouseButtonRelease, centre(g, 4) + QPoint(2, 0), Qt::NoModifier);
  EXPECT_EQ(sel(g), std::set<int>{4});
  // An unselected cell is selected alone before the drag.
  g.SelectCells({1, 2});
  mouse(g.viewport(), QEvent::MouseButtonPress, centre(g, 4), Qt::NoModifier);
  mouse(g.viewport(), QEvent::MouseMove, centre(g, 4) + QPoint(3, 0), Qt::NoModifier);
  mouse(g.viewport(), QEvent::MouseMove, centre(g, 4) + QPoint(20, 0), Qt::NoModifier);
  mouse(g.viewport(), QEvent::MouseButtonRelease, centre(g, 4) + QPoint(20, 0), Qt::NoModifier);
  EXPECT_EQ(g.drags, (std::vector<int>{4, 4}));
  EXPECT_EQ(g.selectionAtDrag.front(), std::set<int>{4});
  // A selected cell drags the whole selection.
  g.drags.clear();
  g.selectionAtDrag.clear();
  g.SelectCells({1, 2, 5});
  mouse(g.viewport(), QEvent::MouseButtonPress, centre(g, 2), Qt::NoModifier);
  mouse(g.viewport(), QEvent::MouseMove, centre(g, 2) + QPoint(0, 10), Qt::NoModifier);
  mouse(g.viewport(), QEvent::MouseButtonRelease, centre(g, 2) + QPoint(0, 10), Qt::NoModifier);
  EXPECT_EQ(g.drags, std::vector<int>{2});
  EXPECT_EQ(g.selectionAtDrag.front(), (std::set<int>{1, 2, 5}));
  EXPECT_EQ(sel(g), (std::set<int>{1, 2, 5}));
}

TEST_F(IconGridTest, SelectionOperations) {
  TestGrid g;
  g.SelectionType = 1;
  g.SetCellCount(10);
  int events = g.selectionEvents;
  g.SelectRange(-5, 100, JaqFinderGrid::Add);
  EXPECT_EQ(g.SelectionCount(), 10);
  g.SelectRange(6, 2, JaqFinderGrid::Replace);
  EXPECT_EQ(g.SelectionCount(), 0);
  EXPECT_EQ(g.selectionEvents, events + 2);
  g.SelectCells({12, -1, 3});
  EXPECT_EQ(sel(g), std::set<int>{3});
  g.SelectCells({7, 2, 5});
  EXPECT_EQ(g.SelectedCells(), (std::vector<int>{2, 5, 7}));  // ascending
  EXPECT_EQ(g.HighestSelectedCellIdx(), 7);
  g.SelectRange(2, 2, JaqFinderGrid::Remove);
  EXPECT_EQ(g.SelectedCellIndex(), 5);
  g.SelectRange(4, 5, JaqFinderGrid::Toggle);
  EXPECT_EQ(g.SelectedCells(), (std::vector<int>{4, 7}));
  EXPECT_EQ(g.SelectedCellIndex(), 4);
  // Single mode: assigning keeps one cell; Select All does nothing.
  g.SelectionType = 0;
  g.SetSelected(9, true);
  EXPECT_EQ(sel(g), std::set<int>{9});
  events = g.selectionEvents;
  g.SelectAll();
  EXPECT_EQ(g.selectionEvents, events);
  g.SelectionType = 1;
  g.SelectAll();
  EXPECT_EQ(g.SelectionCount(), 10);
  g.SelectNone();
  events = g.selectionEvents;
  g.SelectNone();  // already empty: no event
  EXPECT_EQ(g.selectionEvents, events);
}

TEST_F(IconGridTest, EditMenuHandlersNeedTheFocus) {
  TestGrid g;
  SixColumns(g, 10);
  g.SelectionType = 0;
  g.setFocus();
  ZV_TRY_VERIFY(g.HasFocus());
  EXPECT_FALSE(g.EditSelectAll());
  g.SelectionType = 1;
  const int events = g.selectionEvents;
  EXPECT_TRUE(g.EditClear());  // handled with nothing selected, no event
  EXPECT_EQ(g.selectionEvents, events);
  EXPECT_TRUE(g.EditSelectAll());
  EXPECT_EQ(g.SelectionCount(), 10);
  g.clearFocus();
  EXPECT_FALSE(g.EditSelectAll());
  EXPECT_FALSE(g.EditClear());
}

TEST_F(IconGridTest, ARefillDropsEveryStaleSelectionRecord) {
  QApplication::setDoubleClickInterval(60);
  TestGrid g;
  SixColumns(g, 10);
  g.SelectCells({3, 8});
  click(g, centre(g, 8));  // arms the single selection of 8
  ASSERT_TRUE(TestPeer<JaqFinderGrid>::SingleSelectPending(g));
  const int events = g.selectionEvents;
  g.SetCellCount(5);
  EXPECT_EQ(g.SelectionCount(), 0);
  EXPECT_EQ(g.SelectedCellIndex(), -1);
  EXPECT_EQ(g.SelectionAnchor(), 0);
  EXPECT_FALSE(TestPeer<JaqFinderGrid>::SingleSelectPending(g));
  EXPECT_EQ(g.selectionEvents, events);  // no event for the refill
}

TEST_F(IconGridTest, TheMenuBarReachesSelectAllAndClearWhileTheGridHasTheFocus) {
  Menu::Bar();
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* field = new QLineEdit(&window);
  auto* g = new TestGrid;
  layout->addWidget(field);
  layout->addWidget(g);
  g->SetCellInset(2);
  g->SetCellWidth(100);
  g->SetCellHeight(100);
  g->SetCellCount(10);
  window.resize(700, 400);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  window.activateWindow();
  QApplication::setActiveWindow(&window);
  g->setFocus();
  ZV_TRY_VERIFY(g->HasFocus());

  // Single selection: no Select All; nothing selected: no Clear, and the
  // subclass enables nothing either.
  g->SelectionType = 0;
  EXPECT_FALSE(Menu::IsEnabledNow("EditSelectAll"));
  EXPECT_FALSE(Menu::IsEnabledNow("EditClear"));
  EXPECT_FALSE(Menu::IsEnabledNow("EditCopy"));
  g->SelectionType = 1;
  EXPECT_TRUE(Menu::IsEnabledNow("EditSelectAll"));
  Menu::EditSelectAll()->trigger();
  EXPECT_EQ(g->SelectionCount(), 10);
  EXPECT_TRUE(Menu::IsEnabledNow("EditClear"));
  EXPECT_TRUE(Menu::IsEnabledNow("EditCopy"));
  Menu::EditClear()->trigger();
  EXPECT_EQ(g->SelectionCount(), 0);

  // The focus elsewhere: the grid neither enables nor takes the commands.
  g->SelectCells({1, 2});
  field->setFocus();
  ZV_TRY_VERIFY(field->hasFocus());
  EXPECT_FALSE(Menu::IsEnabledNow("EditClear"));
  EXPECT_FALSE(Menu::IsEnabledNow("EditCopy"));
  EXPECT_FALSE(Menu::Deliver("EditClear"));
  EXPECT_EQ(g->SelectionCount(), 2);
}

}  // namespace
