#include "ui/WindowUtilities.h"

#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QWidget>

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

}  // namespace WindowUtilities
