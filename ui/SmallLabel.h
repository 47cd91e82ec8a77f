#pragma once
// SmallLabel: a label the window fonts (UITools::SetTextFonts,
// ui/ControlGeometry.h) give the small font size.
//
// GUI thread only.
#include <QLabel>

/// A label marked for the small font size; no behaviour of its own.
class SmallLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;
};
