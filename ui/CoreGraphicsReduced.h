#pragma once
// CoreGraphicsReduced: the point, size and rectangle values that drawing code
// passes around (single-precision coordinates, laid out as four floats), and
// a fill context over a QPainter: set a fill colour (0xRRGGBB and an alpha),
// fill a rectangle. A context made without a painter fills nothing.
//
// GUI thread when painting on a widget; any thread on a QImage of its own.
class QPainter;

#include <QColor>

#include "core/Color.h"

namespace CoreGraphicsReduced {

struct CGPoint {
  float x = 0, y = 0;
};
struct CGSize {
  float width = 0, height = 0;
};
struct CGRect {
  CGPoint origin;
  CGSize size;
};
static_assert(sizeof(CGRect) == 16, "four floats");

constexpr CGPoint CGPointMake(float x, float y) { return CGPoint{x, y}; }
constexpr CGSize CGSizeMake(float width, float height) { return CGSize{width, height}; }
constexpr CGRect CGRectMake(float x, float y, float width, float height) {
  return CGRect{CGPointMake(x, y), CGSizeMake(width, height)};
}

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
