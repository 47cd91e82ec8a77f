#pragma once
// JaqFinderGrid: a grid of equally sized cells, drawn by hand.
//
// The grid shows `CellCount` cells in rows, left to right and then top to
// bottom, in the viewport of a scroll area whose vertical scroll bar says how
// far the grid is scrolled (in pixels). It knows nothing of what a cell
// shows: for each cell a paint covers it calls `CellPaint` with a painter
// translated and clipped to the cell. It owns the geometry everything rests
// on -- how many columns fit, where each cell lies, which cell is under a
// point, which cells are on show, how far the view is scrolled, how big the
// cells are (optionally driven by an attached slider on an exponential
// scale) -- and the selection, the mouse, the wheel and the scrolling keys.
//
// Nothing exists per cell: a paint walks only the rows that meet the visible
// part, the selection is one byte per cell, and a grid of 200,000 cells costs
// what a grid of 20 costs apart from that byte array. A scroll moves the
// pixels still on show and paints only the rows it brings into view.
//
// Geometry (W, H: the viewport's size; div truncates toward zero, a division
// by zero gives 0 and a remainder by zero the dividend):
//   columns = max(1, W div (CellWidth + 2 * CellInset)); slot width
//   GridWidth = W div columns (spare width is shared among the slots, the
//   rest stays empty at the right); slot height GridHeight = CellHeight + 2 *
//   CellInset; a cell is centred horizontally in its slot and sits CellInset
//   below the slot's top. The scroll bar's maximum is max(0, rows *
//   GridHeight - H) and its page step the fully visible rows' height.
//
// The size slider maps its value v to a cell size on an exponential scale:
// Min + (6^t - 1) * (Max - Min) / 5 with t = v / (slider max - slider min),
// truncated; moving the cells' size moves the slider back by bisection.
//
// Selection: one set of selected cells (a byte per cell), an anchor for Shift
// ranges and the lowest selected cell. SelectionType 0 keeps at most one cell
// selected by clicks; 1 lets clicks select several and enables Select All.
// Clicks select at the release: a plain click on an unselected cell selects it
// alone, Shift a range from the anchor, Ctrl (the desktop's Command) toggles;
// a plain click on a cell of a multiple selection reduces it to that cell only
// after the double-click interval passed without another press, so a double
// click or a drag keeps the whole selection. A press on empty space starts a
// rubber band (plain: the band's cells; with Shift or Ctrl: the band inverts
// the cells it covers), which scrolls while the pointer is above or below the
// viewport (one pixel per 50 ms tick for every pixel beyond the edge, at most
// a viewport height). The band's range is linear in reading order. A right
// press reaches `CellClick` only (the subclass's context menu).
//
// Wheel: only vertical deltas count; a delta beyond 2 pixels from a precise
// (touchpad) event is accelerated (see `AccelerateWheelDelta`). Acceleration
// applies to deltas only: moving the scroll bar never changes its value.
//
// Keys: Page Up/Down scroll by the fully visible rows, Home and End to the
// first and last row; every other key goes to the subclass (`KeyDown`).
//
// Edit menu: the grid binds Select All and Clear to itself on the menu bar
// (ui/MenuBinding.h), so they reach it while it has the focus; its enabling
// hook enables Select All with SelectionType 1 and Clear with a selection,
// then lets the subclass enable its own items (`EnableMenuItems`).
//
// GUI thread only.
#include <QAbstractScrollArea>
#include <QPointer>
#include <QSlider>
#include <QTimer>
#include <cstdint>
#include <optional>
#include <vector>

#include "core/TestPeer.h"

class QPainter;

class JaqFinderGrid : public QAbstractScrollArea {
  Q_OBJECT
 public:
  enum SelectionModes : int32_t { Replace = 0, Add = 1, Remove = 2, Toggle = 3 };

  explicit JaqFinderGrid(QWidget* parent = nullptr);
  ~JaqFinderGrid() override;

  // ---- cells and their size
  int CellCount() const { return mCellCount; }
  /// A different count: stored, the selection emptied (no SelectionChanged)
  /// together with everything that pointed into the old cells (anchor,
  /// pending single selection, keyboard and band state), laid out, repainted.
  void SetCellCount(int count);
  /// The cells show other things now (the same count or not): as a new
  /// count, always.
  void RefillCells(int count);
  /// More cells after the present ones (the same things, more of them):
  /// the selection and everything that points into the cells stay; the new
  /// cells are not selected.
  void AppendCells(int count);
  int CellWidth() const { return mCellWidth; }
  /// Clamped to MinCellSize..MaxCellSize (the maximum wins when they cross).
  void SetCellWidth(int w);
  int CellHeight() const { return mCellHeight; }
  void SetCellHeight(int h);
  int CellInset() const { return mCellInset; }
  void SetCellInset(int inset);
  int MinCellSize() const { return mMinCellSize; }
  void SetMinCellSize(int v) { mMinCellSize = v; }
  int MaxCellSize() const { return mMaxCellSize; }
  void SetMaxCellSize(int v) { mMaxCellSize = v; }
  int GridWidth() const { return mGridWidth; }
  int GridHeight() const { return mGridHeight; }
  int ColumnsPerRow() const { return mColsPerRow; }
  int RowCount() const { return mRowCount; }
  int FullyVisibleRows() const { return mFullyVisibleRows; }
  /// Cells of size x size, clamped to MinCellSize..MaxCellSize.
  void SetCellSize(int size);
  /// Attaches the cell-size slider (null detaches) and applies its value.
  void SetSizeSlider(QSlider* slider);
  QSlider* SizeSlider() const { return mSizeSlider; }

  // ---- geometry
  /// The cell under the viewport point, -1 when none. `exact`: only the
  /// cell's rectangle inside its slot counts; `askContent`: the subclass may
  /// still reject the point (`IsOutsideContent`).
  int CellAtXY(int x, int y, bool exact, bool askContent) const;
  /// The cell's top-left corner in viewport coordinates (also out of view);
  /// nothing for an index outside the cells or before the first layout.
  std::optional<QPoint> CellXYOfCellIndex(int index) const;
  /// First and last cell of the rows on show (a row counts when about half of
  /// it is on show), each clamped to 0..CellCount.
  int TopVisibleCell() const;
  int BottomVisibleCell() const;
  /// Scrolls by the least amount that shows the cell's whole row.
  void MakeCellVisible(int index);
  /// Scrolls the cell's row to the top, as far as the range allows.
  void ScrollToCell(int index);
  /// Scrolls by whole slot heights (positive: down), clamped.
  void ScrollCellsByRows(int rows);
  /// The scroll position in pixels (the scroll bar's value).
  int ScrollValue() const;
  void SetScrollValue(int v);

  // ---- repainting
  /// Repaints the cell: its slot at once when `immediately` (or
  /// UseRefreshRectOnCellUpdate), else the whole viewport at the next
  /// update. Nothing once closing.
  void InvalidateCell(int index, bool immediately);
  void InvalidateAllCells();
  /// The grid is going away: repaint requests are ignored, the slider is
  /// detached.
  void Close();
  bool IsClosing() const { return mClosing; }

  // ---- focus
  void SetFocus();
  bool HasFocus() const;

  // ---- selection
  /// 0: at most one cell by clicks; 1: several, and Select All works.
  int SelectionType = 0;
  bool Selected(int index) const;
  void SetSelected(int index, bool value);
  void SelectAll();
  void SelectSingleCell(int index);
  /// The lowest selected cell, -1 when none.
  int SelectedCellIndex() const;
  int SelectionCount() const { return mSelCount; }
  /// The selected cells in ascending order.
  std::vector<int> SelectedCells() const;
  void SelectRange(int first, int last, SelectionModes mode);
  void SelectNone();
  /// Replaces the selection by the given cells (others are skipped).
  void SelectCells(const std::vector<int>& indexes);
  int HighestSelectedCellIdx() const;
  /// The anchor of Shift ranges.
  int SelectionAnchor() const { return mFirstSelectionIdx; }

  // ---- the Edit menu's Select All and Clear (true: handled)
  bool EditSelectAll();
  bool EditClear();

  // ---- pure helpers
  /// The slider's cell size for value v (see the file comment).
  static int SliderToCellSize(int v, int sliderMin, int sliderMax, int minCell, int maxCell);
  /// The slider value whose size is `width`, by bisection (the last value
  /// probed when none matches exactly).
  static int CellSizeToSliderValue(int width, int sliderMin, int sliderMax, int minCell, int maxCell);
  /// The wheel step for a vertical delta in pixels: up to 2 pixels as it
  /// is; beyond, a precise (touchpad) delta moves by the delta minus the
  /// event's own scrolling delta (which runs the other way), so it is
  /// doubled; a plain wheel's delta as it is.
  static int AccelerateWheelDelta(double delta, bool precise, double scrollingDeltaY);
  /// The double-click interval in seconds.
  static double doubleClickInterval();
  /// The pixels a plain wheel notch scrolls.
  static int WheelNotchPixels();

 signals:
  void SelectionChangedSignal();
  void ViewChangedSignal();

 protected:
  // ---- what the subclass answers (each optional)
  /// Paints cell `index`; the painter is translated to the cell's top-left
  /// corner and clipped to CellWidth x CellHeight.
  virtual void CellPaint(QPainter& g, int index);
  /// A press on a cell, at (x, y) relative to its top-left corner; true: no
  /// click selection for this press.
  virtual bool CellClick(int index, int x, int y, const QMouseEvent& e);
  virtual void CellDoubleClick(int index);
  /// The slider asks for a new size; true: the subclass applied it.
  virtual bool CellSizeChanged(int size);
  virtual void SelectionChanged();
  virtual void CellDrag(int index, int x, int y, int left, int top);
  /// A key before the grid's own; true: handled.
  virtual bool KeyDown(QKeyEvent* e);
  /// The scroll position (or the layout) changed since the last paint.
  virtual void ViewChanged();
  /// True makes the point (relative to the cell) miss the cell.
  virtual bool IsOutsideContent(int x, int y, int index) const;
  virtual void GridMouseMove(int x, int y);
  virtual void GridMouseEnter();
  virtual void GridMouseExit();
  virtual void GridGotFocus();
  virtual void GridLostFocus();
  /// The menu bar's enabling pass while the grid has the focus, after the
  /// grid enabled its own Edit items: enable more (QAction::setEnabled).
  virtual void EnableMenuItems();

  /// When true, InvalidateCell always repaints just the cell's slot at once.
  bool UseRefreshRectOnCellUpdate = false;

  // ---- Qt
  void paintEvent(QPaintEvent* e) override;
  void resizeEvent(QResizeEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseDoubleClickEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void wheelEvent(QWheelEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;
  void focusInEvent(QFocusEvent* e) override;
  void focusOutEvent(QFocusEvent* e) override;
  void changeEvent(QEvent* e) override;
  void scrollContentsBy(int dx, int dy) override;
  bool viewportEvent(QEvent* e) override;
  void showEvent(QShowEvent* e) override;

 private:
  friend struct TestPeer<JaqFinderGrid>;
  // The time source of click detection, in milliseconds (null: the steady
  // clock).
  static void SetClock(int64_t (*clock)());
  void handleResize();
  void contentEnableMenuItems();
  void selectionActed();
  void recomputeLowest();
  void addSel(int i);
  void removeSel(int i);
  void clearSel();
  void handleMouseDown(const QMouseEvent& e);
  void handleMouseDrag(int x, int y);
  void handleMouseUp(int x, int y);
  void handleMouseSelection(int x, int y, bool fromDrag);
  std::pair<int, int> cellRangeBetweenSelectionPoints(QPoint p1, QPoint p2) const;
  void selectOneTimerAction();
  void dragScrollTimerAction();
  void adjustSizeSlider();
  void sizeSliderChanged();
  void refreshCell(int index);
  std::optional<QPoint> gridXYOfCellIndex(int index, bool onlyVisible) const;
  void scrollerValueChanged();

  int mCellWidth = 100;
  int mCellHeight = 100;
  int mCellCount = 1;
  int mRowCount = 0;
  int mColsPerRow = 0;
  int mFullyVisibleRows = 0;
  int mGridWidth = 0;
  int mCellInset = 0;
  int mGridHeight = 0;
  int mMinCellSize = 0;
  int mMaxCellSize = 0;
  QPointer<QSlider> mSizeSlider;
  QMetaObject::Connection mSliderConnection;
  bool mIgnoreChangeEvents = false;
  bool mClosing = false;
  int mLastScrollPos = 0;

  // selection
  std::vector<uint8_t> mSel;
  int mSelCount = 0;
  int mFirstSelectionIdx = 0;
  int mLowestSelectionIdx = -1;
  int mPendingSelectIdx = -1;

  // the gesture
  bool mButtonDown = false;
  int64_t mLastClickTicks = 0;
  int mLastClickX = -99;
  int mLastClickY = -99;
  bool mMouseDownWithShift = false;
  bool mMouseDownWithCmd = false;
  QPoint mMouseDownPoint;
  QPoint mDragNow;
  int mMouseDownCellIdx = 0;
  int mMouseDownOnIdx = 0;
  bool mDraggingToSelect = false;
  SelectionModes mDragSelectionMode = Replace;
  std::vector<int> mDragOriginalSelection;
  bool mDragIsValid = false;
  int mDragScrollChange = 0;
  QTimer mSelectOneTimer;
  QTimer mDragScrollTimer;
};
