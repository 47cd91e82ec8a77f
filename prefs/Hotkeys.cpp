#include "prefs/Hotkeys.h"

#include <QApplication>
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

}  // namespace Hotkeys
