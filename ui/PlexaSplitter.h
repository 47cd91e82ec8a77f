#pragma once
// PlexaSplitter: a bar the user drags to move the boundary between the two
// controls on its sides, on QSplitter.
//
// The orientation follows the splitter's use: a bar laid across (the two
// controls above and below it) moves up and down; `Vertical` bars (controls
// left and right) move sideways. `Attach` hands the splitter its controls in
// order (first the top/left one); the splitter resizes them as the bar moves.
//
// Positions are in the splitter's own coordinates: `Position` is the bar's
// top (left) edge, that is the first control's extent. The limits hold the
// bar at least `MinTopLeft` from the splitter's top (left) edge and its far
// edge at least `MinBottomRight` from the splitter's bottom (right) edge; when
// the splitter is too small for both, the far limit wins. A control may be
// taken down to no extent at all (the window then disables it).
//
// `Moved` follows every move that changed the position: a drag, `Reposition`,
// and a resize of the splitter that pulled the bar back within its limits.
// The bar draws five dots while its window is active and it is enabled.
//
// GUI thread only.
#include <QSplitter>

class PlexaSplitter : public QSplitter {
  Q_OBJECT
 public:
  /// `across`: the bar lies across (controls above and below), else upright.
  explicit PlexaSplitter(bool across = true, QWidget* parent = nullptr);

  int MinTopLeft = 0;
  int MinBottomRight = 0;

  /// Appends the next control (first the top/left one).
  void Attach(QWidget* control);
  /// The bar's top (left) edge in the splitter's coordinates.
  int Position() const;
  /// Moves the bar there, within the limits; nothing while disabled.
  /// `Moved` follows when the position changed.
  void Reposition(int position);
  /// The extent of the bar itself.
  int BarExtent() const { return handleWidth(); }

 signals:
  void Moved();

 protected:
  QSplitterHandle* createHandle() override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  int clamp(int position) const;
  int extent() const;
};
