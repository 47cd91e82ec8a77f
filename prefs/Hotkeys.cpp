#include "prefs/Hotkeys.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>

#include "core/KeyCodes.h"

namespace Hotkeys {
namespace {

// The monitor: an application-wide event filter that swallows key events
// while recording runs.
class KeyboardEventHandler : public QObject {
 public:
  explicit KeyboardEventHandler(KeyChangeProc proc) : mProc(std::move(proc)) { qApp->installEventFilter(this); }
  ~KeyboardEventHandler() override { qApp->removeEventFilter(this); }

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    // Stopped, but not yet deleted: the events go their normal way again.
    if (!mActive) return false;
    if (e->type() != QEvent::KeyPress && e->type() != QEvent::KeyRelease) {
      return e->type() == QEvent::ShortcutOverride;  // no shortcut fires while recording
    }
    auto* k = static_cast<QKeyEvent*>(e);
    if (k->isAutoRepeat()) return true;
    const bool isModifierKey = k->key() == Qt::Key_Control || k->key() == Qt::Key_Shift || k->key() == Qt::Key_Alt ||
                               k->key() == Qt::Key_Meta || k->key() == Qt::Key_Super_L || k->key() == Qt::Key_Super_R ||
                               k->key() == Qt::Key_AltGr;
    int32_t mask = MaskOfQtModifiers(k->modifiers());
    // A modifier key's own event may or may not carry its flag (X11 reports
    // the state before the change): the change is the state after it.
    if (e->type() == QEvent::KeyPress && isModifierKey) {
      if (k->key() == Qt::Key_Control) mask |= KeyModifiers::controlKey;
      if (k->key() == Qt::Key_Shift) mask |= KeyModifiers::shiftKey;
      if (k->key() == Qt::Key_Alt) mask |= KeyModifiers::optionKey;
      if (k->key() == Qt::Key_Meta || k->key() == Qt::Key_Super_L || k->key() == Qt::Key_Super_R)
        mask |= KeyModifiers::cmdKey;
    }
    if (e->type() == QEvent::KeyRelease && isModifierKey) {
      if (k->key() == Qt::Key_Control) mask &= ~KeyModifiers::controlKey;
      if (k->key() == Qt::Key_Shift) mask &= ~KeyModifiers::shiftKey;
      if (k->key() == Qt::Key_Alt) mask &= ~KeyModifiers::optionKey;
      if (k->key() == Qt::Key_Meta || k->key() == Qt::Key_Super_L || k->key() == Qt::Key_Super_R)
        mask &= ~KeyModifiers::cmdKey;
    }
    // Hold our own reference: the procedure may stop the recording.
    KeyChangeProc proc = mProc;
    if (isModifierKey)
      proc(true, mask, -1);
    else if (e->type() == QEvent::KeyPress)
      proc(false, mask, KeyCodeOfEvent(*k));
    return true;
  }

 private:
  KeyChangeProc mProc;

 public:
  bool mActive = true;
};

KeyChangeProc gDelegate;
bool gListening = false;
QPointer<KeyboardEventHandler> gHandler;

uint32_t keysymOfQtKey(int key, bool keypad) {
  if (keypad) {
    if (key >= Qt::Key_0 && key <= Qt::Key_9) return 0xffb0 + uint32_t(key - Qt::Key_0);
    switch (key) {
      case Qt::Key_Period: return 0xffae;
      case Qt::Key_Asterisk: return 0xffaa;
      case Qt::Key_Plus: return 0xffab;
      case Qt::Key_Minus: return 0xffad;
      case Qt::Key_Slash: return 0xffaf;
      case Qt::Key_Equal: return 0xffbd;
      case Qt::Key_Enter: return 0xff8d;
      default: break;
    }
  }
  if (key >= Qt::Key_F1 && key <= Qt::Key_F20) return 0xffbe + uint32_t(key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Escape: return 0xff1b;
    case Qt::Key_Tab: return 0xff09;
    case Qt::Key_Backspace: return 0xff08;
    case Qt::Key_Return: return 0xff0d;
    case Qt::Key_Enter: return 0xff8d;
    case Qt::Key_Delete: return 0xffff;
    case Qt::Key_Home: return 0xff50;
    case Qt::Key_End: return 0xff57;
    case Qt::Key_Left: return 0xff51;
    case Qt::Key_Up: return 0xff52;
    case Qt::Key_Right: return 0xff53;
    case Qt::Key_Down: return 0xff54;
    case Qt::Key_PageUp: return 0xff55;
    case Qt::Key_PageDown: return 0xff56;
    case Qt::Key_Help: return 0xff6a;
    case Qt::Key_Clear: return 0xff0b;
    default: break;
  }
  if (key >= 0x20 && key <= 0x7e) return uint32_t(key);  // Latin-1 keys are their keysyms
  return 0;
}

}  // namespace

void SetKeyChangeDelegate(KeyChangeProc proc) { gDelegate = std::move(proc); }

void StartListening() {
  if (gListening) return;
  gHandler = new KeyboardEventHandler(gDelegate);
  gListening = true;
}

void StopListening() {
  if (!gListening) return;
  gListening = false;
  // Dropped after the event being filtered has been handled.
  if (gHandler) {
    gHandler->mActive = false;
    gHandler->deleteLater();
  }
  gHandler = nullptr;
}

bool IsListening() { return gListening; }

int32_t MaskOfQtModifiers(Qt::KeyboardModifiers mods) {
  int32_t mask = 0;
  if (mods & Qt::MetaModifier) mask |= KeyModifiers::cmdKey;
  if (mods & Qt::ShiftModifier) mask |= KeyModifiers::shiftKey;
  if (mods & Qt::AltModifier) mask |= KeyModifiers::optionKey;
  if (mods & Qt::ControlModifier) mask |= KeyModifiers::controlKey;
  return mask;
}

int32_t KeyCodeOfEvent(const QKeyEvent& event) {
  uint32_t keysym = event.nativeVirtualKey();
  if (keysym == 0) keysym = keysymOfQtKey(event.key(), event.modifiers() & Qt::KeypadModifier);
  if (auto code = KeyNameManager::KeyCodeForKeysym(keysym)) return *code;
  return -1;
}

// ------------------------------------------------------------------ field

HotkeySettingButton::HotkeySettingButton(QWidget* parent) : QWidget(parent) {
  setFocusPolicy(Qt::ClickFocus);
  setAttribute(Qt::WA_TranslucentBackground);
}

void HotkeySettingButton::SetCaption(const QString& c) {
  mCaption = c;
  update();
}

void HotkeySettingButton::SetTextSize(int points) {
  mTextSize = points;
  update();
}

void HotkeySettingButton::SetSelected(bool s) {
  mSelected = s;
  update();
}

void HotkeySettingButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int w = width(), h = height();
  p.setPen(QColor(0x888888));
  p.setBrush(Qt::NoBrush);
  p.drawRoundedRect(QRectF(0.5, 0.5, w - 1, h - 1), h / 2.0, h / 2.0);
  p.setPen(Qt::NoPen);
  p.setBrush(Qt::white);
  p.drawRoundedRect(QRectF(1, 1, w - 2, h - 2), (h - 2) / 2.0, (h - 2) / 2.0);
  QFont f = font();
  if (mTextSize > 0) f.setPixelSize(mTextSize);
  p.setFont(f);
  p.setPen(mTextColor);
  const QFontMetrics fm(f);
  const int sw = fm.horizontalAdvance(mCaption);
  const int sh = fm.height();
  p.drawText((w - sw) / 2, (h + sh) / 2 + fm.ascent() - sh, mCaption);
}

void HotkeySettingButton::mousePressEvent(QMouseEvent* e) {
  if (e->button() != Qt::LeftButton) return;
  SetSelected(true);
}

void HotkeySettingButton::mouseMoveEvent(QMouseEvent* e) {
  const QPoint pt = e->position().toPoint();
  SetSelected(pt.x() >= 0 && pt.x() <= width() && pt.y() >= 0 && pt.y() <= height());
}

void HotkeySettingButton::mouseReleaseEvent(QMouseEvent*) {
  if (!mSelected) return;
  emit Action();
  SetSelected(false);
}

void HotkeySettingButton::focusOutEvent(QFocusEvent* e) {
  QWidget::focusOutEvent(e);
  emit LostFocus();
}

// ------------------------------------------------------------ clear button

ClearPushButton::ClearPushButton(QWidget* parent) : QWidget(parent) {
  setAttribute(Qt::WA_TranslucentBackground);
  setAttribute(Qt::WA_Hover);
  resize(18, 18);
}

void ClearPushButton::updateDrawState(int x, int y) {
  const bool p = withInMe(x, y);
  if (p != mDrawPushed) {
    mDrawPushed = p;
    repaint();
  }
}

void ClearPushButton::enterEvent(QEnterEvent*) {
  if (!isEnabled()) return;
  mDrawAttentive = true;
  repaint();
}

void ClearPushButton::leaveEvent(QEvent*) {
  mDrawAttentive = false;
  repaint();
}

void ClearPushButton::mousePressEvent(QMouseEvent* e) {
  if (!isEnabled() || !isVisible()) {
    e->ignore();
    return;
  }
  mTracking = true;
  updateDrawState(e->position().toPoint().x(), e->position().toPoint().y());
}

void ClearPushButton::mouseMoveEvent(QMouseEvent* e) {
  if (mTracking) updateDrawState(e->position().toPoint().x(), e->position().toPoint().y());
}

void ClearPushButton::mouseReleaseEvent(QMouseEvent* e) {
  if (!mTracking) return;
  mTracking = false;
  const QPoint pt = e->position().toPoint();
  if (withInMe(pt.x(), pt.y())) emit Action();
  mDrawAttentive = false;
  mDrawPushed = false;
  repaint();
}

void ClearPushButton::paintEvent(QPaintEvent*) {
  if (!isVisible() || !isEnabled()) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const int cx = width() / 2, cy = height() / 2;
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(mDrawAttentive || mDrawPushed ? 0x888888 : 0xCCCCCC));
  p.drawEllipse(QRect(cx - 6, cy - 6, 13, 13));
  p.setPen(QPen(QColor(mDrawPushed ? 0x000000 : 0xFFFFFF), 1.5));
  p.drawLine(cx - 3, cy - 3, cx + 3, cy + 3);
  p.drawLine(cx + 3, cy - 3, cx - 3, cy + 3);
}

}  // namespace Hotkeys
