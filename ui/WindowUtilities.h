#pragma once
// WindowUtilities — windows that grow and shrink while the user works:
// animate a window to a new rectangle, change its size by a difference while
// its top-left corner stays, and tell how tall it may become on the screens
// that hold its top edge.
//
// The animations run on the event loop (JaqCocoaAnimation) and the calls
// return at once; the window reaches its target when the run ends, and every
// step reaches the window as a resize. A new request for a window whose
// animation still runs starts from where that one stands and aims at the new
// target; TargetGeometry tells the target a window is heading for.
//
// GUI thread only.
#include <QRect>
#include <QSize>
#include <vector>

class JaqCocoaAnimation;
class QWidget;

namespace WindowUtilities {

/// Animates the window's content area to `rect` over `seconds` (ease in and
/// out). Returns the running animation (owned by the window; it deletes
/// itself at the end).
JaqCocoaAnimation* ResizeAndMoveSmoothly(QWidget* window, const QRect& rect, double seconds);
/// Animates the window to its target size plus (dw, dh), its top-left corner
/// unchanged.
JaqCocoaAnimation* ResizeSmoothly(QWidget* window, int dw, int dh, double seconds);
/// The geometry the window is animated towards, or its geometry when no
/// animation runs.
QRect TargetGeometry(const QWidget* window);

/// A screen as the height rule sees it.
struct ScreenArea {
  QRect geometry;   ///< the whole screen
  QRect available;  ///< its usable area
};
/// The largest content height the window can have with its top unchanged:
/// over the screens whose vertical extent holds the window's top and which
/// overlap it horizontally, the lowest bottom of their usable areas, minus
/// the window's top; 0 when no screen qualifies.
int MaxVisibleHeightOnScreen(const QRect& window, const std::vector<ScreenArea>& screens);
/// The same with the window's geometry and the application's screens.
int MaxVisibleHeightOnScreen(const QWidget* window);

/// The largest content size a window may have on its screen (the one that
/// holds most of it, else the primary one): the screen's available area
/// less the window's frame, or, before the window manager framed it, the
/// frame its shown siblings have.
QSize RoomOnScreen(const QWidget* window);
/// Keeps the window within RoomOnScreen: its minimum size is lowered to it
/// and a larger window shrinks to it. The window's own layout (when its
/// minimum size comes from there) then squeezes its widgets: the window
/// gives its flexible fields a small minimum of their own. True when
/// anything changed.
bool KeepWithinScreen(QWidget* window);

}  // namespace WindowUtilities
