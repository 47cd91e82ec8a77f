#pragma once
// UserInputTime: the time of the user's last key or mouse input, and the
// startup notification id that hands it to another program the input asked
// to act (the file manager revealing items).
//
// A window manager keeps a new window of another program behind the active
// one unless that program can show it was asked by the user just now
// ("focus-stealing prevention"). The freedesktop startup notification id
// carries that proof: "<unique>_TIME<timestamp>", the timestamp being the X
// server time of the input that caused the request; the file manager gives
// it to its window as the window's user time. On xcb a key or mouse event's
// QInputEvent::timestamp() is that X server time, so an application-wide
// event filter keeps the last one. On other platforms (Wayland wants an
// xdg-activation token, which Qt 6.4 offers through no public API) nothing
// is watched and the id stays empty, as before.
//
// GUI thread only.
#include <cstdint>
#include <string>

class QEvent;

namespace UserInputTime {

/// Starts keeping the time of the user's key and mouse input when the
/// application runs on X (xcb); elsewhere nothing. Call once, after the
/// QGuiApplication exists.
void Watch();

/// Keeps `event`'s time when it is a key or mouse press or release with a
/// time; other events change nothing.
void Note(const QEvent& event);

/// The time of the last input kept; 0 when none.
std::uint32_t Last();

/// A startup notification id carrying `time`, unique in this process:
/// "<program>-<pid>-<serial>_TIME<time>". Empty for time 0 (no input known:
/// no id rather than one with a made-up time).
std::string StartupId(std::uint32_t time);

/// StartupId(Last()): the id for a request the user's last input made.
std::string StartupIdForLastInput();

}  // namespace UserInputTime
