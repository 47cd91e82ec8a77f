#pragma once
// The look the scope bar's items and groups share: the text font and its
// measure, whole pixels, the capsule under an item or a pop-up, the colours.
//
// GUI thread only.
#include <QColor>
#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QString>
#include <cmath>

namespace QvScopeBarLook {

inline QFont textFont(bool bold) {
  QFont f;
  f.setPixelSize(12);
  f.setBold(bold);
  return f;
}

inline double textWidth(const QString& s, bool bold = true) {
  static const QFontMetricsF boldMetrics(textFont(true));
  static const QFontMetricsF plainMetrics(textFont(false));
  return (bold ? boldMetrics : plainMetrics).horizontalAdvance(s);
}

inline int whole(double v) { return int(std::lround(v)); }

// One rounded capsule: the pressed, hovered and plain looks of items and pop-ups.
inline void drawCapsule(QPainter& g, int x, int y, int w, const QColor& fill, const QColor& line) {
  if (w <= 0) return;
  QPainterPath p;
  p.addRoundedRect(QRectF(x + 0.5, y + 0.5, w - 1.0, 19.0), 9.5, 9.5);
  g.setRenderHint(QPainter::Antialiasing, true);
  g.fillPath(p, fill);
  if (line.isValid()) {
    g.setPen(line);
    g.drawPath(p);
  }
  g.setRenderHint(QPainter::Antialiasing, false);
}

inline const QColor kPressed(0x6E, 0x6E, 0x6E);
inline const QColor kHover(0xA8, 0xA8, 0xA8);
inline const QColor kPlainText(0x33, 0x33, 0x33);
inline const QColor kLightText(0xFD, 0xFD, 0xFD);

}  // namespace QvScopeBarLook
