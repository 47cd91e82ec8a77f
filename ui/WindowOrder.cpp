/*
 * Keeps one list of windows, the latest shown or activated first, fed by an application-wide event
 * filter and by NoteWindowInFront. Its guarded pointers turn null when a window is destroyed;
 * reading skips those entries and leaves the list as it is.
 */
#include "ui/WindowOrder.h"

#include <QApplication>
#include <QEvent>
#include <QPointer>
#include <QWidget>
#include <algorithm>

namespace UI {
namespace {

bool isListable(const QWidget* w) {
  if (!w || !w->isWindow()) return false;
  switch (w->windowType()) {
    case Qt::Popup:
    case Qt::ToolTip:
    case Qt::SplashScreen:
    case Qt::Desktop: return false;
    default: return true;
  }
}

std::vector<QPointer<QWidget>>& order() {
  static std::vector<QPointer<QWidget>> list;
  return list;
}

void moveToFront(QWidget* w) {
  auto& list = order();
  // Dropping the old entry first keeps one per window; null entries go with it.
  list.erase(std::remove_if(list.begin(), list.end(), [w](const QPointer<QWidget>& p) { return !p || p == w; }),
             list.end());
  list.insert(list.begin(), QPointer<QWidget>(w));
}

class Tracker : public QObject {
 public:
  using QObject::QObject;
  bool eventFilter(QObject* watched, QEvent* event) override {
    const QEvent::Type t = event->type();
    if (t == QEvent::Show || t == QEvent::WindowActivate) {
      if (watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        if (isListable(w)) moveToFront(w);
      }
    }
    // False lets the event go on to its window.
    return false;
  }
};

}  // namespace

void TrackWindowOrder() {
  // The application owns the tracker; the guarded pointer turns null with it, so a later
  // application gets a new one.
  static QPointer<Tracker> tracker;
  if (tracker || !QCoreApplication::instance()) return;
  tracker = new Tracker(QCoreApplication::instance());
  QCoreApplication::instance()->installEventFilter(tracker);
}

void NoteWindowInFront(QWidget* window) {
  TrackWindowOrder();
  if (isListable(window)) moveToFront(window);
}

std::vector<QWidget*> WindowsFrontToBack() {
  TrackWindowOrder();
  std::vector<QWidget*> out;
  const QWidgetList all = QApplication::topLevelWidgets();
  for (const QPointer<QWidget>& p : order())
    if (p && isListable(p) && all.contains(p.data())) out.push_back(p.data());
  // Windows never noted follow: with B, A in the list and A, B, C open, the result is B, A, C.
  for (QWidget* w : all)
    if (isListable(w) && std::find(out.begin(), out.end(), w) == out.end()) out.push_back(w);
  return out;
}

}  // namespace UI
