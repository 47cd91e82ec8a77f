#pragma once
// FlowPushButton: the push button of the flow layout (its measure is
// described in FlowControls.h, with the other flow controls').
//
// GUI thread only.
#include <QPushButton>
#include <QString>
#include <cstdint>
#include <functional>

#include "ui/FlowControls.h"
#include "ui/FlowLayoutControl.h"
#include "ui/FlowWidthSettings.h"

/// A push button as wide as its caption (or its FlowText) + 32.
class FlowPushButton : public QPushButton, public FlowLayoutControl, public FlowWidthSettings {
  Q_OBJECT
 public:
  using QPushButton::QPushButton;
  /// The text to measure instead of the caption; empty or unset: the caption.
  std::function<QString()> FlowText;
  virtual int32_t GetOptimalWidth();
  int32_t FlowOptimalWidth() override;
};
