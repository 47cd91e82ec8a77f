#pragma once
// AddChoiceButton: the find window's add-criterion button, a FlowCocoaButton.
//
// GUI thread only.
#include "ui/FlowCocoaButton.h"

/// The find window's add-criterion button: a pull-down style button whose
/// title is an en space + "Add Choice" (Tr::More_Choices), left-aligned, with
/// a down triangle kept 11 pixels from its right edge. Its open handling (at
/// the first show, or by calling Open) sets the title, the left alignment and,
/// when ExtraSpace is 0, an ExtraSpace of 20, then emits Opened.
class AddChoiceButton : public FlowCocoaButton {
  Q_OBJECT
 public:
  explicit AddChoiceButton(QWidget* parent = nullptr);
  void Open();
  /// Distance of the triangle's right side from the button's right edge.
  static constexpr int kTriangleMargin = 11;
  static constexpr int kTriangleWidth = 7;

 signals:
  void Opened();

 protected:
  void showEvent(QShowEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  bool mOpened = false;
};
