#pragma once
// Small information windows: InfoWindow places a new window 30 pixels inside
// the top right corner of the primary screen's available area, closes on
// File > Close (Ctrl+W here), and can fit its height to one label's wrapped
// text. The rate prompt (PleaseRateThisAppWin.h) is the one such window.
//
// GUI thread only.
#include <QWidget>

class QLabel;

class InfoWindow : public QWidget {
  Q_OBJECT
 public:
  explicit InfoWindow(QWidget* parent = nullptr);
  /// The opening step: the window's content area 30 pixels from the right and
  /// the top of the primary screen's available area (never left of its left
  /// edge).
  void PlaceAtTopRight();
  /// Closes the window; true (handled).
  bool FileClose();
  /// Changes the window's height by the wrapped text height of `label` x 1.15
  /// (whole pixels) minus the label's height; the label itself follows its
  /// locks.
  void AdjustLabelHeight(QLabel* label);
};
