#pragma once
// HotkeySettingButton: the drawn hot-key field of the hot-key pane
// (prefs/HotkeyRecorder.h), which shows the recorded key combination.
//
// GUI thread only.
#include <QColor>
#include <QString>
#include <QWidget>

namespace Hotkeys {

/// The hot-key field: centred text in a white field with round ends;
/// `Action` on a completed click.
class HotkeySettingButton : public QWidget {
  Q_OBJECT
 public:
  explicit HotkeySettingButton(QWidget* parent = nullptr);
  QString Caption() const { return mCaption; }
  void SetCaption(const QString& c);
  QColor TextColor() const { return mTextColor; }
  /// Takes effect at the next repaint.
  void SetTextColor(const QColor& c) { mTextColor = c; }
  /// The caption's size in pixels at the designed font (0: the widget's
  /// font); drawn scaled to the application font (UITools::ScaledToFont).
  int TextSize() const { return mTextSize; }
  void SetTextSize(int pixels);
  bool Selected() const { return mSelected; }
  void SetSelected(bool s);

 signals:
  void Action();
  void LostFocus();

 protected:
  void paintEvent(QPaintEvent*) override;
  void mousePressEvent(QMouseEvent*) override;
  void mouseMoveEvent(QMouseEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void focusOutEvent(QFocusEvent*) override;

 private:
  QString mCaption;
  QColor mTextColor = Qt::black;
  int mTextSize = 0;
  bool mSelected = false;
};

}  // namespace Hotkeys
