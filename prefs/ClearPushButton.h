#pragma once
// ClearPushButton: the hot-key field's clear button (prefs/HotkeySettingButton.h),
// drawn lighter while the pointer is away and darker while it is over or
// pressed.
//
// GUI thread only.
#include <QWidget>

namespace Hotkeys {

/// The small round clear button inside the field's right end.
class ClearPushButton : public QWidget {
  Q_OBJECT
 public:
  explicit ClearPushButton(QWidget* parent = nullptr);

 signals:
  void Action();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void enterEvent(QEnterEvent*) override;
  void leaveEvent(QEvent*) override;

 private:
  bool withInMe(int x, int y) const { return x >= 0 && x < width() && y >= 0 && y < height(); }
  void updateDrawState(int x, int y);
  bool mDrawAttentive = false;
  bool mDrawPushed = false;
  bool mTracking = false;
};

}  // namespace Hotkeys
