#pragma once
// The file manager's D-Bus interface (org.freedesktop.FileManager1), which
// Dolphin, Nautilus, Nemo, Thunar and others implement: show items selected
// in a window, or their properties.
//
// Threads: any thread; each call blocks until the file manager answers or
// its timeout ends (a file manager the bus starts first takes seconds), so
// the program calls from a pool thread. Without a session bus, or when no file manager owns or can be
// started for the name, every call answers false at once.
#include <string>
#include <vector>

namespace FileManager1 {

/// True when the session bus has the service or can start it.
bool Available();

/// Asks the file manager to show `uris` (file:// URLs) selected. True when
/// the call was delivered and not refused: a file manager that has not
/// answered within `timeoutMs` (it is still starting) counts as showing them.
bool ShowItems(const std::vector<std::string>& uris, const std::string& startupId = std::string(),
               int timeoutMs = 3000);

/// Asks the file manager to show the properties of `uris`.
bool ShowItemProperties(const std::vector<std::string>& uris, const std::string& startupId = std::string(),
                        int timeoutMs = 3000);

}  // namespace FileManager1
