// Startup notification's "new:" and "remove:" messages over X (see the header).
#include "platform/StartupNotification.h"

#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace StartupNotification {
namespace {

std::string quoted(const std::string& value) {
  std::string out = "\"";
  for (char c : value) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + '"';
}

xcb_atom_t atom(xcb_connection_t* c, const char* name) {
  std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> reply(
      xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr),
      &std::free);
  return reply ? reply->atom : XCB_ATOM_NONE;
}

std::mutex gSenderMutex;
std::function<bool(const std::string&)> gSender;

// The message made for the display's default screen, with its NUL, in
// client messages of 20 bytes (the first with the _BEGIN type) to the root
// window of that screen. A sender set by a test takes it for screen 0.
bool broadcast(const std::function<std::string(int screen)>& messageFor) {
  {
    std::lock_guard<std::mutex> lock(gSenderMutex);
    if (gSender) return gSender(messageFor(0));
  }
  const char* display = std::getenv("DISPLAY");
  if (!display || !*display) return false;
  int screenNumber = 0;
  xcb_connection_t* c = xcb_connect(nullptr, &screenNumber);
  if (xcb_connection_has_error(c)) {
    xcb_disconnect(c);
    return false;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
  const xcb_atom_t begin = atom(c, "_NET_STARTUP_INFO_BEGIN");
  const xcb_atom_t more = atom(c, "_NET_STARTUP_INFO");
  if (!it.rem || begin == XCB_ATOM_NONE || more == XCB_ATOM_NONE) {
    xcb_disconnect(c);
    return false;
  }
  const xcb_window_t root = it.data->root;
  // The message is told apart from others by a window of its own.
  const xcb_window_t window = xcb_generate_id(c);
  const uint32_t overrideRedirect = 1;
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, root, -100, -100, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
  const std::string text = messageFor(screenNumber) + '\0';
  for (size_t off = 0; off < text.size(); off += 20) {
    xcb_client_message_event_t event;
    std::memset(&event, 0, sizeof event);
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 8;
    event.window = window;
    event.type = off == 0 ? begin : more;
    std::memcpy(event.data.data8, text.data() + off, std::min<size_t>(20, text.size() - off));
    xcb_send_event(c, 0, root, XCB_EVENT_MASK_PROPERTY_CHANGE, reinterpret_cast<const char*>(&event));
  }
  xcb_destroy_window(c, window);
  // A round trip: every message has reached the server before we go.
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  const bool ok = !xcb_connection_has_error(c);
  xcb_disconnect(c);
  return ok;
}

}  // namespace

std::string NewMessage(const std::string& id, const std::string& name, int screen) {
  return "new: ID=" + quoted(id) + " NAME=" + quoted(name) + " SCREEN=" + std::to_string(screen);
}

std::string RemoveMessage(const std::string& id) { return "remove: ID=" + quoted(id); }

bool AnnounceLaunch(const std::string& id, const std::string& name) {
  return !id.empty() && broadcast([&](int screen) { return NewMessage(id, name, screen); });
}

bool EndLaunch(const std::string& id) {
  return !id.empty() && broadcast([&](int) { return RemoveMessage(id); });
}

void SetSenderForTesting(std::function<bool(const std::string& message)> sender) {
  std::lock_guard<std::mutex> lock(gSenderMutex);
  gSender = std::move(sender);
}

}  // namespace StartupNotification
