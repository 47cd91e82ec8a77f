#pragma once
// Menu commands reach their handlers by item name. The application, each
// window and some controls bind handlers to the names of the menu bar's
// items (MenuBar.h); a handler takes no arguments and answers true when it
// handled the command. Names compare case-blind: a window's "ViewasList"
// serves the item "ViewAsList".
//
// Choosing an item (with the mouse or its shortcut) runs Choose:
//   1. the item's own action when its kind has one (Open Recent entries,
//      Check for Updates…, Quit), which answers whether it handled it;
//   2. then the name is offered to the handlers of the focused control (and
//      of its parents inside the window, nearest first), then to the text
//      field service (Undo, Cut, Copy, Paste, Clear, Select All of a focused
//      line or text edit), then to the front window, then to the
//      application; the first that answers true ends the delivery;
//   3. a command that no handler takes is dropped.
//
// Enabling: before a menu of the bar opens and before a Ctrl/Alt key press
// is matched against the shortcuts, EnablingPass recomputes every item:
// AutoEnable items are enabled, the others disabled unless an enabling hook
// enables them (the hooks of the focused control and its parents, of the
// front window and of the application; they also set check marks and
// texts).
//
// Bindings belong to their owner (a QObject: a window or a control) and go
// with it; the application's (owner null) last for the process. A window
// takes part only while it is the front window (the active window).
//
// GUI thread only.
#include <QString>
#include <functional>

class QAction;
class QObject;
class QWidget;

namespace Menu {

using Handler = std::function<bool()>;

/// Binds `handler` to the item `name` on `owner` (null: the application).
/// A name is bound once per owner: a second binding replaces the first.
void AddHandler(QObject* owner, const QString& name, Handler handler);
/// A handler for any name the owner serves: `handle(name)` answers whether
/// it handled the command (a window with its own table of commands).
void AddDispatcher(QObject* owner, std::function<bool(const QString& name)> handle);
/// The owner's enabling hook: enables the items it serves (Menu::Find(...)->
/// setEnabled(true)), sets check marks and texts.
void AddEnabler(QObject* owner, std::function<void()> enable);
/// The predicate form: the pass enables every item whose name it accepts.
void AddEnabledTest(QObject* owner, std::function<bool(const QString& name)> isEnabled);
/// Drops every binding of `owner` (null: the application's).
void RemoveBindings(QObject* owner);

/// The front window: the active top-level window, else the frontmost
/// visible one (UI::WindowOrder); null when none.
QWidget* FrontWindow();

/// Delivers the command `name` (steps 2 and 3). True when a handler took it.
bool Deliver(const QString& name);
/// Runs the whole delivery of a chosen item (steps 1 to 3).
void Choose(QAction* item);
/// Recomputes the enabled state of every item of the bar.
void EnablingPass();
/// Whether the item is enabled after a fresh enabling pass (tests, and
/// windows that ask).
bool IsEnabledNow(const QString& name);

}  // namespace Menu
