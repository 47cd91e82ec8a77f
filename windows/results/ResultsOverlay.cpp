/*
 * Paints a translucent box with a message and a progress bar over its parent, repainting on a
 * timer between Show and Hide because the shared fraction sends no signal when it moves.
 */
#include "windows/results/ResultsOverlay.h"

#include <QPainter>
#include <QPainterPath>
#include <algorithm>

#include "core/Tr.h"

ResultsOverlay::ResultsOverlay(QWidget* window) : QWidget(window) {
  // Clicks pass through to the views beneath.
  setAttribute(Qt::WA_TransparentForMouseEvents, true);
  hide();
  mRepaint.setInterval(100);
  connect(&mRepaint, &QTimer::timeout, this, [this] { update(); });
}

void ResultsOverlay::Show() {
  mMessage = Tr::Updating();
  WindowBoundsChanged();
  raise();
  show();
  mRepaint.start();
}

void ResultsOverlay::Hide() {
  mRepaint.stop();
  hide();
}

void ResultsOverlay::WindowBoundsChanged() {
  QWidget* w = parentWidget();
  if (!w) return;
  // A 750 by 421 window gives a box of 375 by 210 at (187, 105); a window 300 high would give 150,
  // raised to 200.
  const int width = std::clamp(w->width() / 2, 200, 400), height = std::clamp(w->height() / 2, 200, 400);
  setGeometry((w->width() - width) / 2, (w->height() - height) / 2, width, height);
  update();
}

void ResultsOverlay::paintEvent(QPaintEvent*) {
  QPainter g(this);
  g.setRenderHint(QPainter::Antialiasing, true);
  QPainterPath box;
  box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
  g.fillPath(box, QColor(0, 0, 0, 150));
  g.setPen(Qt::white);
  QFont f = font();
  f.setPointSizeF(f.pointSizeF() * 1.3);
  f.setBold(true);
  g.setFont(f);
  g.drawText(QRect(0, 0, width(), height() / 2 + 10), Qt::AlignHCenter | Qt::AlignBottom, mMessage);
  const double p = mProgress->Fraction();
  // A negative fraction means no progress is known, so only the message is drawn.
  if (p >= 0) {
    const QRectF bar(width() * 0.15, height() / 2.0 + 24, width() * 0.7, 8);
    g.setPen(QColor(255, 255, 255, 200));
    g.setBrush(Qt::NoBrush);
    g.drawRoundedRect(bar, 4, 4);
    g.setBrush(Qt::white);
    g.drawRoundedRect(QRectF(bar.x(), bar.y(), bar.width() * p, bar.height()), 4, 4);
  }
}
