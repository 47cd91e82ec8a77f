// Tall drawing in bands: the same pixels as drawn in one piece, whatever the
// painter's scale or offset, and no fill handed to Qt's pool (checked with
// every thread of that pool busy: a fill handed there would wait for them).
#include <QImage>
#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QSemaphore>
#include <QStyle>
#include <QStyleFactory>
#include <QScreen>
#include <QThreadPool>
#include <QWidget>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "ui/OverlayView.h"
#include "ui/PaintBands.h"

namespace {

// The first pixel where two pictures differ, or an empty string.
std::string FirstDifference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return "sizes differ";
  const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
  for (int row = 0; row < x.height(); ++row)
    for (int col = 0; col < x.width(); ++col)
      if (x.pixel(col, row) != y.pixel(col, row))
        return "pixel " + std::to_string(col) + "," + std::to_string(row) + ": " + std::to_string(x.pixel(col, row)) +
               " against " + std::to_string(y.pixel(col, row));
  return {};
}

struct PainterCase {
  const char* name;
  double dpr;      // the picture's device pixel ratio
  QTransform set;  // the painter's own transform
};

// A translucent antialiased shape: any row drawn twice or missed shows.
void Shape(QPainter& p) {
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath path;
  path.addRoundedRect(QRectF(3.3, 2.7, 57.4, 301.6), 14, 14);
  path.addEllipse(QRectF(10, 40, 40, 200));
  p.fillPath(path, QColor(200, 30, 60, 97));
  p.setPen(QPen(QColor(0, 0, 255, 120), 1));
  p.drawLine(QPointF(30.5, 5), QPointF(30.5, 310));
}

TEST(PaintBands, EveryPixelIsDrawnOnceWhateverThePaintersScaleOrOffset) {
  const PainterCase cases[] = {
      {"plain", 1, QTransform()},
      {"device pixel ratio 2", 2, QTransform()},
      {"device pixel ratio 1.25", 1.25, QTransform()},
      {"offset by half a pixel", 1, QTransform::fromTranslate(0.5, 17.5)},
      {"scaled by 1.7", 1, QTransform::fromScale(1.7, 1.7)},
      {"upside down", 1, QTransform(1, 0, 0, -1, 0, 320)},
  };
  for (const PainterCase& c : cases) {
    SCOPED_TRACE(c.name);
    const QSize size(int(64 * c.dpr * 2), int(320 * c.dpr * 2));
    auto draw = [&](bool banded) {
      QImage image(size, QImage::Format_ARGB32_Premultiplied);
      image.setDevicePixelRatio(c.dpr);
      image.fill(Qt::white);
      QPainter p(&image);
      p.setTransform(c.set);
      if (banded)
        UI::PaintInBands(
            p, QRectF(0, 0, 64, 320), [](QPainter& band) { Shape(band); }, 16);
      else
        Shape(p);
      return image;
    };
    EXPECT_EQ(FirstDifference(draw(true), draw(false)), "");
  }
}

// A scroll bar of `style` drawn at `size` with its handle at `value` of 0-1000.
QImage ScrollBar(QStyle* style, Qt::Orientation o, QSize size, int value, bool enabled, double dpr) {
  QScrollBar bar(o);
  bar.setStyle(style);
  bar.setRange(0, 1000);
  bar.setPageStep(70);
  bar.setValue(value);
  bar.setEnabled(enabled);
  bar.resize(size);
  QImage image(size * dpr, QImage::Format_ARGB32_Premultiplied);
  image.setDevicePixelRatio(dpr);
  image.fill(Qt::transparent);
  bar.render(&image);
  return image;
}

struct BarCase {
  const char* name;
  Qt::Orientation orientation;
  QSize size;
  int value;
  bool enabled;
  double dpr;
};

const BarCase kBars[] = {
    {"vertical, handle at the top", Qt::Vertical, {16, 700}, 0, true, 1},
    {"vertical, handle in the middle", Qt::Vertical, {16, 700}, 480, true, 1},
    {"vertical, handle at the bottom", Qt::Vertical, {16, 700}, 1000, true, 1},
    {"vertical, disabled", Qt::Vertical, {16, 700}, 300, false, 1},
    {"vertical, device pixel ratio 2", Qt::Vertical, {16, 451}, 700, true, 2},
    {"vertical, one band tall", Qt::Vertical, {16, 30}, 10, true, 1},
    {"horizontal", Qt::Horizontal, {900, 16}, 250, true, 1},
};

TEST(PaintBands, ScrollBarsLookAsTheStyleTheyWrapDrawsThem) {
  std::unique_ptr<QStyle> plain(QStyleFactory::create(QStringLiteral("Fusion")));
  UI::BandedStyle banded(QStyleFactory::create(QStringLiteral("Fusion")));
  for (const BarCase& c : kBars) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FirstDifference(ScrollBar(&banded, c.orientation, c.size, c.value, c.enabled, c.dpr),
                              ScrollBar(plain.get(), c.orientation, c.size, c.value, c.enabled, c.dpr)),
              "");
  }
}

// What the window system shows of a window whose scroll bar, drawn by
// `style`, sits inside it off its corner: the backing store's own pixels,
// painted as a window is painted.
QImage ShownScrollBar(QStyle* style, int value) {
  QWidget window;
  window.resize(120, 760);
  QScrollBar bar(Qt::Vertical, &window);
  bar.setStyle(style);
  bar.setRange(0, 1000);
  bar.setValue(value);
  bar.setGeometry(37, 23, 16, 700);
  window.show();
  if (!QTest::qWaitForWindowExposed(&window)) return {};
  return window.screen()->grabWindow(window.winId()).toImage();
}

TEST(PaintBands, AShownScrollBarLooksAsTheStyleItWrapsDrawsIt) {
  std::unique_ptr<QStyle> plain(QStyleFactory::create(QStringLiteral("Fusion")));
  UI::BandedStyle banded(QStyleFactory::create(QStringLiteral("Fusion")));
  for (int value : {0, 333, 1000}) {
    SCOPED_TRACE(value);
    const QImage a = ShownScrollBar(&banded, value), b = ShownScrollBar(plain.get(), value);
    ASSERT_FALSE(a.isNull());
    EXPECT_EQ(FirstDifference(a, b), "");
  }
}

// Every thread of Qt's global pool is kept busy until release() (or, should
// the GUI thread wait for them, a bound of seconds that shows as `waited`).
class BusyPool {
 public:
  BusyPool() : mCount(QThreadPool::globalInstance()->maxThreadCount()) {
    for (int i = 0; i < mCount; ++i)
      QThreadPool::globalInstance()->start([this] {
        mStarted.release();
        if (!mRelease.tryAcquire(1, 10000)) mWaited = true;
      });
    mStarted.acquire(mCount);
  }
  ~BusyPool() {
    mRelease.release(mCount);
    QThreadPool::globalInstance()->waitForDone();
  }
  bool Waited() const { return mWaited; }

 private:
  const int mCount;
  QSemaphore mStarted, mRelease;
  std::atomic<bool> mWaited{false};
};

TEST(PaintBands, TallScrollBarsAndTheOverlayPaintWithQtsPoolBusy) {
  UI::BandedStyle banded(QStyleFactory::create(QStringLiteral("Fusion")));
  auto pool = std::make_unique<BusyPool>();
  for (const BarCase& c : kBars)  // a horizontal one is left whole (ui/PaintBands.h)
    if (c.orientation == Qt::Vertical) (void)ScrollBar(&banded, c.orientation, c.size, c.value, c.enabled, c.dpr);
  OverlayView overlay(nullptr);
  overlay.resize(400, 350);
  overlay.UpdateProgress(0.5);
  (void)overlay.grab();
  const bool waited = pool->Waited();
  pool.reset();
  EXPECT_FALSE(waited) << "a fill went to Qt's pool and waited for it";
}

TEST(PaintBands, TheApplicationsStyleIsWrappedOnce) {
  const QString name = QApplication::style()->name();
  UI::DrawTallControlsInBands();
  UI::DrawTallControlsInBands();
  auto* style = qobject_cast<UI::BandedStyle*>(QApplication::style());
  ASSERT_NE(style, nullptr);
  EXPECT_EQ(style->baseStyle()->name(), name);
  EXPECT_EQ(qobject_cast<UI::BandedStyle*>(style->baseStyle()), nullptr);
}

}  // namespace
