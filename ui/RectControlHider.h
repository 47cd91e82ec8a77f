#pragma once
// RectControlHider — hides a control for the life of a scope, so that a list
// being refilled is never seen row by row. Hiders of one control nest: the
// first hides it (noting whether it had the focus), the last one to go shows
// it again, gives the focus back when it had it, and — when that last hider
// was made with sortBeforeUnhiding and the control is an item view with a
// sort column — sorts it once before showing it. A control destroyed while
// hidden is simply forgotten.
//
// GUI thread only.
#include <QPointer>
#include <QWidget>

#include "core/TestPeer.h"

class RectControlHider {
 public:
  RectControlHider(QWidget* control, bool sortBeforeUnhiding);
  ~RectControlHider();
  RectControlHider(const RectControlHider&) = delete;
  RectControlHider& operator=(const RectControlHider&) = delete;

 private:
  friend struct TestPeer<RectControlHider>;
  // How many hiders of the control live (0 when none).
  static int CountFor(const QWidget* control);

  QPointer<QWidget> mCtrl;
  const QWidget* mKey = nullptr;
  bool mSortBeforeUnhiding = false;
};
