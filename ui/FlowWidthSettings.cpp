/*
 * MaxWidth is applied last and wins a conflict: MinWidth 120 with MaxWidth 80 gives 80.
 */
#include "ui/FlowWidthSettings.h"

#include <algorithm>

int32_t FlowWidthSettings::Bound(int32_t measure, int32_t currentWidth) const {
  if (!AutoWidth) return currentWidth;
  int32_t w = measure;
  if (MinWidth > 0 && w < MinWidth) w = MinWidth;
  if (MaxWidth > 0 && w > MaxWidth) w = MaxWidth;
  return std::max<int32_t>(0, w);
}
