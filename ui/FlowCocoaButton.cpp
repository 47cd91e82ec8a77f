/*
 * Sizes the button from its title: 20.4 pixels plus 18 rounds to 38, answered as 60.
 */
#include "ui/FlowCocoaButton.h"

#include <algorithm>

#include "ui/FlowControls.h"

int32_t FlowCocoaButton::GetOptimalWidth() {
  return FlowMeasure::ToInt(FlowMeasure::TextWidth(font(), text()) + 18 + ExtraSpace);
}

int32_t FlowCocoaButton::FlowOptimalWidth() { return std::max<int32_t>(GetOptimalWidth(), 60); }
