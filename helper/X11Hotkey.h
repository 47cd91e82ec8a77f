#pragma once
// X11Hotkey: one global key grab on an X display, and the active window's
// class for the file-manager-only mode.
//
// The key is grabbed on the root window for its keycodes (every keycode that
// carries the key's keysym) with its modifiers, four times over: also with
// Caps Lock, with Num Lock and with both, so those locks do not stop it. A
// grab another client already holds makes the whole registration fail
// (nothing half-grabbed stays behind).
//
// The active window comes from the root window's _NET_ACTIVE_WINDOW property,
// which the window manager keeps; its class is the second string of the
// window's WM_CLASS.
//
// Events arrive through the connection's socket on the event loop (a
// QSocketNotifier); the queue is also drained after every request, since
// waiting for a reply can read events into it. When the X server goes away
// (or the connection breaks), displayLost() is emitted once and the socket is
// no longer watched.
//
// The thread that made it only.
#include <QObject>
#include <QString>
#include <cstdint>
#include <vector>

struct xcb_connection_t;
struct _XCBKeySymbols;
class QSocketNotifier;

class X11Hotkey : public QObject {
  Q_OBJECT
 public:
  X11Hotkey();
  ~X11Hotkey() override;

  /// Connects to the display named by $DISPLAY (or `display`). False when no
  /// X display can be reached.
  bool Connect(const char* display = nullptr);
  bool Connected() const { return mConn != nullptr; }

  /// Grabs the key `code` (a virtual key code) with the modifier mask
  /// `mask`. False when the key has no keycode on this display or another
  /// client holds the combination; then nothing is grabbed.
  bool Grab(int32_t code, int32_t mask);
  /// Releases the grab, if any.
  void Ungrab();
  bool Grabbed() const { return !mGrabbed.empty(); }

  /// Starts following _NET_ACTIVE_WINDOW; activeWindowChanged() follows.
  void WatchActiveWindow();
  /// The WM_CLASS class of the active window; empty when there is none.
  QString ActiveWindowClass();

 signals:
  void pressed();
  void activeWindowChanged();
  /// The connection to the X server is broken; nothing more will arrive.
  void displayLost();

 private:
  void drain();
  uint16_t numLockMask();

  xcb_connection_t* mConn = nullptr;
  _XCBKeySymbols* mSyms = nullptr;
  uint32_t mRoot = 0;
  uint32_t mActiveAtom = 0;
  QSocketNotifier* mNotifier = nullptr;
  struct Grab_ {
    uint8_t keycode;
    uint16_t mods;
  };
  std::vector<Grab_> mGrabbed;
  std::vector<uint8_t> mKeycodes;
  uint16_t mMods = 0;
  uint16_t mIgnored = 0;  // lock bits a press may carry besides mMods
  bool mLost = false;
};
