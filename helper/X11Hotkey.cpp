/*
 * Holds one X connection and turns its events into signals for key presses, active-window changes
 * and a lost display. Connect() has to succeed first, since the other operations return early
 * without mConn. Grab() fills mKeycodes, mMods and mIgnored, and drain() compares each key press
 * with them. Signals are emitted from drain(), which runs from the socket notifier and also inside
 * Grab() and ActiveWindowClass(), so directly connected slots can run before those two return.
 */
#include "helper/X11Hotkey.h"

#include <QSocketNotifier>
#include <cstdlib>
#include <cstring>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include "core/KeyCodes.h"

namespace {
constexpr uint32_t kNumLockKeysym = 0xff7f;

// Creates the atom when no client has interned it yet, so it can be watched before the property
// exists. XCB_ATOM_NONE means no reply came.
xcb_atom_t internAtom(xcb_connection_t* c, const char* name) {
  xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
  xcb_atom_t a = r ? r->atom : xcb_atom_t(XCB_ATOM_NONE);
  free(r);
  return a;
}
}  // namespace

X11Hotkey::X11Hotkey() = default;

X11Hotkey::~X11Hotkey() {
  Ungrab();
  // The notifier watches the connection's socket, so it goes before xcb_disconnect() closes that
  // descriptor.
  delete mNotifier;
  if (mSyms) xcb_key_symbols_free(mSyms);
  if (mConn) xcb_disconnect(mConn);
}

bool X11Hotkey::Connect(const char* display) {
  if (mConn) return true;
  int screenNo = 0;
  xcb_connection_t* c = xcb_connect(display, &screenNo);
  if (!c || xcb_connection_has_error(c)) {
    // A failed xcb_connect() still hands back a connection object, in error state, that must be
    // released.
    if (c) xcb_disconnect(c);
    return false;
  }
  const xcb_setup_t* setup = xcb_get_setup(c);
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
  for (int i = 0; i < screenNo && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(c);
    return false;
  }
  mConn = c;
  mRoot = it.data->root;
  mSyms = xcb_key_symbols_alloc(c);
  mNotifier = new QSocketNotifier(xcb_get_file_descriptor(c), QSocketNotifier::Read);
  connect(mNotifier, &QSocketNotifier::activated, this, [this] { drain(); });
  return true;
}

uint16_t X11Hotkey::numLockMask() {
  uint16_t mask = 0;
  xcb_keycode_t* numLock = xcb_key_symbols_get_keycode(mSyms, kNumLockKeysym);
  xcb_get_modifier_mapping_reply_t* r = xcb_get_modifier_mapping_reply(mConn, xcb_get_modifier_mapping(mConn), nullptr);
  if (r && numLock) {
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(r);
    const int per = r->keycodes_per_modifier;
    // The reply is one flat table with `per` keycodes for each of eight modifiers. With per = 2, a
    // match at index 9 is modifier 4, so the mask is 1 << 4 = 0x10.
    for (int mod = 0; mod < 8 && !mask; ++mod)
      for (int j = 0; j < per; ++j)
        for (xcb_keycode_t* k = numLock; *k != XCB_NO_SYMBOL; ++k)
          if (codes[mod * per + j] == *k) mask = uint16_t(1u << mod);
  }
  free(r);
  free(numLock);
  return mask ? mask : uint16_t(XCB_MOD_MASK_2);
}

bool X11Hotkey::Grab(int32_t code, int32_t mask) {
  // The old grab goes first, so a failure below leaves no key grabbed, not the previous one.
  Ungrab();
  if (!mConn) return false;
  const auto keysym = KeyNameManager::KeysymForKeyCode(code);
  if (!keysym) return false;
  mKeycodes.clear();
  if (xcb_keycode_t* codes = xcb_key_symbols_get_keycode(mSyms, *keysym)) {
    for (xcb_keycode_t* k = codes; *k != XCB_NO_SYMBOL; ++k) mKeycodes.push_back(*k);
    free(codes);
  }
  if (mKeycodes.empty()) return false;
  mMods = KeyModifiers::CarbonToX11(mask);
  const uint16_t numLock = numLockMask();
  mIgnored = uint16_t(XCB_MOD_MASK_LOCK | numLock);
  const uint16_t variants[] = {0, uint16_t(XCB_MOD_MASK_LOCK), numLock, uint16_t(XCB_MOD_MASK_LOCK | numLock)};
  bool ok = true;
  for (uint8_t kc : mKeycodes) {
    for (uint16_t v : variants) {
      const uint16_t mods = uint16_t(mMods | v);
      // The checked form waits for the server's verdict on each grab; only accepted ones enter
      // mGrabbed, so Ungrab() releases exactly those.
      xcb_void_cookie_t ck = xcb_grab_key_checked(mConn, 1, mRoot, mods, kc, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
      if (xcb_generic_error_t* err = xcb_request_check(mConn, ck)) {
        free(err);
        ok = false;
        break;
      }
      mGrabbed.push_back({kc, mods});
    }
    if (!ok) break;
  }
  if (!ok) Ungrab();
  drain();
  return ok;
}

void X11Hotkey::Ungrab() {
  if (!mConn) return;
  for (const Grab_& g : mGrabbed) xcb_ungrab_key(mConn, g.keycode, mRoot, g.mods);
  const bool had = !mGrabbed.empty();
  mGrabbed.clear();
  if (had) xcb_flush(mConn);
}

void X11Hotkey::WatchActiveWindow() {
  if (!mConn) return;
  mActiveAtom = internAtom(mConn, "_NET_ACTIVE_WINDOW");
  const uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
  xcb_change_window_attributes(mConn, mRoot, XCB_CW_EVENT_MASK, mask);
  xcb_flush(mConn);
}

QString X11Hotkey::ActiveWindowClass() {
  if (!mConn || mActiveAtom == XCB_ATOM_NONE) return QString();
  xcb_get_property_reply_t* r =
      xcb_get_property_reply(mConn, xcb_get_property(mConn, 0, mRoot, mActiveAtom, XCB_ATOM_WINDOW, 0, 1), nullptr);
  xcb_window_t win = 0;
  if (r && r->type == XCB_ATOM_WINDOW && xcb_get_property_value_length(r) >= 4)
    memcpy(&win, xcb_get_property_value(r), 4);
  free(r);
  QString cls;
  if (win) {
    xcb_get_property_reply_t* c = xcb_get_property_reply(
        mConn, xcb_get_property(mConn, 0, win, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256), nullptr);
    if (c && c->type == XCB_ATOM_STRING) {
      const char* data = static_cast<const char*>(xcb_get_property_value(c));
      const int len = xcb_get_property_value_length(c);
      const void* nul = memchr(data, '\0', size_t(len));
      // For "xterm\0XTerm\0" the class starts at offset 6. strnlen() stays within the bytes
      // received, as the value need not end in a NUL.
      if (nul) {
        const char* second = static_cast<const char*>(nul) + 1;
        cls = QString::fromUtf8(second, int(strnlen(second, size_t(data + len - second))));
      }
    }
    free(c);
  }
  drain();
  return cls;
}

void X11Hotkey::drain() {
  if (!mConn) return;
  while (xcb_generic_event_t* ev = xcb_poll_for_event(mConn)) {
    const uint8_t type = ev->response_type & 0x7f;
    if (type == XCB_KEY_PRESS) {
      const auto* kp = reinterpret_cast<xcb_key_press_event_t*>(ev);
      // Drops the lock bits and the pointer-button bits above 0xff. With Control (0x04) grabbed
      // and mIgnored 0x12, a state of 0x16 becomes 0x04 and matches.
      const uint16_t mods = uint16_t(kp->state & ~mIgnored & 0xff);
      bool ours = false;
      for (uint8_t kc : mKeycodes) ours = ours || kc == kp->detail;
      if (ours && mods == mMods && Grabbed()) emit pressed();
    } else if (type == XCB_PROPERTY_NOTIFY) {
      const auto* pn = reinterpret_cast<xcb_property_notify_event_t*>(ev);
      if (pn->window == mRoot && pn->atom == mActiveAtom) emit activeWindowChanged();
    }
    free(ev);
  }
  // A display that went away leaves the socket readable for ever: stop
  // listening, and say so once.
  if (xcb_connection_has_error(mConn) && !mLost) {
    // Set before the signal, so a slot that leads back into drain() cannot cause a second
    // displayLost().
    mLost = true;
    mNotifier->setEnabled(false);
    emit displayLost();
  }
}
