#include "ui/FlowBetterPopupMenu.h"

FlowBetterPopupMenu::FlowBetterPopupMenu(QWidget* parent) : FlowPopupMenu(parent) {
  // activated: the user's choice only, never a change made by code.
  connect(this, &QComboBox::activated, this, [this](int row) { emit Selected(row); });
}

void FlowBetterPopupMenu::showPopup() {
  emit Opening();
  FlowPopupMenu::showPopup();
}
