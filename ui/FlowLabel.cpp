#include "ui/FlowLabel.h"

int32_t FlowLabel::GetOptimalWidth() { return FlowMeasure::ToInt(FlowMeasure::TextWidth(font(), text()) + 6); }

// With AutoWidth off the text is not measured and Bound receives 0.
int32_t FlowLabel::FlowOptimalWidth() { return Bound(AutoWidth ? GetOptimalWidth() : 0, width()); }
