#pragma once
// ColorSwatch: the preferences window's swatch of the colour of
// intermediate folders (prefs/PrefsWin.h); a press on it opens the colour
// picker there.
//
// GUI thread only.
#include <QWidget>

#include "core/Color.h"

/// The swatch of the intermediate-folder colour: a filled rectangle with a
/// one-pixel black border that reports a mouse press.
class ColorSwatch : public QWidget {
  Q_OBJECT
 public:
  explicit ColorSwatch(QWidget* parent = nullptr);
  Color FillColor() const { return mFill; }
  void SetFillColor(Color c);

 signals:
  void MouseDown(int x, int y);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  Color mFill{0xFFFFFF};
};
