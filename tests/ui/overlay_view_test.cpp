// The progress overlay: its size and place in the window, and its bar
// following the fraction a rebuild worker writes into the shared progress
// object -- read by the overlay's own timer, never pushed into the widget.
#include <QImage>
#include <QPixmap>
#include <QWidget>
#include <QtTest/QTest>
#include "zvgui/Wait.h"
#include "zvgui/peers/OverlayViewPeer.h"
#include <gtest/gtest.h>
#include <pthread.h>

#include <memory>
#include <thread>

#include "core/Tr.h"
#include "ui/OverlayView.h"

namespace {

struct GeometryCase {
  const char* name;
  int windowW, windowH;
  QRect overlay;
};

TEST(OverlayView, IsHalfTheWindowClampedAndCentred) {
  const GeometryCase cases[] = {
      {"large window", 1000, 700, QRect(300, 175, 400, 350)},
      {"huge window: at most 400", 2000, 1600, QRect(800, 600, 400, 400)},
      {"small window: at least 200", 300, 300, QRect(50, 50, 200, 200)},
      {"narrower than the overlay", 150, 500, QRect(-25, 125, 200, 250)},
      {"odd sizes", 801, 601, QRect(200, 150, 400, 300)},
  };
  for (const GeometryCase& c : cases) {
    SCOPED_TRACE(c.name);
    QWidget window;
    window.resize(c.windowW, c.windowH);
    OverlayView overlay(&window);
    overlay.WindowBoundsChanged();
    EXPECT_EQ(overlay.geometry(), c.overlay);
  }
}

QImage Picture(OverlayView& o) { return o.grab().toImage().convertToFormat(QImage::Format_ARGB32); }

bool IsWhite(QRgb c) { return qRed(c) > 240 && qGreen(c) > 240 && qBlue(c) > 240; }

TEST(OverlayView, TheBarFollowsTheFractionAWorkerWrites) {
  QWidget window;
  window.resize(1000, 700);
  window.show();
  OverlayView overlay(&window);
  overlay.UpdateProgress(-1);  // a rebuild starts: no bar
  overlay.Show();
  ASSERT_EQ(overlay.size(), QSize(400, 350));
  EXPECT_EQ(overlay.TheMsg(), Tr::Updating());
  EXPECT_TRUE(TestPeer<OverlayView>::TimerRunning(overlay));

  const int barY = 350 - 20 + 4;  // the middle of the 8-pixel bar
  QImage none = Picture(overlay);
  EXPECT_EQ(none.pixel(100, barY), none.pixel(100, barY - 40)) << "no bar: only the panel";

  // The worker holds the progress object, not the widget.
  std::shared_ptr<SharedProgress> progress = overlay.Progress();
  std::thread worker([progress] {
    pthread_setname_np(pthread_self(), "zv-test-rebuild");
    for (int i = 0; i <= 50; ++i) progress->UpdateProgress(i / 100.0);
  });
  worker.join();
  ZV_TRY_EQ(TestPeer<OverlayView>::ShownFraction(overlay), 0.5);

  // Track from x 20 to 380; white fill over (380 - 20) * 0.5 = 180 pixels.
  QImage half = Picture(overlay);
  EXPECT_TRUE(IsWhite(half.pixel(25, barY)));
  EXPECT_TRUE(IsWhite(half.pixel(195, barY)));
  EXPECT_FALSE(IsWhite(half.pixel(205, barY)));
  EXPECT_EQ(half.pixel(300, barY), half.pixel(370, barY)) << "the rest is the track";
  EXPECT_NE(half.pixel(300, barY), half.pixel(300, barY - 40)) << "the track is darker than the panel";
  EXPECT_EQ(half.pixel(390, barY), half.pixel(390, barY - 40)) << "the track ends 20 pixels from the edge";

  overlay.UpdateProgress(1.7);  // more than all: a full bar
  ZV_TRY_EQ(TestPeer<OverlayView>::ShownFraction(overlay), 1.0);
  EXPECT_TRUE(IsWhite(Picture(overlay).pixel(375, barY)));

  overlay.UpdateProgress(0);  // the tree rebuild starts: only the track
  ZV_TRY_EQ(TestPeer<OverlayView>::ShownFraction(overlay), 0.0);
  QImage empty = Picture(overlay);
  EXPECT_FALSE(IsWhite(empty.pixel(25, barY)));
  EXPECT_NE(empty.pixel(100, barY), empty.pixel(100, barY - 40));
}

TEST(OverlayView, HideStopsTheTimerAndShowStartsItAgain) {
  QWidget window;
  window.resize(600, 400);
  window.show();
  OverlayView overlay(&window);
  EXPECT_FALSE(overlay.isVisible());
  EXPECT_TRUE(overlay.TheMsg().isEmpty());
  overlay.Show();
  EXPECT_TRUE(overlay.isVisible());
  overlay.Hide();
  EXPECT_FALSE(overlay.isVisible());
  EXPECT_FALSE(TestPeer<OverlayView>::TimerRunning(overlay));

  // Reports while hidden are kept and shown by the next Show.
  overlay.UpdateProgress(0.25);
  EXPECT_FALSE(TestPeer<OverlayView>::TimerRunning(overlay));
  overlay.Show();
  EXPECT_TRUE(TestPeer<OverlayView>::TimerRunning(overlay));
  EXPECT_EQ(TestPeer<OverlayView>::ShownFraction(overlay), 0.25);
}

TEST(OverlayView, AWorkerMayGoOnReportingAfterTheWindowClosed) {
  auto window = std::make_unique<QWidget>();
  auto* overlay = new OverlayView(window.get());
  overlay->Show();
  std::shared_ptr<SharedProgress> progress = overlay->Progress();
  window.reset();  // the window closes during the rebuild
  std::thread worker([progress] {
    pthread_setname_np(pthread_self(), "zv-test-rebuild");
    progress->UpdateProgress(0.75);
  });
  worker.join();
  EXPECT_EQ(progress->Fraction(), 0.75);
}

}  // namespace
