/*
 * The padding of 32 is added before Bound, so MinWidth and MaxWidth limit the padded width.
 */
#include "ui/FlowPushButton.h"

int32_t FlowPushButton::GetOptimalWidth() {
  QString t = FlowText ? FlowText() : QString();
  if (t.isEmpty()) t = text();
  return FlowMeasure::ToInt(FlowMeasure::TextWidth(font(), t) + 32);
}

int32_t FlowPushButton::FlowOptimalWidth() { return Bound(AutoWidth ? GetOptimalWidth() : 0, width()); }
