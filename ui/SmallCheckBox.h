#pragma once
// SmallCheckBox: a check box the window fonts (UITools::SetTextFonts,
// ui/ControlGeometry.h) give the small font size.
//
// GUI thread only.
#include <QCheckBox>

/// A check box marked for the small font size; no behaviour of its own.
class SmallCheckBox : public QCheckBox {
  Q_OBJECT
 public:
  using QCheckBox::QCheckBox;
};
