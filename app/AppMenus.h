#pragma once
// The application's side of the menu bar: its menu handlers (About, New
// Find Window, Open Saved Search..., the Help menu's pages, Preferences…,
// Latest Find Window, Reset Window Placement, Automatically Refresh, Show
// Custom Icons on Network Volumes), its enabling hook (Event_EnableMenuItems,
// which rebuilds Open Recent), the menu-opening work (the Copy variants)
// and the start-up adjustments of a few items.
//
// Open Recent lists the recent searches newest first (AllRecentItems gives
// them oldest first), then a separator and "Clear Menu"; it is disabled
// when there is none (or remembering them is switched off). An entry's
// title has its "&" doubled, so it shows as typed and never becomes a
// mnemonic; an entry titled "-" is an ordinary, selectable entry.
//
// GUI thread only.
#include <QUrl>
#include <functional>

class FindWin;

namespace AppMenus {

/// Builds the menu bar and binds the application's handlers. Once, at
/// start, right after the application object.
void Install();
/// The start-up step's work on the menus: Show/Hide Help Bubbles from the
/// preferences, the rate item hidden, Show Custom Icons on Network Volumes
/// only in expert mode, Columns > Label reading "Tags", FixMenus, and the
/// menu-opening hook.
void Open();

/// The application's enabling hook.
void Event_EnableMenuItems();
/// Rebuilds File > Open Recent.
void BuildRecentsMenu();
/// Run each time a menu opens: the Copy variants.
void MenuOpening();
/// The trash and delete items' key is Backspace.
void FixMenus();
/// A find window to put a search into (never null): the frontmost one, or
/// with requireVirgin the frontmost untouched one (reset); else a new one,
/// not shown.
FindWin* availableFindWin(bool requireVirgin);

/// Test seam: how web pages, mail addresses and files are opened (default
/// UITools::OpenURL, which tells the user when nothing opens an address).
void SetUrlOpenerForTesting(std::function<void(const QUrl&)> opener);

}  // namespace AppMenus
