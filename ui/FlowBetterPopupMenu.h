#pragma once
// FlowBetterPopupMenu: a pop-up menu of the criteria rows, flow-sized
// (FlowPopupMenu), that tells its owner what a plain combo box does not:
// Opening — the menu is about to be shown (emitted from showPopup before the
// list opens, so rows the handler changes are the rows the user sees) — and
// Selected — the user chose a row (QComboBox::activated: never for a change
// made by code, such as setCurrentIndex).
//
// GUI thread only.
#include "ui/FlowPopupMenu.h"

class FlowBetterPopupMenu : public FlowPopupMenu {
  Q_OBJECT
 public:
  explicit FlowBetterPopupMenu(QWidget* parent = nullptr);
  void showPopup() override;

 signals:
  /// The menu is about to open (synchronously, before it shows).
  void Opening();
  /// The user chose the row with this index (the same numbering as ListIndex).
  void Selected(int row);
};
