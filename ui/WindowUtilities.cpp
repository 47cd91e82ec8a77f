#include "ui/WindowUtilities.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMargins>
#include <QPointer>
#include <QScreen>
#include <QWidget>
#include <algorithm>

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

bool KeepWithinScreen(QWidget* window) {
  if (!window) return false;
  const QSize room = RoomOnScreen(window);
  if (room.isEmpty()) return false;
  bool changed = false;
  if (window->minimumWidth() > room.width()) {
    window->setMinimumWidth(room.width());
    changed = true;
  }
  if (window->minimumHeight() > room.height()) {
    window->setMinimumHeight(room.height());
    changed = true;
  }
  const QRect target = TargetGeometry(window);
  if (target.width() > room.width() || target.height() > room.height()) {
    window->resize(std::min(target.width(), room.width()), std::min(target.height(), room.height()));
    changed = true;
  }
  return changed;
}

}  // namespace WindowUtilities
