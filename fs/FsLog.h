#pragma once
// The system debug log of the file-system layer (syslog, LOG_DEBUG), with a
// seam for tests. Any thread.
#include <functional>
#include <string>

namespace MacFS {

void SystemLog(const std::string& message);
/// Receives every message besides syslog (nullptr: none). Not thread-safe to set.
void SetSystemLogObserverForTesting(std::function<void(const std::string&)> observer);

}  // namespace MacFS
