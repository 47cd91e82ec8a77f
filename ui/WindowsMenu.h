#pragma once
// The Window menu (its items: MacWindowActionMenuItem.h, WindowMenuItem.h).
//
// WindowsMenu: the menu bar's Window menu. Built with the standard window
// commands at the top (Minimize, Ctrl+M; Zoom, which maximises; a
// separator); the menu bar appends the application's items (Reset Window
// Placement, a separator, Latest Find Window). Its enabling pass
// (EnableMenu, run before the menu opens and before shortcuts are matched):
// once per process, the application's items move right below the standard
// block and get a separator after them; items of windows that have gone are
// removed; each listed window not yet in the menu gets an item, all new
// items of one pass at the same place (after the last other item, ahead of
// older window items), so the list reads newest window first; then each
// window item takes its window's title, the front window's item carries the
// check mark and a minimised window's item a diamond.
//
// Listed windows: visible (or minimised) document windows (Qt::Window) and
// non-modal dialogs, unless the window implements WindowMenuWindow
// (WindowMenuWindow.h) and answers false. Window-modal sheets, popups and
// tool windows are not listed. The front non-floating window (FrontNonFloatingWindow) is the
// frontmost visible, not minimised, non-tool window (UI::WindowOrder).
//
// The titles "Minimize" and "Maximize" are fixed English texts: Linux
// desktops offer no standard Window menu to take localised titles from.
//
// GUI thread only.
#include <QAction>
#include <QMenu>

class WindowsMenu final : public QMenu {
  Q_OBJECT
 public:
  explicit WindowsMenu(QWidget* parent = nullptr);
  /// The enabling pass of the menu (see the file's opening note).
  void EnableMenu();
  /// The window Minimize and Zoom act on; null when none.
  static QWidget* FrontNonFloatingWindow();
  /// Whether the Window menu lists `window`.
  static bool IsListed(const QWidget* window);

 private:
  void RelocateApplicationSpecificMenuItems();
  void RemoveDeadWindowMenuItems();
  void AddNewWindows();
  void SetMarks();
  static bool isOwnKind(const QAction* a);

  bool mRelocationPerformed = false;
};
