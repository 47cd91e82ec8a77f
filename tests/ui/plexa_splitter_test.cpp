// The splitter keeps its bar within its limits, resizes its two controls
// and says when it moved.
#include <QSignalSpy>
#include <QWidget>
#include <gtest/gtest.h>

#include "ui/PlexaSplitter.h"

TEST(PlexaSplitter, RepositionKeepsTheLimitsAndReportsMoves) {
  PlexaSplitter s;
  auto* top = new QWidget;
  auto* bottom = new QWidget;
  s.Attach(top);
  s.Attach(bottom);
  s.resize(200, 300);
  s.show();
  s.MinTopLeft = 50;
  s.MinBottomRight = 0;
  // The spy is attached after the first layout, so its count covers only the Reposition calls
  // below.
  QSignalSpy moved(&s, &PlexaSplitter::Moved);

  s.Reposition(120);
  EXPECT_EQ(s.Position(), 120);
  EXPECT_EQ(top->height(), 120);
  EXPECT_EQ(bottom->height(), 300 - 120 - s.BarExtent());
  EXPECT_EQ(moved.size(), 1);

  s.Reposition(120);
  EXPECT_EQ(moved.size(), 1) << "no move, no Moved";

  s.Reposition(10);
  EXPECT_EQ(s.Position(), 50) << "held at MinTopLeft";

  // The far limit is the height less MinBottomRight and the bar: with 300 and 0, a request for
  // 1000 stops at 300 - BarExtent().
  s.Reposition(1000);
  EXPECT_EQ(s.Position(), 300 - s.BarExtent()) << "the bottom control may go down to nothing";
  EXPECT_EQ(bottom->height(), 0);

  s.MinBottomRight = 40;
  s.Reposition(1000);
  EXPECT_EQ(s.Position(), 300 - 40 - s.BarExtent());

  s.setEnabled(false);
  const int before = s.Position();
  // 60 lies above MinTopLeft (50) and is not where the bar stands, so only the disabled state can
  // hold it.
  s.Reposition(60);
  EXPECT_EQ(s.Position(), before) << "a disabled splitter ignores Reposition";
}

TEST(PlexaSplitter, ShrinkingPullsTheBarBackWithinTheLimits) {
  PlexaSplitter s;
  s.Attach(new QWidget);
  s.Attach(new QWidget);
  s.resize(200, 400);
  s.show();
  s.MinBottomRight = 30;
  s.Reposition(350);
  QSignalSpy moved(&s, &PlexaSplitter::Moved);
  // On a shown widget Qt delivers the resize event inside this call, so the position can be
  // checked at once.
  s.resize(200, 200);
  EXPECT_LE(s.Position() + s.BarExtent(), 200 - 30);
}
