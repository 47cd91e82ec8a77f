#pragma once
// FlowLayoutControl: what a control of a flow layout row (ui/FlowLayouter.h)
// tells the layouter, the width it wants.
//
// GUI thread only.
#include <cstdint>

/// A control that knows the width it wants. Implemented by the flow labels,
/// buttons and pop-ups (ui/FlowControls.h, ui/FlowBetterPopupMenu.h,
/// ui/RemappingFlowPopupMenu.h).
class FlowLayoutControl {
 public:
  virtual ~FlowLayoutControl() = default;
  /// The width, in pixels, the control wants to have now. Never negative.
  virtual int32_t FlowOptimalWidth() = 0;
};
