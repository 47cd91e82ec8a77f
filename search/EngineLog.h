#pragma once
// Where the search engine writes its notes.
//
// SystemLog: the strategy notes ("Target "x" will be searched recursively
// ...", "Target "x" has vanished.") go to the system log only (syslog,
// LOG_DEBUG). SearchLog: the search log of `SearchTask::log`, which is the
// system log plus a line in ZVN.log (Exceptions::LogToFile).
//
// Tests observe both through SetObserverForTesting. Any thread.
#include <functional>
#include <string>
#include <string_view>

namespace EngineLog {

void SystemLog(std::string_view message);

/// Receives every SystemLog line (besides syslog). An empty function removes it.
void SetObserverForTesting(std::function<void(const std::string&)> observer);

}  // namespace EngineLog
