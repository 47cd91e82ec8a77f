/*
 * Turns mouse events into a link's look and its click. The label's own palette and font hold the
 * current colour and underline, so a handler can change one and keep the other. A press sets
 * mPressed, and the release clears it before Action or an opener runs.
 */
#include "ui/ShowURLText.h"

#include <QMouseEvent>
#include <QPalette>

#include "ui/URLOpener.h"

namespace {
std::function<void(const QUrl&)>& opener() {
  static std::function<void(const QUrl&)> fn;
  return fn;
}
}  // namespace

ShowURLText::ShowURLText(QWidget* parent) : QLabel(parent) {
  setCursor(Qt::PointingHandCursor);
  setTextInteractionFlags(Qt::NoTextInteraction);
}

ShowURLText::ShowURLText(const QString& text, const QString& url, QWidget* parent) : ShowURLText(parent) {
  setText(text);
  URL = url;
}

void ShowURLText::Open() {
  // Runs once: a URL assigned later changes what a click opens, not the tool tip.
  if (mOpened) return;
  mOpened = true;
  setLook(kRestColour, Underlined());
  setToolTip(URL);
}

void ShowURLText::showEvent(QShowEvent* e) {
  QLabel::showEvent(e);
  Open();
}

QColor ShowURLText::TextColour() const { return palette().color(QPalette::WindowText); }

void ShowURLText::setLook(QRgb colour, bool underline) {
  QPalette p = palette();
  p.setColor(QPalette::WindowText, QColor(colour));
  setPalette(p);
  QFont f = font();
  if (f.underline() != underline) {
    f.setUnderline(underline);
    setFont(f);
  }
}

// Both edges are excluded: at width 100, x = 0 and x = 100 are outside, 99.5 is inside.
bool ShowURLText::inside(const QPointF& p) const {
  return p.x() > 0 && p.x() < width() && p.y() > 0 && p.y() < height();
}

void ShowURLText::enterEvent(QEnterEvent* e) {
  QLabel::enterEvent(e);
  // rgb() carries an opaque alpha; the mask brings 0xFF0000C0 back to 0x0000C0, the form of the
  // constants.
  setLook(TextColour().rgb() & 0xFFFFFF, true);
}

void ShowURLText::leaveEvent(QEvent* e) {
  QLabel::leaveEvent(e);
  // During a press mouseMoveEvent chooses the look.
  if (!mPressed) setLook(TextColour().rgb() & 0xFFFFFF, false);
}

void ShowURLText::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton || !inside(e->position())) {
    e->ignore();
    return;
  }
  mPressed = true;
  setLook(kPressedColour, Underlined());
  e->accept();
}

void ShowURLText::mouseMoveEvent(QMouseEvent* e) {
  if (!mPressed) return QLabel::mouseMoveEvent(e);
  if (inside(e->position()))
    setLook(kPressedColour, true);
  else
    setLook(kRestColour, false);
}

void ShowURLText::mouseReleaseEvent(QMouseEvent* e) {
  if (!mPressed) return QLabel::mouseReleaseEvent(e);
  mPressed = false;
  // A move outside has already dropped the underline, so it is kept as found.
  setLook(kRestColour, Underlined());
  if (!inside(e->position())) return;
  if (Action && Action()) return;
  const QUrl url(URL);
  if (!MayOpen(url)) return;
  if (opener())
    opener()(url);
  else
    UITools::OpenURL(url, window());
}

// An address without a scheme, such as example.com/a, has an empty one and is refused.
bool ShowURLText::MayOpen(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() &&
         (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"));
}

void ShowURLText::setOpener(std::function<void(const QUrl&)> fn) { opener() = std::move(fn); }
