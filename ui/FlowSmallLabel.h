#pragma once
// FlowSmallLabel: the small label of the flow layout (its measure is
// described in FlowControls.h, with the other flow controls').
//
// GUI thread only.
#include <cstdint>

#include "ui/FlowControls.h"
#include "ui/FlowLayoutControl.h"
#include "ui/FlowWidthSettings.h"
#include "ui/SmallLabel.h"

/// A small label as wide as the bounding box of its text (nothing added); an
/// empty text measures 0.
class FlowSmallLabel : public SmallLabel, public FlowLayoutControl, public FlowWidthSettings {
  Q_OBJECT
 public:
  using SmallLabel::SmallLabel;
  virtual int32_t GetOptimalWidth();
  int32_t FlowOptimalWidth() override;
};
