#pragma once
// PleaseRateThisAppWin, the rate prompt: an InfoWindow with a short text and
// three buttons that do nothing; the user closes it. It is shown once per
// run, and only in the localisation test mode. It is sized for its font:
// 503 x 148 at the designed font, larger where a larger font needs it, and
// no wider than its screen's room (its buttons then one above the other).
//
// GUI thread only.
#include "ui/InfoWindow.h"

class QLabel;
class QPushButton;

class PleaseRateThisAppWin : public InfoWindow {
  Q_OBJECT
 public:
  /// The open prompt, or a new hidden one (placed already).
  static PleaseRateThisAppWin* Instance();
  /// Shows the prompt once per run when the preference "LocalizationTestMode"
  /// is set; true when it showed it.
  static bool ShowIfInTestMode();

  QLabel* Label2 = nullptr;
  QPushButton* rateNowBut = nullptr;
  QPushButton* doNotRateBut = nullptr;
  QPushButton* maybeLaterBut = nullptr;

 protected:
  bool event(QEvent* event) override;

 private:
  PleaseRateThisAppWin();
  /// Sizes the window and places its text and buttons for their font.
  void place();
  bool mFitFramed = false;
};
