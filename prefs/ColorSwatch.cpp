#include "prefs/ColorSwatch.h"

#include <QColor>
#include <QMouseEvent>
#include <QPainter>

ColorSwatch::ColorSwatch(QWidget* parent) : QWidget(parent) { setCursor(Qt::PointingHandCursor); }

void ColorSwatch::SetFillColor(Color c) {
  if (c == mFill) return;
  mFill = c;
  update();
}

void ColorSwatch::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), QColor(mFill.Red(), mFill.Green(), mFill.Blue()));
  p.setPen(QPen(Qt::black, 1));
  p.drawRect(rect().adjusted(0, 0, -1, -1));
}

void ColorSwatch::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    const QPoint pos = event->position().toPoint();
    emit MouseDown(pos.x(), pos.y());
  }
  event->accept();
}
