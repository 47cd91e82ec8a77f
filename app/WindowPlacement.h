#pragma once
// Window placement: find and results windows come back where the user last
// had them. Positions are kept per kind of window ("FindWin", "ResultsWin")
// and per position slot (<kind>.top/.left for the first, <kind>-N.top/.left
// for slot N), one width per kind (<kind>.width); a window landing within 20
// pixels of another is cascaded by 12; a title another open window carries
// gets " (N)". Top and left are those of the window's content area in
// screen coordinates (QWidget::geometry of a top-level window), for what the
// windows store, what is read here and what is set: a window that stored
// its frame's corner would creep by its title bar at every reopening. A
// window never shown nor moved starts from its kind's designed place
// rather than the origin, and a placed window is fitted on its screen.
//
// The windows counted are the open top-level find and results windows (class
// or object name "FindWin" or "ResultsWin").
//
// GUI thread only.
#include <QPoint>
#include <QString>
#include <vector>

class QWidget;

namespace WindowPlacement {

/// App::PositionWindow.
void PositionWindow(QWidget* window, const QString& keyPrefix, const QString& title);

/// "top:left" of every open find and results window but `excluded`, joined by tabs.
QString LocalWindowList(QWidget* excluded);
/// The same as (top, left) pairs.
std::vector<std::pair<int, int>> CompleteWindowList(QWidget* excluded);

/// Window > Reset Window Placement: forgets the stored positions and sizes
/// of both kinds and lines the visible windows up from the main screen's
/// available top-left corner (24 down, 16 right per window, the frontmost
/// last).
void ResetWindowPlacement();

}  // namespace WindowPlacement
