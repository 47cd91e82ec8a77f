/*
 * Shows one icon, frozen at the first show, in a variant that PaintedImage picks afresh from the
 * button's state on each paint.
 */
#include "ui/CustomButton.h"

#include <QEvent>
#include <QPainter>

#include "ui/IconTint.h"

CustomButton::CustomButton(QWidget* parent) : QAbstractButton(parent) { setFocusPolicy(Qt::NoFocus); }

void CustomButton::showEvent(QShowEvent* e) {
  QAbstractButton::showEvent(e);
  // Show events recur after a hide, so the flag keeps the first icon.
  if (!mOpened) {
    mOpened = true;
    mIcon = Icon;
  }
}

QImage CustomButton::PaintedImage() const {
  if (!isEnabled() || !isActiveWindow()) return UITools::Icons::DisabledVersion(mIcon);
  if (isDown()) return UITools::Icons::SelectedVersion(mIcon);
  return mIcon;
}

void CustomButton::paintEvent(QPaintEvent*) {
  const QImage image = PaintedImage();
  if (image.isNull()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(rect(), image);  // scaled to the button, proportions not kept
}

bool CustomButton::hitButton(const QPoint& pos) const {
  // At width 20, x from 1 to 19 counts.
  return pos.x() > 0 && pos.x() < width() && pos.y() > 0 && pos.y() < height();
}

void CustomButton::changeEvent(QEvent* e) {
  QAbstractButton::changeEvent(e);
  // PaintedImage depends on both states, so either change needs a repaint.
  if (e->type() == QEvent::ActivationChange || e->type() == QEvent::EnabledChange) update();
}
