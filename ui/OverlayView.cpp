#include "ui/OverlayView.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

#include <algorithm>

#include "core/Exceptions.h"
#include "core/Tr.h"
#include "ui/PaintBands.h"

namespace {
constexpr int kTickMs = 100;
constexpr int kMinSide = 200;
constexpr int kMaxSide = 400;
constexpr int kBarInset = 20;  // from the left, right and bottom edges
constexpr int kBarHeight = 8;

// The colours: black at 95/255 for the panel, black at 127/255 for the bar's
// track, opaque white for the text and the filled part.
const QColor kPanel(0, 0, 0, 95);
const QColor kTrack(0, 0, 0, 127);
const QColor kWhite(255, 255, 255);

void fillRounded(QPainter& p, const QRectF& r, qreal radius, const QColor& c) {
  QPainterPath path;
  path.addRoundedRect(r, radius, radius);
  p.fillPath(path, c);
}
}  // namespace

OverlayView::OverlayView(QWidget* window) : QWidget(window), mProgress(std::make_shared<SharedProgress>()) {
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setAttribute(Qt::WA_NoSystemBackground);
  setFocusPolicy(Qt::NoFocus);
  setEnabled(false);
  hide();
}

OverlayView::~OverlayView() = default;

void OverlayView::UpdateProgress(double fraction) {
  if (fraction < 0)
    mProgress->Reset();
  else
    mProgress->UpdateProgress(fraction);
}

void OverlayView::Show() {
  if (!mProgressUpdateTimer) {
    mProgressUpdateTimer = new QTimer(this);
    mProgressUpdateTimer->setInterval(kTickMs);
    connect(mProgressUpdateTimer, &QTimer::timeout, this, [this] { Exceptions::Guard([this] { tick(); }); });
  }
  if (!mProgressUpdateTimer->isActive()) mProgressUpdateTimer->start();
  SetTheMsg(Tr::Updating());
  mProgressRatio = mProgress->Fraction();
  WindowBoundsChanged();
  raise();
  show();
}

void OverlayView::Hide() {
  if (mProgressUpdateTimer) mProgressUpdateTimer->stop();
  hide();
}

bool OverlayView::TimerRunning() const { return mProgressUpdateTimer && mProgressUpdateTimer->isActive(); }

void OverlayView::tick() {
  double f = mProgress->Fraction();
  if (f == mProgressRatio) return;
  mProgressRatio = f;
  update();
}

void OverlayView::WindowBoundsChanged() {
  QWidget* w = parentWidget();
  if (!w) return;
  const int W = w->width(), H = w->height();
  const int width = std::clamp(W / 2, kMinSide, kMaxSide);
  const int height = std::clamp(H / 2, kMinSide, kMaxSide);
  // Integer division truncates toward zero: a window narrower than the
  // overlay gives a negative edge, as wanted.
  setGeometry((W - width) / 2, (H - height) / 2, width, height);
  update();
}

void OverlayView::SetTheMsg(const QString& msg) {
  mTheMsg = msg;
  mTxtWidth = 0;
  update();
}

void OverlayView::paintEvent(QPaintEvent*) {
  const int w = width(), h = height();
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // The translucent panel is a tall antialiased fill, a few spans a row: in
  // bands of 8 rows (ui/PaintBands.h).
  const QRectF panel(0, 0, w, h);
  UI::PaintInBands(
      p, panel, [&](QPainter& band) { fillRounded(band, panel, 16, kPanel); }, 8);

  QFont font = this->font();
  font.setPointSize(24);
  p.setFont(font);
  if (mTxtWidth == 0) mTxtWidth = QFontMetrics(font).horizontalAdvance(mTheMsg);
  p.setPen(kWhite);
  p.drawText(QPoint((w - mTxtWidth) / 2, h / 2), mTheMsg);

  if (mProgressRatio >= 0) {
    const double ratio = std::min(mProgressRatio, 1.0);
    const int track = w - 2 * kBarInset;
    // Unblended edges: the bar's ends sit exactly on whole pixels.
    p.setRenderHint(QPainter::Antialiasing, false);
    fillRounded(p, QRectF(kBarInset, h - kBarInset, track, kBarHeight), 2, kTrack);
    const int filled = int(track * ratio);
    if (filled > 0) fillRounded(p, QRectF(kBarInset, h - kBarInset, filled, kBarHeight), 2, kWhite);
  }
}
