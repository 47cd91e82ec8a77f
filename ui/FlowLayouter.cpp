/*
 * Re-flows one row of controls around their wanted widths. Both public apply calls, and the first
 * opening when AutoApply is set, end in applyAmong, which collects the row, records its gaps and
 * then moves and resizes the widgets. The gaps must be taken before any width changes, because
 * they are the only record of the designed spacing.
 */
#include "ui/FlowLayouter.h"

#include <QShowEvent>
#include <algorithm>
#include <numeric>
#include <vector>

#include "ui/ControlGeometry.h"

namespace {

// One control of the row, its rectangle in the pane's coordinates.
struct Member {
  QWidget* w;
  QPoint offset;  // host origin in pane coordinates
  int left() const { return w->x() + offset.x(); }
  int width() const { return w->width(); }
  void setLeft(int left) { w->move(left - offset.x(), w->y()); }
  void setWidth(int width) { w->resize(std::max(0, width), w->height()); }
};

QPoint originIn(QWidget* host, QWidget* pane) {
  if (host == pane) return {};
  if (pane->isAncestorOf(host)) return host->mapTo(pane, QPoint());
  // Neither widget need contain the other, so both are mapped to their shared window and
  // subtracted.
  if (host->window() == pane->window())
    return host->mapTo(host->window(), QPoint()) - pane->mapTo(pane->window(), QPoint());
  return {};
}

bool lockedBothSides(const QWidget* w) {
  unsigned locks = UITools::Locks(w);
  return (locks & UITools::LockLeft) && (locks & UITools::LockRight);
}

void applyOptimalWidth(Member& m) {
  // A control without this interface keeps its width but still holds its place in the row.
  if (auto* flow = dynamic_cast<FlowLayoutControl*>(m.w)) {
    int want = std::max<int32_t>(0, flow->FlowOptimalWidth());
    if (want != m.width()) m.setWidth(want);
  }
}

}  // namespace

FlowLayouter::FlowLayouter(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
}

bool FlowLayouter::isInsideMe(int32_t x, int32_t y) const {
  return x >= this->x() && x <= this->x() + width() && y >= this->y() && y <= this->y() + height();
}

void FlowLayouter::Open() {
  if (mOpened) return;
  // Set before the signals, so a handler that calls Open again returns at once; set without
  // AutoApply too, so turning that on later does not make Open apply.
  mOpened = true;
  if (!AutoApply) return;
  emit OpenWillAdjust();
  ApplyFlowLayout();
  emit OpenDidAdjust();
}

void FlowLayouter::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  Open();
}

void FlowLayouter::ApplyFlowLayout(QWidget* parent, const QList<QWidget*>& excluded) {
  QList<QWidget*> controls;
  if (QWidget* pane = parentWidget()) {
    QWidget* host = parent ? parent : pane;
    for (QObject* child : host->children())
      if (auto* w = qobject_cast<QWidget*>(child); w && !excluded.contains(w)) controls << w;
  }
  applyAmong(parent, controls);
}

void FlowLayouter::ApplyFlowLayoutAmong(QWidget* parent, const QList<QWidget*>& controls) {
  applyAmong(parent, controls);
}

void FlowLayouter::applyAmong(QWidget* parent, const QList<QWidget*>& controls) {
  mDidApply = true;

  // 1. Collect.
  std::vector<Member> row;
  if (QWidget* pane = parentWidget()) {
    QWidget* host = parent ? parent : pane;
    const QPoint offset = originIn(host, pane);
    for (QWidget* w : controls) {
      // The offset is valid for direct children of the host only, so others are dropped.
      if (!w || w == this || w->isWindow() || w->parentWidget() != host) continue;
      const int l = w->x() + offset.x(), t = w->y() + offset.y();
      if (isInsideMe(l, t) || isInsideMe(l + w->width(), t + w->height())) row.push_back(Member{w, offset});
    }
  }

  // 2. Order by left; controls at one left keep their creation order.
  std::stable_sort(row.begin(), row.end(), [](const Member& a, const Member& b) { return a.left() < b.left(); });

  // 3. Gaps: n + 1 of them, negative where controls overlap.
  std::vector<int> gaps;
  // A layouter at 10, 200 wide, with controls at 15 (50 wide) and 75 (40 wide) gives gaps 5, 10
  // and 95.
  gaps.reserve(row.size() + 1);
  int x = this->x();
  for (const Member& m : row) {
    gaps.push_back(m.left() - x);
    x = m.left() + m.width();
  }
  gaps.push_back(this->x() + width() - x);

  const int n = int(row.size());
  if (Anchor == 0) {
    x = this->x();
    for (int i = 0; i < n; ++i) {
      Member& m = row[size_t(i)];
      applyOptimalWidth(m);
      const int nl = x + gaps[size_t(i)];
      // The width is read back from the widget, whose size limits may have overridden the wanted
      // one. If the first control above grows to 70, the second moves to 95 and the layouter
      // becomes 220 wide, a delta of 20.
      x = nl + m.width();
      if (lockedBothSides(m.w) && m.left() != nl) m.setWidth(m.width() + m.left() - nl);
      if (m.left() != nl) m.setLeft(nl);
    }
    const int newWidth = std::max(0, x + gaps[size_t(n)] - this->x());
    if (newWidth != width()) {
      const int delta = newWidth - width();
      resize(newWidth, height());
      emit Resized(delta);
    }
  } else {
    // Walks from the right edge: the same growth leaves the second control at 75, puts the first
    // at -5 and the layouter at -10, a delta of -20.
    x = this->x() + width();
    for (int i = n - 1; i >= 0; --i) {
      Member& m = row[size_t(i)];
      applyOptimalWidth(m);
      const int nl = x - gaps[size_t(i + 1)] - m.width();
      if (m.left() != nl) {
        if (lockedBothSides(m.w))
          m.setWidth(m.width() + nl - m.left());
        else
          m.setLeft(nl);
      }
      // Read back rather than taken from nl, since a control locked on both sides kept its left
      // edge.
      x = m.left();
    }
    const int newLeft = x - gaps[0];
    if (newLeft != this->x()) {
      const int oldLeft = this->x();
      // The width takes up the shift of the left edge, so the right edge stays put unless the
      // width is clamped at 0.
      setGeometry(newLeft, y(), std::max(0, width() + oldLeft - newLeft), height());
      emit Resized(newLeft - oldLeft);
    }
  }
}
