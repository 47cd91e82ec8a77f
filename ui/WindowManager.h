#pragma once
// WindowManager: keeping windows on screen, and a window's edited mark.
//
// ConstrainToScreen checks a window against every screen: a 20 x 24 box at
// the middle of its top edge (from the top of its title bar) must lie wholly
// inside one screen's available area, and a 20-pixel strip from its top
// edge down over 30 % of its height must touch one (edges that only meet do
// not count). When either test fails the window moves to 20, 60 from the
// main screen's top-left corner and, where it then reaches past the main
// screen's full width or height, shrinks to end 20 pixels before that edge
// (never growing). Screens are QGuiApplication's, the primary one first;
// coordinates are global, the window's its content area's.
//
// GUI thread only.
#include <QRect>
#include <vector>

class QWidget;

namespace WindowManager {

/// One screen as the tests see it.
struct ScreenArea {
  QRect available;  ///< the available area (without panels)
  QRect full;       ///< the whole screen
};

/// The screens, the primary one first.
std::vector<ScreenArea> Screens();

/// The two screen tests on rectangles given as top, left, bottom, right.
bool fullyInside(const ScreenArea& screen, int top, int left, int bottom, int right);
bool intersect(const ScreenArea& screen, int top, int left, int bottom, int right);

/// The geometry a window of content geometry `g` (with `titleBar` pixels of
/// frame above it) gets on `screens` (the first is the main one); `g` itself
/// when it may stay.
QRect ConstrainedGeometry(const QRect& g, int titleBar, const std::vector<ScreenArea>& screens);

/// Moves (and maybe shrinks) the window when it is not on a screen; true
/// when it moved it.
bool ConstrainToScreen(QWidget* window);

/// Sets or clears the window's edited mark (QWidget::setWindowModified).
void IsModified(QWidget* window, bool flag);

}  // namespace WindowManager
