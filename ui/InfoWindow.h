#pragma once
// Small information windows: InfoWindow places a new window 30 pixels inside
// the top right corner of the primary screen's available area, closes on
// File > Close (Ctrl+W here), and can fit its height to one label's wrapped
// text. PleaseRateThisAppWin, the rate prompt, is the one such window: a
// short text and three buttons that do nothing; the user closes it. It is
// shown once per run, and only in the localisation test mode.
//
// GUI thread only.
#include <QPointer>
#include <QWidget>

class QLabel;
class QPushButton;

class InfoWindow : public QWidget {
  Q_OBJECT
 public:
  explicit InfoWindow(QWidget* parent = nullptr);
  /// The opening step: the window's content area 30 pixels from the right and
  /// the top of the primary screen's available area.
  void PlaceAtTopRight();
  /// Closes the window; true (handled).
  bool FileClose();
  /// Changes the window's height by the wrapped text height of `label` x 1.15
  /// (whole pixels) minus the label's height; the label itself follows its
  /// locks.
  void AdjustLabelHeight(QLabel* label);
};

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

 private:
  PleaseRateThisAppWin();
};
