/*
 * Puts the standard window commands on top of QAction: triggering an item calls Action, which runs
 * the SendingCommand of its kind. EnableMenu is the other half and sets the enabled state from the
 * windows as they stand at that moment. Minimize and Maximize look up the front window afresh in
 * both steps, so no window pointer is kept between them, and choosing one with no such window does
 * nothing.
 */
#include "ui/MacWindowActionMenuItem.h"

#include <QWidget>

#include "ui/WindowOrder.h"
#include "ui/WindowsMenu.h"

namespace {

bool hasMinimizeButton(const QWidget* w) {
  const Qt::WindowFlags f = w->windowFlags();
  if (f & Qt::WindowMinimizeButtonHint) return true;
  // Without customised hints a document window gets the window manager's
  // usual buttons, minimise among them.
  return !(f & Qt::CustomizeWindowHint) && w->windowType() == Qt::Window;
}

bool hasMaximizeButton(const QWidget* w) {
  const Qt::WindowFlags f = w->windowFlags();
  if (f & Qt::WindowMaximizeButtonHint) return true;
  return !(f & Qt::CustomizeWindowHint) && w->windowType() == Qt::Window;
}

// A fixed size in Qt is an equal minimum and maximum. A window free in one direction only, say
// 400x300 to 400x600, still counts as resizable.
bool isResizable(const QWidget* w) { return w->minimumSize() != w->maximumSize(); }

}  // namespace

MacWindowActionMenuItem::MacWindowActionMenuItem(const QString& defaultText, QObject* parent) : QAction(parent) {
  // The same property name that Menu::AutoEnable reads, so that function answers false for these
  // items.
  setProperty("autoEnable", false);
  // No system supplies localised titles here: the default text stands.
  setText(defaultText);
  connect(this, &QAction::triggered, this, [this] { Action(); });
}

bool MacWindowActionMenuItem::Action() {
  SendingCommand();
  return true;
}

WindowMinimizeMenuItem::WindowMinimizeMenuItem(QObject* parent)
    : MacWindowActionMenuItem(QStringLiteral("Minimize"), parent) {
  setShortcut(QKeySequence(Qt::CTRL | Qt::Key_M));
}

void WindowMinimizeMenuItem::EnableMenu() {
  QWidget* w = WindowsMenu::FrontNonFloatingWindow();
  setEnabled(w && hasMinimizeButton(w));
}

void WindowMinimizeMenuItem::SendingCommand() {
  if (QWidget* w = WindowsMenu::FrontNonFloatingWindow()) w->showMinimized();
}

WindowZoomMenuItem::WindowZoomMenuItem(QObject* parent) : MacWindowActionMenuItem(QStringLiteral("Maximize"), parent) {}

void WindowZoomMenuItem::EnableMenu() {
  QWidget* w = WindowsMenu::FrontNonFloatingWindow();
  setEnabled(w && (isResizable(w) || hasMaximizeButton(w)));
}

void WindowZoomMenuItem::SendingCommand() {
  if (QWidget* w = WindowsMenu::FrontNonFloatingWindow()) w->showMaximized();
}

WindowBringAllToFrontMenuItem::WindowBringAllToFrontMenuItem(const QString& text, QObject* parent)
    : MacWindowActionMenuItem(text, parent) {}

void WindowBringAllToFrontMenuItem::EnableMenu() {
  // A minimised window still counts, since isVisible turns false only when a window is hidden.
  bool any = false;
  for (QWidget* w : UI::WindowsFrontToBack())
    if (w->isVisible()) any = true;
  setEnabled(any);
}
