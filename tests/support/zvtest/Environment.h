#pragma once
// Test isolation: every test executable starts with HOME and each XDG_*
// variable pointing into a fresh temporary folder, so that no test reads or
// writes the developer's own settings, trash or support folder.
#include <string>

namespace zvtest {

/// Creates the temporary home and sets HOME, XDG_CONFIG_HOME, XDG_DATA_HOME,
/// XDG_CACHE_HOME, XDG_STATE_HOME, XDG_RUNTIME_DIR, XDG_CONFIG_DIRS,
/// XDG_DATA_DIRS and XDG_DESKTOP_DIR. Call before any Qt object exists.
/// XDG_DATA_DIRS keeps /usr/share after the private folder so that the MIME
/// database is still found; tests of application lists set it themselves.
/// Outside tests/support/private-bus, DBUS_SESSION_BUS_ADDRESS names no bus.
void IsolateEnvironment();

/// The temporary home made by IsolateEnvironment().
const std::string& TestHome();

/// Removes the temporary home and everything in it (without following
/// links), unless ZV_KEEP_TEST_HOME is set: then its path is printed on
/// standard error and it stays for debugging. IsolateEnvironment() registers
/// it to run at exit, after static objects are destroyed; only the process
/// that made the home removes it.
void RemoveTestHome();

}  // namespace zvtest
