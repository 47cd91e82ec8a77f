/*
 * Checks that a CGRect has the memory layout of four consecutive floats, and that the graphics
 * port fills through the painter it was given, or does nothing without one.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstring>

#include "ui/CGContextGraphicsPort.h"
#include "ui/CoreGraphicsReduced.h"

namespace {
using namespace CoreGraphicsReduced;

TEST(CoreGraphicsTest, ARectIsFourFloatsInOrder) {
  const CGRect r = CGRectMake(0, 0, 32, 32);
  float f[4];
  // Copying the raw bytes tests the layout itself, which reading the members by name would not.
  std::memcpy(f, &r, sizeof f);
  EXPECT_EQ(f[0], 0.f);
  EXPECT_EQ(f[1], 0.f);
  EXPECT_EQ(f[2], 32.f);
  EXPECT_EQ(f[3], 32.f);
}

TEST(CoreGraphicsTest, FillsWithTheLowThreeBytesOfTheColour) {
  QImage img(4, 4, QImage::Format_ARGB32);
  img.fill(Qt::transparent);
  QPainter p(&img);
  CGContextGraphicsPort port(&p);
  port.SetFillColor(Color(0x7FFF8000u), 1.0);  // the top byte is ignored
  CGContextGraphicsPort same;
  same.SetFillColor(Color(0x00FF8000u), 1.0);
  EXPECT_EQ(port.FillColor(), same.FillColor());
  port.FillRect(CGRectMake(1, 1, 2, 2));
  same.FillRect(CGRectMake(0, 0, 4, 4));  // no painter: nothing
  p.end();
  // 0xFF8000 splits into red 0xFF, green 0x80 and blue 0x00. Pixel (1, 1) lies inside the filled
  // square and (0, 0) just outside it.
  EXPECT_EQ(img.pixel(1, 1), qRgb(0xFF, 0x80, 0x00));
  EXPECT_EQ(qAlpha(img.pixel(0, 0)), 0);
}
}  // namespace
