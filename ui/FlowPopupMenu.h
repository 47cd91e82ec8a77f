#pragma once
// FlowPopupMenu: the pop-up menu of the flow layout (its measure is described
// in FlowControls.h, with the other flow controls').
//
// GUI thread only.
#include <QComboBox>
#include <QString>
#include <cstdint>
#include <functional>

#include "ui/FlowControls.h"
#include "ui/FlowLayoutControl.h"
#include "ui/FlowWidthSettings.h"

/// A pop-up menu as wide as its widest row (or widest FlowText line) + 40.
class FlowPopupMenu : public QComboBox, public FlowLayoutControl, public FlowWidthSettings {
  Q_OBJECT
 public:
  explicit FlowPopupMenu(QWidget* parent = nullptr);
  /// The text to measure instead of the rows; may hold several lines.
  std::function<QString()> FlowText;
  virtual int32_t GetOptimalWidth();
  int32_t FlowOptimalWidth() override;
};
