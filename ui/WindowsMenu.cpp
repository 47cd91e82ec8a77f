/*
 * Fills and refreshes the menu from two sources: its own action list, where item classes are told
 * apart by cast, and the application's windows in front-to-back order. EnableMenu drives the
 * passes, each reading the action list afresh, so a pass sees what the earlier ones moved, removed
 * or added. Besides that list, the only state kept between calls is the flag that the relocation
 * was done.
 */
#include "ui/WindowsMenu.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>
#include <QSet>
#include <QWidget>

#include "ui/MacWindowActionMenuItem.h"
#include "ui/SeparatorMenuItem.h"
#include "ui/WindowMenuItem.h"
#include "ui/WindowMenuWindow.h"
#include "ui/WindowOrder.h"

namespace {

// A document window kept on top counts as floating too: it can be listed, yet never gets the check
// mark.
bool isFloating(const QWidget* w) {
  return w->windowType() == Qt::Tool || (w->windowFlags() & Qt::WindowStaysOnTopHint);
}

QIcon diamondIcon() {
  static QIcon icon = [] {
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QApplication::palette().color(QPalette::WindowText));
    p.setPen(Qt::NoPen);
    const QPointF pts[] = {{8, 3}, {13, 8}, {8, 13}, {3, 8}};
    p.drawPolygon(pts, 4);
    return QIcon(pm);
  }();
  return icon;
}

}  // namespace

WindowsMenu::WindowsMenu(QWidget* parent) : QMenu(parent) {
  addAction(new WindowMinimizeMenuItem(this));
  addAction(new WindowZoomMenuItem(this));
  addAction(new SeparatorMenuItem(this));
  UI::TrackWindowOrder();
}

bool WindowsMenu::IsListed(const QWidget* w) {
  if (!w || !w->isWindow() || !(w->isVisible() || w->isMinimized())) return false;
  const Qt::WindowType t = w->windowType();
  const bool document = t == Qt::Window;
  const bool modelessDialog = t == Qt::Dialog && w->windowModality() == Qt::NonModal;
  if (!document && !modelessDialog) return false;
  // Asked only after the type tests, so a window's own answer can hide it but cannot get a tool
  // window or sheet listed.
  if (const auto* own = dynamic_cast<const WindowMenuWindow*>(w)) return own->ShowInMenu();
  return true;
}

QWidget* WindowsMenu::FrontNonFloatingWindow() {
  // Qt still reports a minimised window as visible, hence the separate test.
  for (QWidget* w : UI::WindowsFrontToBack())
    if (w->isVisible() && !isFloating(w) && !w->isMinimized()) return w;
  return nullptr;
}

bool WindowsMenu::isOwnKind(const QAction* a) {
  return qobject_cast<const MacWindowActionMenuItem*>(a) || qobject_cast<const WindowMenuItem*>(a) ||
         qobject_cast<const SeparatorMenuItem*>(a);
}

void WindowsMenu::EnableMenu() {
  RelocateApplicationSpecificMenuItems();
  RemoveDeadWindowMenuItems();
  AddNewWindows();
  for (QAction* a : actions()) {
    if (auto* item = qobject_cast<MacWindowActionMenuItem*>(a)) item->EnableMenu();
    if (auto* item = qobject_cast<WindowMenuItem*>(a)) item->EnableMenu();
  }
  SetMarks();
}

void WindowsMenu::RelocateApplicationSpecificMenuItems() {
  if (mRelocationPerformed) return;
  // Set even when no application items are found: they must be in the menu before the first pass.
  mRelocationPerformed = true;
  QList<QAction*> appItems;
  for (QAction* a : actions())
    if (!isOwnKind(a)) appItems << a;
  if (appItems.isEmpty()) return;
  for (QAction* a : appItems) removeAction(a);
  // Standard block (3 items), the application's items, a separator.
  QAction* before = actions().value(3);
  // With no window items yet, `before` is null and both inserts append.
  insertActions(before, appItems);
  insertAction(before, new SeparatorMenuItem(this));
}

void WindowsMenu::RemoveDeadWindowMenuItems() {
  const QList<QAction*> all = actions();
  for (int i = int(all.size()) - 1; i >= 0; --i)
    if (auto* item = qobject_cast<WindowMenuItem*>(all[i]); item && !item->Window()) {
      removeAction(item);
      item->deleteLater();
    }
}

void WindowsMenu::AddNewWindows() {
  QSet<const QWidget*> known;
  // Counts the items that are not windows, used below as an index: with 3 standard items, 3 of the
  // application and a separator, new windows go in at 7.
  int p = 0;
  const QList<QAction*> all = actions();
  for (QAction* a : all) {
    if (auto* item = qobject_cast<WindowMenuItem*>(a))
      known.insert(item->Window());
    else
      ++p;
  }
  for (QWidget* w : UI::WindowsFrontToBack()) {
    if (!IsListed(w) || known.contains(w)) continue;
    auto* item = new WindowMenuItem(w, this);
    // Read again each round, as the last insert shifted the list: of two new windows, the rear one
    // ends above the front one.
    const QList<QAction*> now = actions();
    insertAction(now.value(p), item);  // null: appended
    known.insert(w);
  }
}

void WindowsMenu::SetMarks() {
  QWidget* front = FrontNonFloatingWindow();
  for (QAction* a : actions()) {
    auto* item = qobject_cast<WindowMenuItem*>(a);
    if (!item) continue;
    QWidget* w = item->Window();
    if (!w) continue;
    const bool minimised = w->isMinimized();
    item->setIcon(minimised ? diamondIcon() : QIcon());
    item->setChecked(!minimised && w == front);
  }
}
