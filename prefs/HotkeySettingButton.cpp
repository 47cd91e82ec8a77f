#include "prefs/HotkeySettingButton.h"

#include <QMouseEvent>
#include <QPainter>

#include "ui/ControlGeometry.h"

namespace Hotkeys {

HotkeySettingButton::HotkeySettingButton(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::ClickFocus);
  setAttribute(Qt::WA_TranslucentBackground);
}

void HotkeySettingButton::SetCaption(const QString& c) {
  mCaption = c;
  update();
}

void HotkeySettingButton::SetTextSize(int pixels) {
  mTextSize = pixels;
  update();
}

void HotkeySettingButton::SetSelected(bool s) {
  mSelected = s;
  update();
}

void HotkeySettingButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int w = width(), h = height();
  p.setPen(QColor(0x888888));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), h / 2.0, h / 2.0);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), (h - 2) / 2.0, (h - 2) / 2.0);
  QFont f = font();
  if (mTextSize > 0) f.setPixelSize(UITools::ScaledToFont(mTextSize));
  p.setFont(f);
  p.setPen(mTextColor);
  const QFontMetrics fm(f);
  const int sw = fm.horizontalAdvance(mCaption);
  const int sh = fm.height();
  p.drawText((w - sw) / 2, (h + sh) / 2 + fm.ascent() - sh, mCaption);
}

void HotkeySettingButton::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  SetSelected(true);
}

void HotkeySettingButton::mouseMoveEvent(QMouseEvent* e) {
  const QPoint pt = e->position().toPoint();
  SetSelected(pt.x() >= 0 && pt.x() <= width() && pt.y() >= 0 && pt.y() <= height());
}

void HotkeySettingButton::mouseReleaseEvent(QMouseEvent*) {
  if (!mSelected) return;
  emit Action();
  SetSelected(false);
}

void HotkeySettingButton::focusOutEvent(QFocusEvent* e) {
  QWidget::focusOutEvent(e);
  emit LostFocus();
}

}  // namespace Hotkeys
