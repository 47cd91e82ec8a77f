#pragma once
// CoreGraphicsReduced: the point, size and rectangle values that drawing code
// passes around (single-precision coordinates, laid out as four floats). The
// fill context over a QPainter that takes them is CGContextGraphicsPort.h.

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

}  // namespace CoreGraphicsReduced
