/*
 * Keeps one fill colour, converted from 8-bit components to fractions, and paints each rectangle
 * with it until SetFillColor replaces it; coordinates stay fractional.
 */
#include "ui/CGContextGraphicsPort.h"

#include <QPainter>
#include <QRectF>

namespace CoreGraphicsReduced {

void CGContextGraphicsPort::SetFillColor(Color c, double alpha) {
  const float r = float(c.Red() / 255.0), g = float(c.Green() / 255.0), b = float(c.Blue() / 255.0);
  mFill = QColor::fromRgbF(r, g, b, float(alpha));
}

void CGContextGraphicsPort::FillRect(const CGRect& r) {
  if (!mPainter) return;
  mPainter->fillRect(QRectF(r.origin.x, r.origin.y, r.size.width, r.size.height), mFill);
}

}  // namespace CoreGraphicsReduced
