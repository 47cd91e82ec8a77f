#pragma once
// FlowWidthSettings: the width settings the flow controls share (FlowControls.h
// describes the rule).
#include <cstdint>

/// The width settings and the bounding rule shared by the flow-sized controls.
struct FlowWidthSettings {
  bool AutoWidth = true;
  int32_t MinWidth = 0;  ///< applied when > 0
  int32_t MaxWidth = 0;  ///< applied when > 0
  /// The rule: currentWidth when !AutoWidth, else measure bounded.
  int32_t Bound(int32_t measure, int32_t currentWidth) const;
};
