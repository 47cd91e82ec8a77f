#pragma once
// WindowUtilities — windows that grow and shrink while the user works:
// animate a window to a new rectangle, change its size by a difference while
// its top-left corner stays, tell how tall it may become on the screens
// that hold its top edge, and keep every window within the screen it is
// placed on.
//
// The animations run on the event loop (JaqCocoaAnimation) and the calls
// return at once; the window reaches its target when the run ends, and every
// step reaches the window as a resize. A new request for a window whose
// animation still runs starts from where that one stands and aims at the new
// target; TargetGeometry tells the target a window is heading for.
//
// GUI thread only.
#include <QMargins>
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
/// The content geometry that puts a window of content geometry `content`,
/// framed by `frame`, wholly within the available area of the screen it is
/// placed on: of `available` (the screens' available areas) the one its
/// frame covers most, else the nearest. Shrunk only where that area has no
/// room for it, then moved in from the edges it passes, its title bar last:
/// a window taller than the area keeps its title bar on it.
QRect FittedOnScreen(const QRect& content, const QMargins& frame, const std::vector<QRect>& available);
/// The window within the available area of the screen it is placed on
/// (FittedOnScreen with its frame, or before the window manager framed it
/// the frame its shown siblings have): a minimum size larger than that room
/// is lowered to it, a larger window shrinks, a window past an edge moves
/// in. A stored size is kept where that screen has room for it. True when
/// anything changed.
bool FitOnScreen(QWidget* window);
/// From now on every window of the application (document windows, panels,
/// dialogs and alerts; not menus or tool tips) is fitted on its screen
/// right after it is shown, and once more when it is first activated, when
/// its frame is known.
void FitEveryWindowOnScreen();

}  // namespace WindowUtilities
