#pragma once
// The stacking order of the application's top-level windows, as far as the
// program can know it: a window moves to the front when it is shown or
// becomes active. Qt gives no z-order of its own; window managers raise a
// window that is shown or activated, so this order is the one on screen in
// all but unusual cases (a window lowered by the window manager alone).
//
// GUI thread only.
#include <vector>

class QWidget;

namespace UI {

/// Starts following shows and activations (once per process; every call
/// below starts it as well). Windows shown earlier are put behind, in the
/// order Qt lists them.
void TrackWindowOrder();

/// Every top-level widget that still exists (popups, tooltips and menus
/// excluded), front to back. Hidden windows are included.
std::vector<QWidget*> WindowsFrontToBack();

/// Moves `window` to the front of the order (what a show or activation
/// does; for tests and for windows brought forward without either).
void NoteWindowInFront(QWidget* window);

}  // namespace UI
