#pragma once
// FlowCocoaButton: the native-style push button of the flow layout (its
// measure is described in FlowControls.h, with the other flow controls').
//
// GUI thread only.
#include <QPushButton>
#include <cstdint>

#include "ui/FlowLayoutControl.h"

/// A push button drawn like the platform's rounded native button, as wide as
/// its title + 18 + ExtraSpace and never narrower than 60.
class FlowCocoaButton : public QPushButton, public FlowLayoutControl {
  Q_OBJECT
 public:
  using QPushButton::QPushButton;
  /// Width added to the measure.
  int32_t ExtraSpace = 0;
  int32_t FlowOptimalWidth() override;
  virtual int32_t GetOptimalWidth();
};
