#pragma once
// WindowMenuWindow: what a window implements to decide itself whether the
// Window menu (ui/WindowsMenu.h) lists it.
//
// GUI thread only.

/// A window that decides itself whether the Window menu lists it.
class WindowMenuWindow {
 public:
  virtual ~WindowMenuWindow() = default;
  virtual bool ShowInMenu() const = 0;
};
