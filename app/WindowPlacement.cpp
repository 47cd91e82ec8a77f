#include "app/WindowPlacement.h"

#include <QApplication>
#include <QGuiApplication>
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
  // Hidden windows too: a position stored while another screen was
  // attached must not bring a window up where no screen shows it.
  WindowManager::ConstrainToScreen(window);
  prefs.SetValue((keyPrefix + QStringLiteral(".width")).toStdString(), PlistValue(int64_t(width)));
  prefs.SetValue((key + QStringLiteral(".top")).toStdString(), PlistValue(int64_t(window->geometry().top())));
  prefs.SetValue((key + QStringLiteral(".left")).toStdString(), PlistValue(int64_t(window->geometry().left())));

  if (title.isEmpty()) return;
  for (int n = 1;; ++n) {
    const QString candidate = n == 1 ? title : title + QStringLiteral(" (%1)").arg(n);
    bool used = false;
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w != window && w->isWindow() && w->isVisible() &&
          w->windowTitle().compare(candidate, Qt::CaseInsensitive) == 0) {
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
