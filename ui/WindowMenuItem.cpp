#include "ui/WindowMenuItem.h"

#include "ui/PrintedText.h"
#include "ui/WindowOrder.h"
#include "ui/WindowsMenu.h"

WindowMenuItem::WindowMenuItem(QWidget* window, QObject* parent) : QAction(parent), mWindow(window) {
  setCheckable(true);
  connect(this, &QAction::triggered, this, [this] { Action(); });
}

QWidget* WindowMenuItem::Window() const { return mWindow && WindowsMenu::IsListed(mWindow) ? mWindow.data() : nullptr; }

void WindowMenuItem::EnableMenu() {
  // The title as the window shows it (the names in it printed), without the
  // edited mark's placeholder.
  if (QWidget* w = Window()) setText(UITools::MenuEntryText(QString(w->windowTitle()).remove(QStringLiteral("[*]"))));
}

bool WindowMenuItem::Action() {
  // Unchecking by a click must not leave the item looking unchecked.
  setChecked(!!Window() && Window() == WindowsMenu::FrontNonFloatingWindow());
  if (QWidget* w = Window()) {
    if (w->isMinimized()) w->showNormal();
    w->show();
    w->raise();
    w->activateWindow();
    UI::NoteWindowInFront(w);
  }
  return true;
}
