#include "ui/WindowManager.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace WindowManager {

std::vector<ScreenArea> Screens() {
  std::vector<ScreenArea> out;
  QScreen* primary = QGuiApplication::primaryScreen();
  if (primary) out.push_back({primary->availableGeometry(), primary->geometry()});
  for (QScreen* s : QGuiApplication::screens())
    if (s != primary) out.push_back({s->availableGeometry(), s->geometry()});
  return out;
}

// Right and bottom are exclusive edges here: a QRect's x() + width().
bool fullyInside(const ScreenArea& s, int top, int left, int bottom, int right) {
  const QRect& a = s.available;
  return top >= a.y() && bottom <= a.y() + a.height() && left >= a.x() && right <= a.x() + a.width();
}

bool intersect(const ScreenArea& s, int top, int left, int bottom, int right) {
  const QRect& a = s.available;
  const int l = std::max(a.x(), left), t = std::max(a.y(), top);
  const int r = std::min(a.x() + a.width(), right), b = std::min(a.y() + a.height(), bottom);
  return l < r && t < b;
}

QRect ConstrainedGeometry(const QRect& g, int titleBar, const std::vector<ScreenArea>& screens) {
  if (screens.empty()) return g;
  const int x = g.x() + g.width() / 2 - 10;
  // The top box begins at the title bar, so a window is never left where no
  // screen shows its title bar.
  const int boxTop = g.y() - std::max(0, titleBar);
  bool topOk = false, visibleOk = false;
  for (const ScreenArea& s : screens)
    if (fullyInside(s, boxTop, x, g.y() + 24, x + 20)) {
      topOk = true;
      break;
    }
  const int y = g.y() + int(g.height() * 0.3);
  for (const ScreenArea& s : screens)
    if (intersect(s, g.y(), x, y, x + 20)) {
      visibleOk = true;
      break;
    }
  if (topOk && visibleOk) return g;
  // Relative to the main screen's corner: on a desktop whose primary screen
  // is not at the origin, 20/60 in global coordinates may lie on no screen.
  const QRect& main = screens.front().full;
  QRect out = g;
  out.moveTopLeft(QPoint(main.x() + 20, main.y() + 60));
  if (main.x() + main.width() < out.x() + out.width()) out.setWidth(main.x() + main.width() - out.x() - 20);
  if (main.y() + main.height() < out.y() + out.height()) out.setHeight(main.y() + main.height() - out.y() - 20);
  return out;
}

bool ConstrainToScreen(QWidget* window) {
  if (!window) return false;
  const QRect g = window->geometry();
  const int titleBar = window->isVisible() ? g.y() - window->frameGeometry().y() : 0;
  const QRect target = ConstrainedGeometry(g, titleBar, Screens());
  if (target == g) return false;
  window->setGeometry(target);
  return true;
}

void IsModified(QWidget* window, bool flag) {
  if (window) window->setWindowModified(flag);
}

}  // namespace WindowManager
