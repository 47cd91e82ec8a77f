#pragma once
// The Window menu and its items.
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
// non-modal dialogs, unless the window implements WindowMenuWindow and
// answers false. Window-modal sheets, popups and tool windows are not
// listed. The front non-floating window (FrontNonFloatingWindow) is the
// frontmost visible, not minimised, non-tool window (UI::WindowOrder).
//
// The titles "Minimize" and "Maximize" are fixed English texts: Linux
// desktops offer no standard Window menu to take localised titles from.
//
// GUI thread only.
#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QString>

/// A window that decides itself whether the Window menu lists it.
class WindowMenuWindow {
 public:
  virtual ~WindowMenuWindow() = default;
  virtual bool ShowInMenu() const = 0;
};

/// Base of the items that act on the front window.
class MacWindowActionMenuItem : public QAction {
  Q_OBJECT
 public:
  MacWindowActionMenuItem(const QString& defaultText, QObject* parent);
  /// The four-character command of the item ("mini", "zoom", "bfrt").
  virtual QString GetCommandID() const = 0;
  /// The item's enabling (its own; AutoEnable is off).
  virtual void EnableMenu() = 0;
  /// Choosing the item: acts on the front window; answers true.
  bool Action();

 protected:
  virtual void SendingCommand() = 0;
};

class WindowMinimizeMenuItem final : public MacWindowActionMenuItem {
  Q_OBJECT
 public:
  explicit WindowMinimizeMenuItem(QObject* parent = nullptr);
  QString GetCommandID() const override { return QStringLiteral("mini"); }
  void EnableMenu() override;

 protected:
  void SendingCommand() override;
};

class WindowZoomMenuItem final : public MacWindowActionMenuItem {
  Q_OBJECT
 public:
  explicit WindowZoomMenuItem(QObject* parent = nullptr);
  QString GetCommandID() const override { return QStringLiteral("zoom"); }
  void EnableMenu() override;

 protected:
  void SendingCommand() override;
};

class WindowBringAllToFrontMenuItem final : public MacWindowActionMenuItem {
  Q_OBJECT
 public:
  explicit WindowBringAllToFrontMenuItem(const QString& text = QString(), QObject* parent = nullptr);
  QString GetCommandID() const override { return QStringLiteral("bfrt"); }
  void EnableMenu() override;

 protected:
  void SendingCommand() override {}
};

/// The item of one open window. It keeps a guarded pointer, never the
/// window alive.
class WindowMenuItem final : public QAction {
  Q_OBJECT
 public:
  explicit WindowMenuItem(QWidget* window, QObject* parent = nullptr);
  /// The window while it exists and is listed; null once it has gone.
  QWidget* Window() const;
  /// Takes the window's title.
  void EnableMenu();
  /// Brings the window to the front; answers true, also when it has gone.
  bool Action();

 private:
  QPointer<QWidget> mWindow;
};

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
