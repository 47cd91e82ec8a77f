#pragma once
// FlowLabel: the label of the flow layout (its measure is described in
// FlowControls.h, with the other flow controls').
//
// GUI thread only.
#include <QLabel>
#include <cstdint>

#include "ui/FlowControls.h"
#include "ui/FlowLayoutControl.h"
#include "ui/FlowWidthSettings.h"

/// A label as wide as its text + 6.
class FlowLabel : public QLabel, public FlowLayoutControl, public FlowWidthSettings {
  Q_OBJECT
 public:
  using QLabel::QLabel;
  virtual int32_t GetOptimalWidth();
  int32_t FlowOptimalWidth() override;
};
