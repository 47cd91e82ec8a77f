#include "ui/WindowUtilities.h"

#include <QApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QMargins>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <climits>

#include "ui/JaqCocoaAnimation.h"

namespace WindowUtilities {

namespace {
constexpr const char* kRunning = "zvSmoothResize";

JaqCocoaAnimation* RunningOf(const QWidget* window) {
  return window ? qobject_cast<JaqCocoaAnimation*>(window->property(kRunning).value<QObject*>()) : nullptr;
}
}  // namespace

QRect TargetGeometry(const QWidget* window) {
  if (!window) return {};
  if (JaqCocoaAnimation* a = RunningOf(window); a && a->IsRunning())
    return a->EndGeometry(const_cast<QWidget*>(window));
  return window->geometry();
}

JaqCocoaAnimation* ResizeAndMoveSmoothly(QWidget* window, const QRect& rect, double seconds) {
  if (!window) return nullptr;
  // A running resize stops where it stands; the new one starts from there.
  if (JaqCocoaAnimation* old = RunningOf(window)) {
    old->StopAnimation();
    old->deleteLater();
  }
  auto* a = new JaqCocoaAnimation(window);
  a->Resize(window, rect.width(), rect.height());
  a->Move(window, rect.x(), rect.y());
  window->setProperty(kRunning, QVariant::fromValue<QObject*>(a));
  QPointer<QWidget> guard(window);
  QObject::connect(a, &JaqCocoaAnimation::AnimationFinished, a, [a, guard](bool) {
    if (guard && RunningOf(guard) == a) guard->setProperty(kRunning, QVariant());
    a->deleteLater();
  });
  a->StartAnimation(seconds, JaqCocoaAnimation::EaseInOut);
  return a;
}

JaqCocoaAnimation* ResizeSmoothly(QWidget* window, int dw, int dh, double seconds) {
  if (!window) return nullptr;
  const QRect target = TargetGeometry(window);
  // The corner stays where the window is now, whatever the target said.
  const QRect rect(window->geometry().topLeft(), QSize(target.width() + dw, target.height() + dh));
  return ResizeAndMoveSmoothly(window, rect, seconds);
}

int MaxVisibleHeightOnScreen(const QRect& window, const std::vector<ScreenArea>& screens) {
  const int top = window.top();
  const int left = window.left();
  const int right = left + window.width();
  int best = -32000;
  for (const ScreenArea& s : screens) {
    const QRect& g = s.geometry;
    const bool holdsTop = g.top() <= top && top < g.top() + g.height();
    const bool overlaps = g.left() < right && g.left() + g.width() > left;
    if (!holdsTop || !overlaps) continue;
    const int bottom = s.available.top() + s.available.height();
    if (bottom > best) best = bottom;
  }
  return best > -32000 ? best - top : 0;
}

int MaxVisibleHeightOnScreen(const QWidget* window) {
  if (!window) return 0;
  std::vector<ScreenArea> screens;
  for (QScreen* s : QGuiApplication::screens()) screens.push_back({s->geometry(), s->availableGeometry()});
  return MaxVisibleHeightOnScreen(window->geometry(), screens);
}

namespace {

QMargins frameMargins(const QWidget* w) {
  const QRect g = w->geometry(), f = w->frameGeometry();
  return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
}

}  // namespace

QSize RoomOnScreen(const QWidget* window) {
  if (!window) return {};
  QScreen* best = nullptr;
  qint64 bestArea = 0;
  const QRect frame = window->frameGeometry();
  for (QScreen* s : QGuiApplication::screens()) {
    const QRect common = s->availableGeometry() & frame;
    const qint64 area = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
    if (area > bestArea) {
      bestArea = area;
      best = s;
    }
  }
  if (!best) best = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
  if (!best) return {};
  // Every window of the program is framed alike: before the window manager
  // framed this one, a shown sibling's frame tells.
  QMargins margins = frameMargins(window);
  if (margins.isNull())
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != window && w->isVisible() && !w->isMinimized() && !frameMargins(w).isNull()) {
        margins = frameMargins(w);
        break;
      }
  const QRect avail = best->availableGeometry().marginsRemoved(margins);
  return QSize(std::max(0, avail.width()), std::max(0, avail.height()));
}

QRect FittedOnScreen(const QRect& content, const QMargins& frame, const std::vector<QRect>& available) {
  const QRect outer = content.marginsAdded(frame);
  const QRect* best = nullptr;
  qint64 bestArea = 0;
  for (const QRect& a : available) {
    const QRect common = a & outer;
    const qint64 area = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
    if (area > bestArea) {
      bestArea = area;
      best = &a;
    }
  }
  if (!best) {
    // On no screen: the nearest one.
    qint64 bestDistance = LLONG_MAX;
    const QPoint c = outer.center();
    for (const QRect& a : available) {
      const qint64 dx = std::max({0, a.left() - c.x(), c.x() - a.right()});
      const qint64 dy = std::max({0, a.top() - c.y(), c.y() - a.bottom()});
      if (dx * dx + dy * dy < bestDistance) {
        bestDistance = dx * dx + dy * dy;
        best = &a;
      }
    }
  }
  if (!best) return content;
  const QRect room = best->marginsRemoved(frame);
  if (room.width() <= 0 || room.height() <= 0) return content;
  QRect g = content;
  g.setWidth(std::min(g.width(), room.width()));
  g.setHeight(std::min(g.height(), room.height()));
  // The right and bottom edges first, then the left and top: those win.
  g.moveLeft(std::max(room.left(), std::min(g.left(), room.left() + room.width() - g.width())));
  g.moveTop(std::max(room.top(), std::min(g.top(), room.top() + room.height() - g.height())));
  return g;
}

namespace {

// The frame a window has or, before the window manager framed it, the one
// a shown sibling of the same kind has (every window is framed alike by
// kind: a tool window's frame is thinner); any shown sibling's else.
QMargins frameOrSiblings(const QWidget* window) {
  QMargins margins = frameMargins(window);
  if (!margins.isNull()) return margins;
  QMargins anyKind;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w == window || !w->isVisible() || w->isMinimized()) continue;
    const QMargins m = frameMargins(w);
    if (m.isNull()) continue;
    if (w->windowType() == window->windowType()) return m;
    if (anyKind.isNull()) anyKind = m;
  }
  return anyKind;
}

}  // namespace

bool FitOnScreen(QWidget* window) {
  if (!window || !window->isWindow()) return false;
  // The window manager keeps those where they belong.
  if (window->isMaximized() || window->isFullScreen() || window->isMinimized()) return false;
  std::vector<QRect> available;
  if (QScreen* primary = QGuiApplication::primaryScreen()) available.push_back(primary->availableGeometry());
  for (QScreen* s : QGuiApplication::screens())
    if (s != QGuiApplication::primaryScreen()) available.push_back(s->availableGeometry());
  if (available.empty()) return false;
  // A window that is being resized smoothly heads for a size of its own
  // choosing (which asks the screen's room itself).
  if (JaqCocoaAnimation* a = RunningOf(window); a && a->IsRunning()) return false;
  const QMargins frame = frameOrSiblings(window);
  const QRect now = window->geometry();
  const QRect fitted = FittedOnScreen(now, frame, available);
  bool changed = false;
  if (window->minimumWidth() > fitted.width()) {
    window->setMinimumWidth(fitted.width());
    changed = true;
  }
  if (window->minimumHeight() > fitted.height()) {
    window->setMinimumHeight(fitted.height());
    changed = true;
  }
  if (fitted != now) {
    window->setGeometry(fitted);
    changed = true;
  }
  return changed;
}

namespace {

constexpr const char* kFittedFramed = "zvFittedFramed";

bool isFittedKind(const QWidget* w) {
  if (!w->isWindow()) return false;
  switch (w->windowType()) {
    case Qt::Window:
    case Qt::Dialog:
    case Qt::Sheet:
    // A sheet flagged a dialog as well (Qt::Sheet | Qt::Dialog) is typed a
    // drawer.
    case Qt::Drawer:
    case Qt::Tool: return true;
    default: return false;
  }
}

class EveryWindowOnScreen : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type type = event->type();
    // A window shown again by the window manager (restored from the dock)
    // is where the user left it.
    if (type != QEvent::Show && type != QEvent::WindowActivate) return false;
    if (type == QEvent::Show && event->spontaneous()) return false;
    auto* w = qobject_cast<QWidget*>(watched);
    if (!w || !isFittedKind(w)) return false;
    if (type == QEvent::WindowActivate) {
      // Framed by now: its title bar counts too. Only the first time: a
      // window the user moved past an edge stays there.
      if (w->property(kFittedFramed).toBool()) return false;
      w->setProperty(kFittedFramed, true);
    }
    // After the window's own showing is done (a dialog sizes itself in its
    // show event, a window may place itself there): on the next turn.
    QPointer<QWidget> guard(w);
    QMetaObject::invokeMethod(
        this,
        [guard] {
          if (guard && guard->isVisible()) FitOnScreen(guard);
        },
        Qt::QueuedConnection);
    return false;
  }
};

}  // namespace

void FitEveryWindowOnScreen() {
  static EveryWindowOnScreen* filter = nullptr;
  if (filter || !qApp) return;
  filter = new EveryWindowOnScreen(qApp);
  qApp->installEventFilter(filter);
}

}  // namespace WindowUtilities
