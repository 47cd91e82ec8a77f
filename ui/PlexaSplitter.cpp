/*
 * Keeps a draggable bar between two controls within limits and reports its moves. Drags,
 * Reposition and resizes all take their limits from clamp, and the position is stored nowhere but
 * in QSplitter's sizes. Reposition does nothing until two controls are attached.
 */
#include "ui/PlexaSplitter.h"

#include <QPainter>
#include <QResizeEvent>
#include <QSplitterHandle>
#include <algorithm>

namespace {

class DotsHandle : public QSplitterHandle {
 public:
  DotsHandle(Qt::Orientation o, QSplitter* parent) : QSplitterHandle(o, parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    if (!isEnabled() || !window()->isActiveWindow()) return;
    QPainter g(this);
    const int cx = width() / 2, cy = height() / 2;
    const bool across = orientation() == Qt::Vertical;
    for (int d : {0, 4, 8, -4, -8}) {
      const int x = across ? cx + d : cx, y = across ? cy : cy + d;
      g.setPen(QColor(0x33, 0x33, 0x33));
      g.drawPoint(x, y);
      g.setPen(QColor(0xFF, 0xFF, 0xFF));
      g.drawPoint(x + 1, y + 1);
    }
  }
};

}  // namespace

PlexaSplitter::PlexaSplitter(bool across, QWidget* parent) : QSplitter(across ? Qt::Vertical : Qt::Horizontal, parent) {
  setChildrenCollapsible(true);
  setHandleWidth(10);
  setOpaqueResize(true);
  connect(this, &QSplitter::splitterMoved, this, [this](int pos, int) {
    // QSplitter has already moved the bar here, so one dragged past a limit is put back by
    // Reposition, which emits Moved itself; falling through would signal twice.
    const int c = clamp(pos);
    if (c != pos) {
      Reposition(c);
      return;
    }
    emit Moved();
  });
}

QSplitterHandle* PlexaSplitter::createHandle() { return new DotsHandle(orientation(), this); }

void PlexaSplitter::Attach(QWidget* control) {
  addWidget(control);
  control->setMinimumSize(0, 0);
  // Needs the index addWidget just gave; without it the control's minimumSizeHint would still keep
  // it from shrinking to nothing.
  setCollapsible(count() - 1, true);
}

int PlexaSplitter::extent() const { return orientation() == Qt::Vertical ? height() : width(); }

int PlexaSplitter::Position() const {
  const QList<int> s = sizes();
  return s.isEmpty() ? 0 : s.front();
}

int PlexaSplitter::clamp(int position) const {
  const int total = extent();
  // With a total of 100, limits 40 and 70 and a bar of 10, position 0 becomes 40, then 20.
  position = std::max(position, MinTopLeft);
  position = std::min(position, total - MinBottomRight - handleWidth());
  return std::max(position, 0);
}

void PlexaSplitter::Reposition(int position) {
  if (!isEnabled() || count() < 2) return;
  const int target = clamp(position);
  const int before = Position();
  const int rest = std::max(0, extent() - handleWidth() - target);
  setSizes({target, rest});
  if (Position() != before) emit Moved();
}

void PlexaSplitter::resizeEvent(QResizeEvent* e) {
  // The base class shares out the new size first, so Position below reads the result.
  QSplitter::resizeEvent(e);
  // Keep the bar within its limits when the splitter shrinks.
  if (count() >= 2 && clamp(Position()) != Position()) Reposition(Position());
}
