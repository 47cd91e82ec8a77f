#include "app/WindowPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QMargins>
#include <QScreen>
#include <QStringList>
#include <QWidget>
#include <algorithm>
#include <cstdlib>

#include "core/AppServices.h"
#include "core/PrefKeys.h"
#include "core/SmartPreferences.h"
#include "ui/WindowManager.h"
#include "ui/WindowOrder.h"

namespace WindowPlacement {
namespace {

bool isPlacedWindow(const QWidget* w) {
  if (!w->isWindow() || !w->isVisible()) return false;
  const QString cls = QString::fromLatin1(w->metaObject()->className());
  const QString name = w->objectName();
  return cls == QLatin1String("FindWin") || cls == QLatin1String("ResultsWin") || name == QLatin1String("FindWin") ||
         name == QLatin1String("ResultsWin");
}

// Front to back.
std::vector<QWidget*> placedWindows(QWidget* excluded) {
  std::vector<QWidget*> out;
  for (QWidget* w : UI::WindowsFrontToBack())
    if (w != excluded && isPlacedWindow(w)) out.push_back(w);
  return out;
}

// The frame a window has or, before the window manager framed it, the one
// its shown siblings have: every document window is framed alike.
QMargins frameOf(const QWidget* window) {
  auto margins = [](const QWidget* w) {
    const QRect g = w->geometry(), f = w->frameGeometry();
    return QMargins(g.left() - f.left(), g.top() - f.top(), f.right() - g.right(), f.bottom() - g.bottom());
  };
  if (window->isVisible()) return margins(window);
  for (QWidget* w : placedWindows(nullptr))
    if (w != window) return margins(w);
  return {};
}

// The screen of the frontmost find or results window (a results window
// comes up beside the find window that ran the search), else the main one.
QScreen* homeScreen(const QWidget* window) {
  for (QWidget* w : placedWindows(const_cast<QWidget*>(window)))
    if (QScreen* s = w->screen()) return s;
  return QGuiApplication::primaryScreen();
}

// A window that was never shown nor moved stands at the origin, under the
// title bar and wherever the first window of the other kind stood: it
// starts from its kind's own place on the screen instead. Find windows sit
// in the upper middle, results windows in the middle.
void moveToDesignedPlace(QWidget* window, const QString& keyPrefix) {
  if (window->isVisible() || window->testAttribute(Qt::WA_Moved)) return;
  QScreen* screen = homeScreen(window);
  if (!screen) return;
  const QRect avail = screen->availableGeometry();
  const QMargins frame = frameOf(window);
  const int left = avail.left() + std::max(frame.left(), (avail.width() - window->width()) / 2);
  const int top = keyPrefix == QLatin1String(PrefKey::FindWin)
                      ? avail.top() + std::max(frame.top(), avail.height() / 8)
                      : avail.top() + std::max(frame.top(), (avail.height() - window->height()) / 2);
  window->setGeometry(QRect(left, top, window->width(), window->height()));
}

// Fits the window with its frame into the available area of the screen
// that holds most of it: shrinks it to end at the right and bottom edges
// (never below its minimum size), so that a cascaded window keeps its
// place, and moves it in from the edges it still passes.
void fitOnScreen(QWidget* window) {
  const QMargins frame = frameOf(window);
  QRect g = window->geometry();
  QScreen* best = nullptr;
  qint64 bestArea = -1;
  for (QScreen* s : QGuiApplication::screens()) {
    const QRect common = s->availableGeometry() & g.marginsAdded(frame);
    const qint64 area = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
    if (area > bestArea) {
      bestArea = area;
      best = s;
    }
  }
  if (!best) return;
  const QRect avail = best->availableGeometry().marginsRemoved(frame);
  if (avail.isEmpty()) return;
  const int roomRight = avail.left() + avail.width() - std::max(g.left(), avail.left());
  const int roomBelow = avail.top() + avail.height() - std::max(g.top(), avail.top());
  g.setWidth(std::max(window->minimumWidth(), std::min(g.width(), roomRight)));
  g.setHeight(std::max(window->minimumHeight(), std::min(g.height(), roomBelow)));
  g.moveLeft(std::max(avail.left(), std::min(g.left(), avail.left() + avail.width() - g.width())));
  g.moveTop(std::max(avail.top(), std::min(g.top(), avail.top() + avail.height() - g.height())));
  if (g != window->geometry()) window->setGeometry(g);
}

}  // namespace

QString LocalWindowList(QWidget* excluded) {
  QStringList entries;
  for (QWidget* w : placedWindows(excluded))
    entries << QStringLiteral("%1:%2").arg(w->geometry().top()).arg(w->geometry().left());
  return entries.join(QLatin1Char('\t'));
}

std::vector<std::pair<int, int>> CompleteWindowList(QWidget* excluded) {
  std::vector<std::pair<int, int>> out;
  const QString list = LocalWindowList(excluded);
  if (list.isEmpty()) return out;
  for (const QString& entry : list.split(QLatin1Char('\t'))) {
    const qsizetype colon = entry.indexOf(QLatin1Char(':'));
    out.emplace_back(entry.left(colon).toInt(), entry.mid(colon + 1).toInt());
  }
  return out;
}

void PositionWindow(QWidget* window, const QString& keyPrefix, const QString& title) {
  if (!window) return;
  SmartPreferences& prefs = App::Prefs();
  prefs.SaveSoon(true);  // takes in what other processes stored, off this thread
  const std::vector<std::pair<int, int>> others = CompleteWindowList(window);
  auto taken = [&](int top, int left) {
    for (const auto& [t, l] : others)
      if (t == top && l == left) return true;
    return false;
  };

  moveToDesignedPlace(window, keyPrefix);
  QString key;
  int top = window->geometry().top(), left = window->geometry().left();
  for (int n = 1;; ++n) {
    key = n == 1 ? keyPrefix : keyPrefix + QLatin1Char('-') + QString::number(n);
    const int t = int(prefs.GetInt((key + QStringLiteral(".top")).toStdString(), -1));
    const int l = int(prefs.GetInt((key + QStringLiteral(".left")).toStdString(), -1));
    if (t == -1 && l == -1) break;  // nothing stored: the window stays where it is
    if (!taken(t, l)) {
      top = t;
      left = l;
      break;
    }
  }
  for (bool moved = true; moved;) {
    moved = false;
    for (const auto& [t, l] : others)
      if (std::abs(t - top) < 20 && std::abs(l - left) < 20) {
        top += 12;
        left += 12;
        moved = true;
        break;
      }
  }
  int width = int(prefs.GetInt((keyPrefix + QStringLiteral(".width")).toStdString(), window->width()));
  if (width < window->minimumWidth()) width = window->minimumWidth();
  window->setGeometry(QRect(left, top, width, window->height()));
  // A new window fits on its screen: it may take its size from a window
  // that was maximised, or its stored place from a larger screen.
  fitOnScreen(window);
  // Hidden windows too: a position stored while another screen was
  // attached must not bring a window up where no screen shows it.
  WindowManager::ConstrainToScreen(window);
  prefs.SetValue((keyPrefix + QStringLiteral(".width")).toStdString(), PlistValue(int64_t(width)));
  prefs.SetValue((key + QStringLiteral(".top")).toStdString(), PlistValue(int64_t(window->geometry().top())));
  prefs.SetValue((key + QStringLiteral(".left")).toStdString(), PlistValue(int64_t(window->geometry().left())));

  if (title.isEmpty()) return;
  // A title may carry the placeholder of the edited mark; titles compare
  // as they show.
  const QString editedMark = QStringLiteral("[*]");
  for (int n = 1;; ++n) {
    const QString candidate = n == 1 ? title : title + QStringLiteral(" (%1)").arg(n);
    bool used = false;
    // Among the program's windows: an alert or a dialog carries the
    // program's name, which is no window's document title.
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != window && w->isWindow() && w->isVisible() && w->windowType() == Qt::Window &&
          QString(w->windowTitle()).remove(editedMark).compare(candidate, Qt::CaseInsensitive) == 0) {
        used = true;
        break;
      }
    if (!used) {
      window->setWindowTitle(candidate);
      return;
    }
  }
}

void ResetWindowPlacement() {
  SmartPreferences& prefs = App::Prefs();
  std::vector<std::string> doomed;
  for (const std::string& key : prefs.Keys()) {
    const QStringList parts = QString::fromStdString(key).split(QLatin1Char('.'));
    if (parts.size() < 2) continue;
    const QString kind = parts[0].section(QLatin1Char('-'), 0, 0);
    if (kind != QLatin1String(PrefKey::FindWin) && kind != QLatin1String(PrefKey::ResultsWin)) continue;
    static const QStringList fields = {QStringLiteral("top"), QStringLiteral("left"), QStringLiteral("height"),
                                       QStringLiteral("width"), QStringLiteral("splitter")};
    if (fields.contains(parts[1])) doomed.push_back(key);
  }
  for (const std::string& key : doomed) prefs.Remove(key);

  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect avail = screen ? screen->availableGeometry() : QRect();
  // Back to front: the frontmost window ends with the largest offset.
  std::vector<QWidget*> order = UI::WindowsFrontToBack();
  std::reverse(order.begin(), order.end());
  int n = 0;
  for (QWidget* w : order) {
    if (!w->isWindow() || !w->isVisible() || w->windowType() != Qt::Window) continue;
    ++n;
    QRect g = w->geometry();
    g.moveTopLeft(QPoint(avail.left() + 16 * n, avail.top() + 24 * n));
    w->setGeometry(g);
  }
}

}  // namespace WindowPlacement
