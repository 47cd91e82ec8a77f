/*
 * Lays out, paints, scrolls and selects equally sized cells, leaving their content to virtual
 * hooks that do nothing by default. Count, cell size and viewport changes run through
 * handleResize, which derives columns, slot size and scroll range; painting, hit tests and
 * scrolling read those numbers, so they must be current first. Mouse presses, moves and releases
 * form one gesture that ends as a click selection, a rubber band or a drag of a cell. The
 * selection is a byte per cell plus a count, the lowest index and a Shift anchor, which the
 * mutators update before the hook and signal announce the change.
 */
#include "ui/JaqFinderGrid.h"

#include <QApplication>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSlider>
#include <QStyleHints>
#include <QWheelEvent>
#include <algorithm>
#include <chrono>
#include <cmath>

#include "ui/MenuBar.h"
#include "ui/MenuBinding.h"

namespace {

// Integer division and remainder truncating toward zero; a zero divisor
// gives 0 and the dividend.
int idiv(int a, int b) { return b == 0 ? 0 : a / b; }
// The remainder keeps the dividend's sign, so imod(-5, 110) is -5. CellAtXY relies on that to
// reject points left of or above the grid.
int imod(int a, int b) { return b == 0 ? a : a % b; }

// The steady clock is not moved by changes of the system time, which would otherwise distort the
// double-click test.
int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
// One clock for the whole process: replacing it affects all grids at once.
int64_t (*gClock)() = steadyMs;

}  // namespace

JaqFinderGrid::JaqFinderGrid(QWidget* parent) : QAbstractScrollArea(parent) {
  // With the bar permanently shown, the viewport width does not depend on the row count. If the
  // bar came and went, its appearance would narrow the viewport and could change the column count
  // that made it appear.
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::StrongFocus);
  // Without tracking, Qt reports moves only while a button is down, and GridMouseMove would not
  // hear of plain hovering.
  viewport()->setMouseTracking(true);
  // A paint fills the whole viewport with the base colour before the cells:
  // told so, Qt does not paint the window and the frames behind the
  // viewport first on every scroll.
  viewport()->setAttribute(Qt::WA_OpaquePaintEvent, true);
  viewport()->setBackgroundRole(QPalette::Base);
  viewport()->setAutoFillBackground(false);
  verticalScrollBar()->setRange(0, 0);
  verticalScrollBar()->setSingleStep(1);
  verticalScrollBar()->setPageStep(20);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { scrollerValueChanged(); });
  // mCellCount starts at 1, not 0, so the selection bytes must be sized here before anything
  // indexes them.
  mSel.assign(size_t(std::max(0, mCellCount)), 0);
  mSelectOneTimer.setSingleShot(true);
  connect(&mSelectOneTimer, &QTimer::timeout, this, [this] { selectOneTimerAction(); });
  mDragScrollTimer.setInterval(50);
  connect(&mDragScrollTimer, &QTimer::timeout, this, [this] { dragScrollTimerAction(); });
  // The Edit menu's Select All and Clear, offered to the grid while it (or
  // its viewport) has the focus.
  Menu::AddHandler(this, Menu::Name::EditSelectAll, [this] { return EditSelectAll(); });
  Menu::AddHandler(this, Menu::Name::EditClear, [this] { return EditClear(); });
  Menu::AddEnabler(this, [this] { contentEnableMenuItems(); });
}

// The null slider that Close passes on makes SetSizeSlider return before sizeSliderChanged, so no
// size hook runs during destruction.
JaqFinderGrid::~JaqFinderGrid() { Close(); }

void JaqFinderGrid::SetClock(int64_t (*clock)()) { gClock = clock ? clock : steadyMs; }

// ---------------------------------------------------------------- properties

void JaqFinderGrid::SetCellCount(int count) {
  // The clamped count is compared, so a negative count equals 0 and does nothing on an empty grid.
  if (std::max(0, count) == mCellCount) return;
  RefillCells(count);
}

void JaqFinderGrid::RefillCells(int count) {
  count = std::max(0, count);
  mCellCount = count;
  // Nothing that pointed into the old cells survives: the set, the lowest
  // cell, the anchor, a pending single selection, a keyboard or band record.
  mSel.assign(size_t(count), 0);
  mSelCount = 0;
  mLowestSelectionIdx = -1;
  mFirstSelectionIdx = 0;
  mSelectOneTimer.stop();
  mPendingSelectIdx = -1;
  mDragOriginalSelection.clear();
  mMouseDownOnIdx = -1;
  // The layout comes after the new count is stored because the row count and the scroll maximum
  // derive from it. A scroll position beyond the new end is pulled back there.
  handleResize();
  viewport()->update();
}

void JaqFinderGrid::AppendCells(int count) {
  // Growth only: an equal or smaller count is ignored, since shrinking would leave the selection
  // count and the indexes pointing past the end.
  if (count <= mCellCount) return;
  mCellCount = count;
  // The resize keeps the existing bytes and appends zeros, so mSelCount and the lowest index
  // remain right without a rescan.
  mSel.resize(size_t(count), 0);
  handleResize();
  viewport()->update();
}

void JaqFinderGrid::SetCellWidth(int w) {
  w = std::min(std::max(w, mMinCellSize), mMaxCellSize);
  if (w == mCellWidth) return;
  mCellWidth = w;
  handleResize();
  viewport()->update();
  adjustSizeSlider();
}

void JaqFinderGrid::SetCellHeight(int h) {
  if (h == mCellHeight) return;
  mCellHeight = h;
  handleResize();
  viewport()->update();
  adjustSizeSlider();
}

void JaqFinderGrid::SetCellInset(int inset) {
  if (inset == mCellInset) return;
  mCellInset = inset;
  handleResize();
  viewport()->update();
}

void JaqFinderGrid::SetCellSize(int size) {
  size = std::min(std::max(size, mMinCellSize), mMaxCellSize);
  if (size == mCellWidth && size == mCellHeight) return;
  mCellWidth = mCellHeight = size;
  handleResize();
  viewport()->update();
  adjustSizeSlider();
}

// ---------------------------------------------------------------- layout

void JaqFinderGrid::handleResize() {
  const int W = viewport()->width();
  const int H = viewport()->height();
  // The scroll value is never negative, so -1 matches no position and makes the next paint report
  // ViewChanged even if the value itself stays the same.
  mLastScrollPos = -1;
  // Example: a viewport of 450 x 250, cells of 100 x 100 and an inset of 5 give 450 / 110 = 4
  // columns, slots 112 wide and 110 high, and 2 fully visible rows. Ten cells need (10 + 3) / 4 =
  // 3 rows, so the scroll maximum is 330 - 250 = 80 and the page step 220.
  mColsPerRow = idiv(W, mCellWidth + 2 * mCellInset);
  // A cell wider than the viewport still gets one column; this also keeps the later divisions by
  // the column count meaningful.
  if (mColsPerRow <= 0) mColsPerRow = 1;
  mGridWidth = idiv(W, mColsPerRow);
  mGridHeight = mCellHeight + 2 * mCellInset;
  mFullyVisibleRows = idiv(H, mGridHeight);
  mRowCount = idiv(mCellCount + mColsPerRow - 1, mColsPerRow);
  QScrollBar* sb = verticalScrollBar();
  // Computed in double because rows times height can exceed an int; the clamp then brings the
  // result into the scroll bar's range.
  const double total = double(mRowCount) * double(mGridHeight) - double(H);
  const int maximum = int(std::clamp(total, 0.0, double(INT32_MAX)));
  sb->setMaximum(maximum);  // pulls a larger value down to the maximum
  sb->setPageStep(std::max(1, mFullyVisibleRows * mGridHeight));
}

void JaqFinderGrid::resizeEvent(QResizeEvent* e) {
  QAbstractScrollArea::resizeEvent(e);
  handleResize();
}

void JaqFinderGrid::showEvent(QShowEvent* e) {
  QAbstractScrollArea::showEvent(e);
  handleResize();
}

// ---------------------------------------------------------------- painting

void JaqFinderGrid::paintEvent(QPaintEvent* e) {
  QPainter p(viewport());
  p.fillRect(e->rect(), palette().color(QPalette::Base));
  // Cells without area leave just the base colour, and the view change is not reported until they
  // have a size again.
  if (mCellWidth < 1 || mCellHeight < 1) return;
  QScrollBar* sb = verticalScrollBar();
  // The hook and the signal run before any cell is painted. The scroll value is read again
  // afterwards, so a scroll made by a handler counts as already seen and this paint uses the new
  // position.
  if (sb->value() != mLastScrollPos) {
    ViewChanged();
    emit ViewChangedSignal();
    mLastScrollPos = sb->value();
  }
  if (mGridHeight <= 0 || mColsPerRow <= 0 || mCellCount <= 0) return;
  const int V = sb->value();
  const int H = viewport()->height();
  const int C = mColsPerRow;
  // Example with 4 columns, slots 110 high, H = 250, V = 250 and 20 cells: first is 2 * 4 = 8,
  // last is (499 / 110 + 1) * 4 - 1 = 19, and the first row starts at -30. The -1 in V + H - 1
  // takes the last visible pixel, so a row beginning exactly at the bottom edge is not included.
  int first = idiv(V, mGridHeight) * C;
  int last = std::min((idiv(V + H - 1, mGridHeight) + 1) * C - 1, mCellCount - 1);
  int rowTop = -imod(V, mGridHeight);
  const QRegion& update = e->region();
  while (first <= last) {
    for (int c = 0; c < C && first <= last; ++c, ++first) {
      const int x = c * mGridWidth + idiv(mGridWidth - mCellWidth, 2);
      const int y = rowTop + mCellInset;
      const QRect cell(x, y, mCellWidth, mCellHeight);
      if (!update.isEmpty() && !update.intersects(cell)) continue;
      // The clip is set after the translation and is therefore in cell coordinates. The restore
      // undoes both, along with painter state that CellPaint changed, before the next cell.
      p.save();
      p.translate(x, y);
      p.setClipRect(QRect(0, 0, mCellWidth, mCellHeight));
      CellPaint(p, first);
      p.restore();
    }
    rowTop += mGridHeight;
  }
}

// ---------------------------------------------------------------- hit tests and positions

int JaqFinderGrid::CellAtXY(int x, int y, bool exact, bool askContent) const {
  const int Y = y + verticalScrollBar()->value();
  const int row = idiv(Y, mGridHeight);
  const int column = idiv(x, mGridWidth);
  const int index = row * mColsPerRow + column;
  if (index < 0 || index >= mCellCount) return -1;
  if (!exact) return index;
  // A point just left of the grid, such as x = -5, truncates to column 0, but its remainder of -5
  // lies below the offset and is rejected here. The vertical test below works the same way.
  const int cx = imod(x, mGridWidth);
  const int offset = idiv(mGridWidth - mCellWidth, 2);
  if (cx < offset || cx >= offset + mCellWidth) return -1;
  const int cy = imod(Y, mGridHeight);
  if (cy < mCellInset || cy >= mCellInset + mCellHeight) return -1;
  // The hook is asked last, with a point already known to lie inside the cell rectangle and
  // expressed relative to its corner.
  if (askContent && IsOutsideContent(cx - offset, cy - mCellInset, index)) return -1;
  return index;
}

std::optional<QPoint> JaqFinderGrid::gridXYOfCellIndex(int index, bool onlyVisible) const {
  // The column count is 0 until the first layout, so this test also guards the division below.
  if (index < 0 || index >= mCellCount || mColsPerRow < 1) return std::nullopt;
  const int row = index / mColsPerRow;
  const int column = index % mColsPerRow;
  const int top = row * mGridHeight - verticalScrollBar()->value();
  if (onlyVisible && (top + mGridHeight <= 0 || top >= viewport()->height())) return std::nullopt;
  return QPoint(column * mGridWidth, top);
}

std::optional<QPoint> JaqFinderGrid::CellXYOfCellIndex(int index) const {
  auto slot = gridXYOfCellIndex(index, false);
  if (!slot) return std::nullopt;
  return QPoint(slot->x() + idiv(mGridWidth - mCellWidth, 2), slot->y() + mCellInset);
}

int JaqFinderGrid::TopVisibleCell() const {
  const int V = verticalScrollBar()->value();
  // Adding half a slot rounds to the nearest row. With slots 110 high and 4 columns, V = 50 gives
  // row 0, while V = 60 gives 115 / 110 = 1 and so cell 4.
  const int v = idiv(V + idiv(mGridHeight, 2), mGridHeight) * mColsPerRow;
  return std::clamp(v, 0, std::max(0, mCellCount));
}

int JaqFinderGrid::BottomVisibleCell() const {
  const int V = verticalScrollBar()->value();
  const int H = viewport()->height();
  // The same rounding at the lower edge: V = 0, H = 250 and slots of 110 give 305 / 110 = 2 rows,
  // so the answer is cell 7. The third row shows only 30 pixels and does not count.
  const int v = idiv(V + H + idiv(mGridHeight, 2), mGridHeight) * mColsPerRow - 1;
  return std::clamp(v, 0, std::max(0, mCellCount));
}

// ---------------------------------------------------------------- scrolling

int JaqFinderGrid::ScrollValue() const { return verticalScrollBar()->value(); }

void JaqFinderGrid::SetScrollValue(int v) {
  QScrollBar* sb = verticalScrollBar();
  sb->setValue(std::clamp(v, sb->minimum(), sb->maximum()));
}

void JaqFinderGrid::ScrollToCell(int index) {
  // An index equal to the cell count is allowed: the End key passes it, and SetScrollValue limits
  // the result to the maximum.
  index = std::clamp(index, 0, std::max(0, mCellCount));
  SetScrollValue(idiv(index, mColsPerRow) * mGridHeight);
}

void JaqFinderGrid::ScrollCellsByRows(int n) {
  if (n == 0) return;
  SetScrollValue(ScrollValue() + n * mGridHeight);
}

// A row already fully on show causes no scroll. With 4 columns, slots of 110, H = 250 and V = 0,
// cell 8 has its top at 220 and its bottom at 330, so the view moves to 80.
void JaqFinderGrid::MakeCellVisible(int index) {
  const int top = idiv(index, mColsPerRow) * mGridHeight;
  const int V = ScrollValue();
  const int H = viewport()->height();
  if (top < V)
    SetScrollValue(top);
  else if (V + H < top + mGridHeight)
    SetScrollValue(top + mGridHeight - H);
}

void JaqFinderGrid::scrollerValueChanged() {
  // The value is the user's (or ours) as it stands: no acceleration is ever
  // applied to a position, only to wheel deltas.
  if (mIgnoreChangeEvents) return;
  mLastScrollPos = -1;
}

void JaqFinderGrid::scrollContentsBy(int, int dy) {
  // What stays on show moves with the scroll (the viewport is opaque, so Qt
  // copies its pixels); only the rows scrolled in are painted.
  if (std::abs(dy) < viewport()->height())
    viewport()->scroll(0, dy);
  else
    viewport()->update();
}

// ---------------------------------------------------------------- invalidation

void JaqFinderGrid::InvalidateCell(int index, bool immediately) {
  if (mClosing) return;
  if (UseRefreshRectOnCellUpdate || immediately)
    refreshCell(index);
  else
    viewport()->update();
}

void JaqFinderGrid::refreshCell(int index) {
  // A cell out of view yields no position and costs nothing. repaint() paints before it returns,
  // unlike update(), so this must not be reached from within CellPaint, where it could recurse.
  if (auto pos = gridXYOfCellIndex(index, true)) viewport()->repaint(QRect(*pos, QSize(mGridWidth, mGridHeight)));
}

void JaqFinderGrid::InvalidateAllCells() {
  if (mClosing) return;
  viewport()->update();
}

void JaqFinderGrid::Close() {
  // Makes a second call harmless: an owner may close the grid early and the destructor calls this
  // again.
  if (mClosing) return;
  mClosing = true;
  mSelectOneTimer.stop();
  mDragScrollTimer.stop();
  SetSizeSlider(nullptr);
}

// ---------------------------------------------------------------- cell size and slider

int JaqFinderGrid::SliderToCellSize(int v, int sliderMin, int sliderMax, int minCell, int maxCell) {
  // Example for a slider of 0 to 100 and cells of 50 to 300: v = 50 gives t = 0.5, and 50 + (2.449
  // - 1) * 250 / 5 = 122.47 is truncated to 122. Equal slider steps thus change small cells by
  // fewer pixels than large ones.
  const double range = double(sliderMax - sliderMin);
  if (range == 0) return minCell;
  const double t = double(v) / range;
  const double size = minCell + (std::pow(6.0, t) - std::pow(6.0, 0.0)) * (maxCell - minCell) / (6.0 - 1.0);
  return int(size);
}

int JaqFinderGrid::CellSizeToSliderValue(int width, int sliderMin, int sliderMax, int minCell, int maxCell) {
  // The bisection relies on sizes that do not fall as the slider value rises. With a slider of 0
  // to 100 and cells of 50 to 300, width 50 probes 50, 24, 11, 5, 2 and then 0, which matches. An
  // empty slider range returns its minimum.
  int lo = sliderMin, hi = sliderMax, mid = lo;
  while (lo < hi) {
    mid = (lo + hi) / 2;
    const int s = SliderToCellSize(mid, sliderMin, sliderMax, minCell, maxCell);
    if (s == width) break;
    if (width < s)
      hi = mid - 1;
    else
      lo = mid + 1;
  }
  return mid;
}

void JaqFinderGrid::adjustSizeSlider() {
  // The QPointer turns null when the slider is destroyed elsewhere, so this test covers that case
  // as well as a detached slider.
  if (!mSizeSlider) return;
  const int v =
      CellSizeToSliderValue(mCellWidth, mSizeSlider->minimum(), mSizeSlider->maximum(), mMinCellSize, mMaxCellSize);
  if (mSizeSlider->value() == v) return;
  mLastScrollPos = -1;
  // setValue emits valueChanged synchronously; without the flag it would re-enter
  // sizeSliderChanged and set the cell size again from the slider's coarser scale.
  mIgnoreChangeEvents = true;
  mSizeSlider->setValue(v);
  mIgnoreChangeEvents = false;
}

void JaqFinderGrid::sizeSliderChanged() {
  if (mIgnoreChangeEvents || !mSizeSlider) return;
  const int size = SliderToCellSize(mSizeSlider->value(), mSizeSlider->minimum(), mSizeSlider->maximum(), mMinCellSize,
                                    mMaxCellSize);
  // When the hook returns true, the subclass has taken over the new size and the grid leaves its
  // own dimensions alone.
  if (!CellSizeChanged(size)) {
    mLastScrollPos = -1;
    SetCellSize(size);
  }
}

void JaqFinderGrid::SetSizeSlider(QSlider* slider) {
  // The previous connection must go first, or the old slider would continue to trigger size
  // changes.
  if (mSizeSlider) disconnect(mSliderConnection);
  mSizeSlider = slider;
  if (!slider) return;
  mSliderConnection = connect(slider, &QSlider::valueChanged, this, [this] { sizeSliderChanged(); });
  sizeSliderChanged();
}

// ---------------------------------------------------------------- focus

void JaqFinderGrid::SetFocus() { setFocus(Qt::OtherFocusReason); }
bool JaqFinderGrid::HasFocus() const { return hasFocus(); }

void JaqFinderGrid::focusInEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusInEvent(e);
  viewport()->update();
  GridGotFocus();
}

void JaqFinderGrid::focusOutEvent(QFocusEvent* e) {
  QAbstractScrollArea::focusOutEvent(e);
  viewport()->update();
  GridLostFocus();
}

void JaqFinderGrid::changeEvent(QEvent* e) {
  QAbstractScrollArea::changeEvent(e);
  // Repaints on window activation only when something is selected, so that cells whose selected
  // look depends on the active window are refreshed.
  if (e->type() == QEvent::ActivationChange && mSelCount > 0) viewport()->update();
}

// ---------------------------------------------------------------- selection

bool JaqFinderGrid::Selected(int index) const { return index >= 0 && index < mCellCount && mSel[size_t(index)] != 0; }

// Together with removeSel and clearSel this keeps mSelCount equal to the number of set bytes. The
// test makes repeated additions count once. The index is not checked here, so callers must pass a
// valid one.
void JaqFinderGrid::addSel(int i) {
  if (!mSel[size_t(i)]) {
    mSel[size_t(i)] = 1;
    ++mSelCount;
  }
}

void JaqFinderGrid::removeSel(int i) {
  if (mSel[size_t(i)]) {
    mSel[size_t(i)] = 0;
    --mSelCount;
  }
}

// Leaves the lowest index and the anchor untouched; callers must set or recompute them before
// announcing the change.
void JaqFinderGrid::clearSel() {
  if (mSelCount == 0) return;
  std::fill(mSel.begin(), mSel.end(), 0);
  mSelCount = 0;
}

void JaqFinderGrid::recomputeLowest() {
  mLowestSelectionIdx = -1;
  if (mSelCount == 0) return;
  auto it = std::find(mSel.begin(), mSel.end(), uint8_t(1));
  if (it != mSel.end()) mLowestSelectionIdx = int(it - mSel.begin());
}

// Called last by the mutators, so the hook and then the signal's receivers find the set, count and
// lowest index in agreement.
void JaqFinderGrid::selectionActed() {
  viewport()->update();
  SelectionChanged();
  emit SelectionChangedSignal();
}

void JaqFinderGrid::SetSelected(int index, bool value) {
  // Setting a cell to the state it already has ends here, without a repaint or a notification.
  if (index < 0 || index >= mCellCount || value == Selected(index)) return;
  if (!value) {
    removeSel(index);
  } else {
    if (SelectionType == 0 && mSelCount > 0) clearSel();
    addSel(index);
    // The cell that begins a selection becomes the anchor; further cells leave it where it was.
    if (mSelCount == 1) mFirstSelectionIdx = index;
  }
  recomputeLowest();
  selectionActed();
}

void JaqFinderGrid::SelectAll() {
  if (SelectionType != 1) return;
  if (mCellCount < 1) {
    mFirstSelectionIdx = mLowestSelectionIdx = -1;
  } else {
    mFirstSelectionIdx = mLowestSelectionIdx = 0;
    std::fill(mSel.begin(), mSel.end(), 1);
    mSelCount = mCellCount;
  }
  selectionActed();
}

void JaqFinderGrid::SelectSingleCell(int index) {
  if (index < 0 || index >= mCellCount) return;
  // With exactly one cell selected, the lowest index is that cell, so this detects an unchanged
  // selection without a scan and without notifying.
  if (mSelCount == 1 && index == mLowestSelectionIdx) return;
  mLowestSelectionIdx = mFirstSelectionIdx = index;
  clearSel();
  addSel(index);
  selectionActed();
}

int JaqFinderGrid::SelectedCellIndex() const {
  if (mLowestSelectionIdx < 0) return -1;
  return std::min(mLowestSelectionIdx, mCellCount - 1);
}

std::vector<int> JaqFinderGrid::SelectedCells() const {
  std::vector<int> out;
  out.reserve(size_t(mSelCount));
  // Starts at the lowest selected cell and stops once mSelCount cells are found, so a small
  // selection near its start does not cost a walk over the whole grid.
  for (int i = std::max(0, mLowestSelectionIdx); i < mCellCount && int(out.size()) < mSelCount; ++i)
    if (mSel[size_t(i)]) out.push_back(i);
  return out;
}

int JaqFinderGrid::HighestSelectedCellIdx() const {
  if (mSelCount == 0) return -1;
  for (int i = mCellCount - 1; i >= 0; --i)
    if (mSel[size_t(i)]) return i;
  return -1;
}

void JaqFinderGrid::SelectNone() {
  if (mSelCount == 0) return;
  clearSel();
  mFirstSelectionIdx = 0;
  mLowestSelectionIdx = -1;
  selectionActed();
}

void JaqFinderGrid::SelectCells(const std::vector<int>& indexes) {
  // The old set is dropped first, duplicates count once, and the anchor stays. Listeners are
  // notified even if the resulting set is the same as before.
  clearSel();
  for (int i : indexes)
    if (i >= 0 && i < mCellCount) addSel(i);
  recomputeLowest();
  selectionActed();
}

// The ends are clipped to the cells, and a first above last covers nothing, which in Replace mode
// leaves an empty selection. The anchor is not moved, so after Shift ranges from 3 to 7, a Shift
// click on 5 gives 3 to 5.
void JaqFinderGrid::SelectRange(int first, int last, SelectionModes mode) {
  first = std::max(first, 0);
  last = std::min(last, mCellCount - 1);
  if (mode == Replace) clearSel();
  for (int i = first; i <= last; ++i) {
    switch (mode) {
      case Replace:
      case Add: addSel(i); break;
      case Remove: removeSel(i); break;
      case Toggle:
        if (mSel[size_t(i)])
          removeSel(i);
        else
          addSel(i);
        break;
    }
  }
  recomputeLowest();
  selectionActed();
}

bool JaqFinderGrid::EditSelectAll() {
  if (!HasFocus() || SelectionType != 1) return false;
  SelectAll();
  return true;
}

bool JaqFinderGrid::EditClear() {
  if (!HasFocus()) return false;
  SelectNone();
  return true;
}

void JaqFinderGrid::contentEnableMenuItems() {
  // Without the focus the menu items are left as they are, so another widget's enabling is not
  // disturbed.
  if (!HasFocus() || mClosing) return;
  if (SelectionType == 1)
    if (QAction* a = Menu::EditSelectAll()) a->setEnabled(true);
  if (SelectionCount() > 0)
    if (QAction* a = Menu::EditClear()) a->setEnabled(true);
  EnableMenuItems();
}

// ---------------------------------------------------------------- mouse

double JaqFinderGrid::doubleClickInterval() { return QApplication::doubleClickInterval() / 1000.0; }

void JaqFinderGrid::mousePressEvent(QMouseEvent* e) {
  handleMouseDown(*e);
  e->accept();
}

void JaqFinderGrid::mouseDoubleClickEvent(QMouseEvent* e) {
  // The second press of a double click is a press like the first; the
  // release decides whether it completes a double click.
  handleMouseDown(*e);
  e->accept();
}

void JaqFinderGrid::mouseMoveEvent(QMouseEvent* e) {
  const QPoint pos = e->position().toPoint();
  // Both tests are needed: mButtonDown says that the left press began in this grid, and the event
  // says that the button is still held.
  if (mButtonDown && (e->buttons() & Qt::LeftButton))
    handleMouseDrag(pos.x(), pos.y());
  else
    GridMouseMove(pos.x(), pos.y());
  e->accept();
}

void JaqFinderGrid::mouseReleaseEvent(QMouseEvent* e) {
  if (mButtonDown && e->button() == Qt::LeftButton) {
    mButtonDown = false;
    const QPoint pos = e->position().toPoint();
    handleMouseUp(pos.x(), pos.y());
  }
  e->accept();
}

void JaqFinderGrid::handleMouseDown(const QMouseEvent& e) {
  setFocus(Qt::MouseFocusReason);
  const int x = int(e.position().x());
  const int y = int(e.position().y());
  mMouseDownWithShift = e.modifiers() & Qt::ShiftModifier;
  mMouseDownWithCmd = e.modifiers() & Qt::ControlModifier;
  const bool plain = !mMouseDownWithShift && !mMouseDownWithCmd;
  // Only a plain press consults IsOutsideContent. With Shift or Ctrl the full cell rectangle
  // counts as a hit.
  const int hit = CellAtXY(x, y, true, plain);
  // A new press cancels the delayed reduction to one cell, which is how a double click keeps a
  // multiple selection.
  mSelectOneTimer.stop();
  mPendingSelectIdx = -1;
  if (e.button() != Qt::LeftButton) {
    // A secondary press is offered to the subclass (its context menu) and
    // starts no gesture.
    if (hit >= 0) {
      const QPoint corner = CellXYOfCellIndex(hit).value_or(QPoint());
      CellClick(hit, x - corner.x(), y - corner.y(), e);
    }
    return;
  }
  mButtonDown = true;
  // Stored in grid coordinates, with the scroll value added, so the press point stays on the same
  // cells when the view scrolls during the gesture.
  mMouseDownPoint = QPoint(x, y + ScrollValue());
  mDragIsValid = false;
  if (hit < 0) {
    mDraggingToSelect = true;
    mMouseDownCellIdx = -1;
    mMouseDownOnIdx = -1;
    if (!plain) {
      mDragOriginalSelection = SelectedCells();
      mDragSelectionMode = Toggle;
    } else {
      mDragOriginalSelection.clear();
      mDragSelectionMode = Replace;
    }
    return;
  }
  mDraggingToSelect = false;
  mMouseDownCellIdx = hit;
  const QPoint corner = CellXYOfCellIndex(hit).value_or(QPoint());
  // When CellClick claims the press, the release selects nothing, but mMouseDownCellIdx is still
  // set, so a drag from the cell can follow.
  mMouseDownOnIdx = CellClick(hit, x - corner.x(), y - corner.y(), e) ? -1 : hit;
}

void JaqFinderGrid::handleMouseDrag(int x, int y) {
  mDragNow = QPoint(x, y + ScrollValue());
  const QPoint d = mDragNow - mMouseDownPoint;
  // Movement under 3 pixels is treated as jitter: (2, 2) measures about 2.8 and is no drag, while
  // (3, 0) is. Scrolling since the press counts as movement too.
  mDragIsValid = std::hypot(double(d.x()), double(d.y())) >= 3.0;
  if (mDraggingToSelect) {
    // The band is applied afresh to the selection held at the press, so toggles do not accumulate
    // between moves. From {2, 3}, a toggling band over 3 to 5 gives {2, 4, 5}; shrinking it to
    // cell 3 gives {2}.
    SelectCells(mDragOriginalSelection);
    if (mDragIsValid) {
      auto [first, last] = cellRangeBetweenSelectionPoints(mMouseDownPoint, mDragNow);
      SelectRange(first, last, mDragSelectionMode);
    }
    const int H = viewport()->height();
    int change = 0;
    if (y > H)
      change = std::min(H, y - H);
    else if (y < 0)
      change = -std::min(H, -y);
    mDragScrollChange = change;
    if (change != 0) {
      if (!mDragScrollTimer.isActive()) mDragScrollTimer.start();
    } else {
      mDragScrollTimer.stop();
    }
    viewport()->update();
    return;
  }
  if (mDragIsValid && mMouseDownCellIdx >= 0) {
    // Converts the press back to viewport coordinates at the present scroll position, where the
    // cell corner is measured as well.
    const QPoint press(mMouseDownPoint.x(), mMouseDownPoint.y() - ScrollValue());
    // Runs once per drag, because handleMouseSelection clears mMouseDownOnIdx. An unselected cell
    // is selected before CellDrag sees it, while a member of a larger selection leaves that
    // selection whole.
    if (mMouseDownOnIdx >= 0) handleMouseSelection(press.x(), press.y(), true);
    const QPoint corner = CellXYOfCellIndex(mMouseDownCellIdx).value_or(QPoint());
    CellDrag(mMouseDownCellIdx, press.x() - corner.x(), press.y() - corner.y(), corner.x(), corner.y());
  }
}

void JaqFinderGrid::handleMouseUp(int x, int y) {
  if (mDraggingToSelect) {
    mDragScrollTimer.stop();
    mDraggingToSelect = false;
    mDragOriginalSelection.clear();
    viewport()->update();
    return;
  }
  if (mMouseDownOnIdx >= 0) handleMouseSelection(x, y, false);
}

void JaqFinderGrid::handleMouseSelection(int x, int y, bool fromDrag) {
  const int i = mMouseDownOnIdx;
  // Cleared at once so that the release after a drag does not select again. The range test below
  // covers cells that disappeared since the press.
  mMouseDownOnIdx = -1;
  if (i < 0 || i >= mCellCount) return;
  const int64_t now = gClock();
  const bool s = Selected(i);
  const bool release = !fromDrag;
  // A double click needs a release on a cell that is already selected, less than 4 pixels from the
  // recorded click on both axes and within the interval. The selection state is taken before the
  // code below changes it.
  const bool D = release && s && std::abs(x - mLastClickX) < 4 && std::abs(y - mLastClickY) < 4 &&
                 double(now - mLastClickTicks) < doubleClickInterval() * 1000.0;
  if (SelectionType == 0) {
    if (!s)
      SelectSingleCell(i);
    else if (mMouseDownWithCmd && release)
      SelectNone();
  } else if (SelectionType == 1) {
    if (mMouseDownWithCmd && release) {
      SetSelected(i, !s);
    } else if (mMouseDownWithShift && release) {
      SelectRange(std::min(i, mFirstSelectionIdx), std::max(i, mFirstSelectionIdx), Replace);
    } else if (!s) {
      SelectSingleCell(i);
    } else if (release && !D) {
      // With 2, 5 and 7 selected, a plain click on 5 changes nothing yet; if no press follows
      // within the interval, the timer leaves only 5 selected.
      mSelectOneTimer.start(std::max(1, int(doubleClickInterval() * 1000)));
      mPendingSelectIdx = i;
    }
    // With several cells selected the anchor stays put, so successive Shift clicks measure from
    // the same cell.
    if (mSelCount == 0)
      mFirstSelectionIdx = 0;
    else if (mSelCount == 1)
      mFirstSelectionIdx = i;
  }
  if (D) {
    CellDoubleClick(i);
  } else if (release) {
    // Only releases that did not complete a double click are recorded. The selection step at the
    // start of a drag is not, so it cannot serve as a first click.
    mLastClickTicks = now;
    mLastClickX = x;
    mLastClickY = y;
  }
}

std::pair<int, int> JaqFinderGrid::cellRangeBetweenSelectionPoints(QPoint p1, QPoint p2) const {
  const int W = mGridWidth, G = mGridHeight, C = mColsPerRow;
  const int margin = idiv(W - mCellWidth, 2);
  // Points in the gaps between cells are adjusted so that the band starts at the next cell in its
  // direction. With slots of 100 x 100, cells of 80 x 80, an inset of 10 and 5 columns, (95, 50)
  // to (250, 150) gives k1 = 0 and k2 = 7; 95 is past the cell's right edge at 90, so the range is
  // 1 to 7. The result may be inverted, which SelectRange treats as empty.
  int k1 = idiv(p1.y(), G) * C + idiv(p1.x(), W);
  const int k2 = idiv(p2.y(), G) * C + idiv(p2.x(), W);
  if (k1 < k2) {
    if (imod(p1.x(), W) >= margin + mCellWidth) k1 += 1;
    if (imod(p1.y(), G) >= mCellInset + mCellHeight) k1 += C;
    return {k1, k2};
  }
  if (imod(p1.x(), W) < margin) k1 -= 1;
  if (imod(p1.y(), G) < mCellInset) k1 -= C;
  return {k2, k1};
}

void JaqFinderGrid::selectOneTimerAction() {
  mSelectOneTimer.stop();
  if (mPendingSelectIdx >= 0 && mPendingSelectIdx < mCellCount) SelectSingleCell(mPendingSelectIdx);
  mPendingSelectIdx = -1;
}

void JaqFinderGrid::dragScrollTimerAction() {
  if (mDragScrollChange != 0) SetScrollValue(ScrollValue() + mDragScrollChange);
}

bool JaqFinderGrid::viewportEvent(QEvent* e) {
  switch (e->type()) {
    case QEvent::Enter: GridMouseEnter(); break;
    case QEvent::Leave: GridMouseExit(); break;
    default: break;
  }
  // The base class must still get the event: it turns viewport events into the paint, mouse and
  // wheel handlers above.
  return QAbstractScrollArea::viewportEvent(e);
}

// ---------------------------------------------------------------- wheel

int JaqFinderGrid::WheelNotchPixels() { return std::max(1, QApplication::wheelScrollLines()) * 16; }

int JaqFinderGrid::AccelerateWheelDelta(double delta, bool precise, double scrollingDeltaY) {
  if (std::abs(delta) <= 2) return int(delta);
  // The two values have opposite signs, so subtracting doubles the step: a scrolling delta of -10
  // gives delta 10 and a step of 10 - (-10) = 20.
  if (precise) return int(delta - float(scrollingDeltaY));
  return int(delta);
}

void JaqFinderGrid::wheelEvent(QWheelEvent* e) {
  // Deltas in pixels, positive downward. A touchpad gives pixels itself; a
  // wheel gives eighths of a degree, 120 a notch.
  const bool precise = !e->pixelDelta().isNull();
  double delta = 0;
  double scrolling = 0;
  if (precise) {
    scrolling = e->pixelDelta().y();
    delta = -scrolling;
  } else {
    // With three scroll lines a notch is 48 pixels, so an angle delta of -120 scrolls down by 48.
    delta = -e->angleDelta().y() / 120.0 * WheelNotchPixels();
  }
  if (delta != 0) SetScrollValue(ScrollValue() + AccelerateWheelDelta(delta, precise, scrolling));
  // Accepted even at the end of the range, so an enclosing scroll area does not start moving when
  // the grid can go no further.
  e->accept();
}

// ---------------------------------------------------------------- keys

void JaqFinderGrid::keyPressEvent(QKeyEvent* e) {
  // The subclass goes first and can thereby replace the grid's own scrolling keys.
  if (KeyDown(e)) {
    e->accept();
    return;
  }
  switch (e->key()) {
    case Qt::Key_PageUp: ScrollCellsByRows(-mFullyVisibleRows); break;
    case Qt::Key_PageDown: ScrollCellsByRows(mFullyVisibleRows); break;
    case Qt::Key_Home: ScrollToCell(0); break;
    case Qt::Key_End: ScrollToCell(mCellCount); break;
    default:
      if (e->matches(QKeySequence::SelectAll) && EditSelectAll()) break;
      // An ignored key event travels on to the parent widget, as does the Select All shortcut when
      // the grid permits only one selected cell.
      e->ignore();
      return;
  }
  e->accept();
}

// ---------------------------------------------------------------- default answers

void JaqFinderGrid::CellPaint(QPainter&, int) {}
bool JaqFinderGrid::CellClick(int, int, int, const QMouseEvent&) { return false; }
void JaqFinderGrid::CellDoubleClick(int) {}
bool JaqFinderGrid::CellSizeChanged(int) { return false; }
void JaqFinderGrid::SelectionChanged() {}
void JaqFinderGrid::CellDrag(int, int, int, int, int) {}
bool JaqFinderGrid::KeyDown(QKeyEvent*) { return false; }
void JaqFinderGrid::ViewChanged() {}
// Rejecting no point means that plain presses hit the whole cell rectangle, just as modified ones
// do.
bool JaqFinderGrid::IsOutsideContent(int, int, int) const { return false; }
void JaqFinderGrid::GridMouseMove(int, int) {}
void JaqFinderGrid::GridMouseEnter() {}
void JaqFinderGrid::GridMouseExit() {}
void JaqFinderGrid::GridGotFocus() {}
void JaqFinderGrid::GridLostFocus() {}
void JaqFinderGrid::EnableMenuItems() {}
