/*
 * Draws a small round button with a cross and emits Action when a press that began on it is
 * released inside it. The mouse handlers keep three flags, for tracking, hover and pushed, and
 * paintEvent picks its colours from the last two. A press must come first: moves and releases do
 * nothing until it has set tracking.
 */
#include "prefs/ClearPushButton.h"

#include <QMouseEvent>
#include <QPainter>

namespace Hotkeys {

ClearPushButton::ClearPushButton(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_Hover);
  resize(18, 18);
}

void ClearPushButton::updateDrawState(int x, int y) {
  const bool p = withInMe(x, y);
  // Repaints only when the pointer crosses the edge, not on every move of a drag.
  if (p != mDrawPushed) {
    mDrawPushed = p;
    repaint();
  }
}

void ClearPushButton::enterEvent(QEnterEvent*) {
  if (!isEnabled()) return;
  mDrawAttentive = true;
  repaint();
}

void ClearPushButton::leaveEvent(QEvent*) {
  mDrawAttentive = false;
  repaint();
}

void ClearPushButton::mousePressEvent(QMouseEvent* e) {
  if (!isEnabled() || !isVisible()) {
    e->ignore();
    return;
  }
  mTracking = true;
  updateDrawState(e->position().toPoint().x(), e->position().toPoint().y());
}

void ClearPushButton::mouseMoveEvent(QMouseEvent* e) {
  if (mTracking) updateDrawState(e->position().toPoint().x(), e->position().toPoint().y());
}

void ClearPushButton::mouseReleaseEvent(QMouseEvent* e) {
  if (!mTracking) return;
  mTracking = false;
  const QPoint pt = e->position().toPoint();
  // Releasing outside cancels the click.
  if (withInMe(pt.x(), pt.y())) emit Action();
  mDrawAttentive = false;
  mDrawPushed = false;
  repaint();
}

void ClearPushButton::paintEvent(QPaintEvent*) {
  if (!isVisible() || !isEnabled()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int cx = width() / 2, cy = height() / 2;
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(mDrawAttentive || mDrawPushed ? 0x888888 : 0xCCCCCC));
  // At 18 by 18 the centre is 9,9: the disc spans 3 to 15 and the cross 6 to 12.
  p.drawEllipse(QRect(cx - 6, cy - 6, 13, 13));
  p.setPen(QPen(QColor(mDrawPushed ? 0x000000 : 0xFFFFFF), 1.5));
  p.drawLine(cx - 3, cy - 3, cx + 3, cy + 3);
  p.drawLine(cx + 3, cy - 3, cx - 3, cy + 3);
}

}  // namespace Hotkeys
