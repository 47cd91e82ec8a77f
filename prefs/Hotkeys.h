#pragma once
// Hotkeys: recording a key combination, and the two drawn controls of the
// hot-key field.
//
// While recording runs, an event filter on the application takes every key
// press and modifier change of the application's windows (nothing reaches a
// window or a menu meanwhile) and hands it to the KeyChangeProc as
// (isFlagsChange, modifier mask, key code): key presses with code ≥ 0, held
// modifier changes with code -1; auto-repeats are swallowed. Only one
// recording runs in the process.
//
// Qt's modifiers map to the stored mask as the helper registers it:
// Meta (Super) → Command 0x100, Shift → 0x200, Alt → Option 0x800,
// Control → 0x1000 (the keypad flag is no modifier). The key code comes from
// the event's X keysym (core/KeyCodes.h), or, where the platform gives none
// (offscreen tests), from Qt's key.
//
// GUI thread only.
#include <QColor>
#include <QKeyEvent>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>

namespace Hotkeys {

using KeyChangeProc = std::function<void(bool isFlagsChange, int32_t mask, int32_t code)>;

/// The procedure the next recording will call.
void SetKeyChangeDelegate(KeyChangeProc proc);
/// Starts recording (nothing when already recording: the running one keeps
/// its procedure).
void StartListening();
/// Ends recording (also from inside the procedure).
void StopListening();
bool IsListening();

/// The stored modifier mask of Qt's modifiers.
int32_t MaskOfQtModifiers(Qt::KeyboardModifiers mods);
/// The virtual key code of a key event; -1 when no code stands for it.
int32_t KeyCodeOfEvent(const QKeyEvent& event);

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
  int TextSize() const { return mTextSize; }
  void SetTextSize(int points);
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
