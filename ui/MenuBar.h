#pragma once
// The application's one menu bar: seven menus (File, Edit, Find, View,
// Results, Window, Help), built once from a fixed table as one set of QMenu
// and QAction objects, and shown in the QMenuBar of every main window
// (InstallMenuBar). A window without a bar of its own (the about window, the
// preferences) still reaches the items through their shortcuts: the bar adds
// every item with a shortcut to each non-modal top-level window that has no
// bar when it is shown. Such a window that has no default button closes with
// Esc as well, when no control in it took the key (the bar's filter of the
// application's events: one rule for all of them; a dialog has its own
// cancel button, a tool panel its own keys, and the find and results windows,
// which have the bar, keep Esc for their controls).
//
// Every item carries a name (its QAction objectName), the key by which
// windows, controls and the application bind their handlers (MenuBinding.h)
// and by which code finds the item again (Find, and one accessor per item
// that others use: Menu::EditSelectAll() ...). Names compare case-blind.
// Texts come from the text catalogue, fetched once when the item is built.
// Command is Ctrl, Option is Alt. An item's "AutoEnable" (AutoEnable()) says
// whether the enabling pass enables it by itself; the others are enabled
// only by an enabling hook (MenuBinding.h). The menu titles stay enabled, so
// every menu opens.
//
// Linux desktops have no application menu: its usual items stay in the menu
// they are appended to: About and Check for Updates… in Help, Preferences… in
// Edit, Quit in File, as Linux desktops place them.
//
// The bar lives for the whole process once built (Bar()). GUI thread only.
#include <QAction>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>

class QKeyEvent;
class QMenu;
class QMenuBar;
class QWidget;
class DualMenuItem;
class WindowsMenu;

namespace Menu {

class MenuBar final : public QObject {
  Q_OBJECT
 public:
  /// The seven menus, in order.
  const QList<QMenu*>& Menus() const { return mMenus; }
  /// The item of that name (case-blind) anywhere in the bar, submenus and
  /// menu titles included; null when there is none.
  QAction* Find(const QString& name) const;
  /// The menu that the item of that name opens (a menu title, Open Recent,
  /// Columns); null when it opens none.
  QMenu* SubmenuOf(const QString& name) const;
  /// The QMenu or the menu title item that holds `item` directly: the menu
  /// for an item, null for a menu title (its parent is the bar).
  QMenu* ParentOf(const QAction* item) const;
  /// Every named item, menus first then their items, in menu order.
  QList<QAction*> AllItems() const;
  /// The Window menu.
  WindowsMenu* windowsMenu() const { return mWindowsMenu; }

  /// The own action of an item kind that has one (Quit, Check for
  /// Updates…): runs before the handlers bound to the item's name; it
  /// answers whether it handled the command.
  void SetOwnAction(const QString& name, std::function<bool()> action);
  bool RunOwnAction(QAction* item);

  /// Removes an item from its menu for good (Quick Look where there is
  /// none); Find no longer finds it.
  void RemoveItem(const QString& name);

 private:
  friend MenuBar& Bar();
  MenuBar();
  void Untitled0();
  void Untitled1();
  void Untitled2();
  void Untitled3();
  void Untitled4();
  void Untitled5();
  void Untitled6();
  QMenu* addMenu(const QString& name, const QString& text, bool autoEnable);
  QAction* addItem(QMenu* menu, QAction* item, const QString& name, const QString& text, const char* shortcut,
                   bool autoEnable);
  QAction* addSeparator(QMenu* menu, const QString& name, bool autoEnable);
  QMenu* addSubmenu(QMenu* menu, const QString& name, const QString& text, bool autoEnable);
  bool eventFilter(QObject* watched, QEvent* event) override;

  QList<QMenu*> mMenus;
  WindowsMenu* mWindowsMenu = nullptr;
  bool mBroken = false;
  const QKeyEvent* mLastShortcutEvent = nullptr;
  ulong mLastShortcutTime = 0;
  bool mOfferingEscape = false;  // Esc offered to the window itself first
};

/// The one bar, built on first use (after the QApplication exists).
MenuBar& Bar();
/// Whether Bar() has been built.
bool BarExists();

/// Bar().Find(name), or null when the bar does not exist yet.
QAction* Find(const QString& name);

/// Whether the enabling pass enables the item by itself.
bool AutoEnable(const QAction* item);

/// Gives `window` a QMenuBar showing the shared menus, at the top of its
/// layout (a window without a layout gets the bar laid over its top edge).
/// Returns the bar; a window that has one already gets it back.
QMenuBar* InstallMenuBar(QWidget* window);
/// The window's bar (null: none).
QMenuBar* MenuBarOf(const QWidget* window);
/// Adds every item that has a shortcut to a window without a bar, so the
/// shortcuts work while it is active. Done automatically when a non-modal
/// top-level window without a bar is shown.
void AttachShortcuts(QWidget* window);

/// A shortcut in the table's notation ("Cmd+Shift+O", "Cmd++", "Cmd+Bksp")
/// as a key sequence: Cmd becomes Ctrl, Option Alt, Bksp Backspace.
QKeySequence ShortcutFromNotation(const QString& notation);

/// The items' names (MenuItemNames.inc), one constant each:
/// Menu::Name::FileClose. Code names an item by these, never by a literal.
namespace Name {
#define ZV_MENU_NAME(name) inline constexpr char name[] = #name;
#define ZV_MENU_ITEM(name) ZV_MENU_NAME(name)
#include "ui/MenuItemNames.inc"
#undef ZV_MENU_ITEM
#undef ZV_MENU_NAME
}  // namespace Name

/// Whether `name` is the item name `item` (names compare case-blind).
inline bool Is(const QString& name, const char* item) {
  return name.compare(QLatin1String(item), Qt::CaseInsensitive) == 0;
}

// ---- item accessors: the items other parts of the program refer to
#define ZV_MENU_NAME(name)
#define ZV_MENU_ITEM(name) QAction* name();
#include "ui/MenuItemNames.inc"
#undef ZV_MENU_ITEM
#undef ZV_MENU_NAME
/// View > Show/Hide Help Bubbles.
DualMenuItem* ViewShowDetails();

}  // namespace Menu
