#pragma once
// FlowLayouter — re-flows one row of controls so that every control that can
// tell its natural width gets it, while the gaps between neighbours stay as
// the window was designed.
//
// Windows here are designed with fixed positions (absolute geometry, no Qt
// layout managers) and every text comes from the catalogue, so a translated
// caption may be far wider or narrower than the English one. A row is marked
// by a FlowLayouter: an invisible widget (it paints nothing and lets the
// mouse through) placed so that its rectangle covers the row. Applying it:
//
//   1. collects the controls whose top-left or bottom-right corner lies
//      inside the layouter (edges included), in the layouter's coordinates;
//   2. orders them by their left edge (a stable sort: controls at one left,
//      such as stacked alternatives, keep their creation order);
//   3. measures the gaps: before the first control, between neighbours and
//      after the last (n controls give n + 1 gaps; a gap may be negative
//      when controls overlap);
//   4. asks every FlowLayoutControl for its FlowOptimalWidth and sets it;
//   5. lays the row out again from its left edge (Anchor 0) or from its right
//      edge (any other Anchor), keeping every gap; a control locked left and
//      right (UITools::SetLocks) keeps its far edge and changes its width
//      instead of moving;
//   6. resizes itself to enclose the new row and emits Resized with the
//      change: the new width minus the old one from the left, the change of
//      its left edge from the right (negative when the row grew).
//
// Tops and heights are never touched; a width or a left is written only when
// it changes, so a second apply of an unchanged row changes nothing and
// emits nothing. Visibility and the enabled state play no part.
//
// Which widgets are controls: the direct children of the layouter's parent
// widget (its pane), or, when ApplyFlowLayout is given a `parent`, the direct
// children of that widget (a descendant of the same window), their geometry
// mapped into the pane's coordinates. Windows (dialogs parented to the pane)
// never take part. Pages of a tab or stacked widget are separate parents in
// Qt, so controls of another page never meet a layouter's row.
//
// GUI thread only.
#include <QList>
#include <QWidget>
#include <cstdint>

#include "ui/FlowLayoutControl.h"

class FlowLayouter : public QWidget {
  Q_OBJECT
 public:
  explicit FlowLayouter(QWidget* parent = nullptr);

  /// 0 lays the row out from the left edge; anything else from the right.
  int32_t Anchor = 0;
  /// Apply when the layouter opens (its first show), between OpenWillAdjust
  /// and OpenDidAdjust.
  bool AutoApply = false;

  /// True once ApplyFlowLayout was called (set at the start of the call).
  bool DidApply() const { return mDidApply; }

  /// Lays the row out (see the file comment). `parent`: only controls whose
  /// parent widget is that widget take part. `excluded`: controls that never
  /// take part. An exception thrown by a control's FlowOptimalWidth leaves at
  /// once: controls already handled keep their new geometry, Resized is not
  /// emitted, and the exception reaches the caller.
  void ApplyFlowLayout(QWidget* parent = nullptr, const QList<QWidget*>& excluded = {});
  /// The same among the given controls only (children of `parent`, or of
  /// the pane): for a parent with very many children, of which the caller
  /// knows the few that can lie in the row.
  void ApplyFlowLayoutAmong(QWidget* parent, const QList<QWidget*>& controls);

  /// Whether the point (in the pane's coordinates) lies inside the layouter,
  /// edges included.
  bool isInsideMe(int32_t x, int32_t y) const;

  /// The open handling: with AutoApply, emits OpenWillAdjust, applies and
  /// emits OpenDidAdjust; without, nothing. Runs by itself at the first show
  /// unless called before.
  void Open();

 signals:
  void OpenWillAdjust();
  void OpenDidAdjust();
  /// The layouter's change: width delta (Anchor 0) or left-edge delta.
  void Resized(int delta);

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent*) override {}

 private:
  void applyAmong(QWidget* parent, const QList<QWidget*>& controls);

  bool mDidApply = false;
  bool mOpened = false;
};
