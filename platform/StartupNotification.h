#pragma once
// The launcher's side of freedesktop startup notification on X: announcing
// that we asked another program to show a window ("new:" with the startup
// id), so that the window manager knows when that launch was asked for (the
// id's _TIME part) and lets the window that comes with the id take the
// focus. The program that shows the window sends "remove:" once it is up;
// when no program took the launch, the launcher ends it with "remove:".
//
// Threads: any thread; it opens a short connection of its own to $DISPLAY.
// Without an X display every call answers false at once.
#include <functional>
#include <string>

namespace StartupNotification {

/// The "new:" message for the launch `id` of a program called `name` on X
/// screen `screen`, values quoted, backslash and double quote escaped.
std::string NewMessage(const std::string& id, const std::string& name, int screen);

/// The "remove:" message that ends the launch `id`.
std::string RemoveMessage(const std::string& id);

/// Broadcasts NewMessage(id, name, default screen) on the X display (client
/// messages _NET_STARTUP_INFO_BEGIN and _NET_STARTUP_INFO to the root window).
/// False without an X display or with an empty id.
bool AnnounceLaunch(const std::string& id, const std::string& name);

/// Broadcasts RemoveMessage(id) the same way: the launch announced with `id`
/// ended without a program that would end it (the busy cursor and the
/// launch feedback go at once rather than at their timeout). False as for
/// AnnounceLaunch.
bool EndLaunch(const std::string& id);

/// Tests: every message goes to `sender` instead of the X display (which
/// then needs not be there); null goes back to the display.
void SetSenderForTesting(std::function<bool(const std::string& message)> sender);

}  // namespace StartupNotification
