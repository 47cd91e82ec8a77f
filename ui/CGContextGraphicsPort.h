#pragma once
// CGContextGraphicsPort: a fill context over a QPainter: set a fill colour
// (0xRRGGBB and an alpha), fill a rectangle. A context made without a painter
// fills nothing.
//
// GUI thread when painting on a widget; any thread on a QImage of its own.
class QPainter;

#include <QColor>

#include "core/Color.h"
#include "ui/CoreGraphicsReduced.h"

namespace CoreGraphicsReduced {

/// A fill context over a painter the caller keeps alive (never owned).
class CGContextGraphicsPort {
 public:
  CGContextGraphicsPort() = default;
  explicit CGContextGraphicsPort(QPainter* painter) : mPainter(painter) {}

  bool IsNULL() const { return mPainter == nullptr; }
  /// Only the colour's low three bytes count (0xRRGGBB); alpha 0..1.
  void SetFillColor(Color c, double alpha);
  /// Fills `r` with the fill colour; nothing without a painter.
  void FillRect(const CGRect& r);
  QColor FillColor() const { return mFill; }

 private:
  QPainter* mPainter = nullptr;
  QColor mFill = Qt::black;
};

}  // namespace CoreGraphicsReduced
