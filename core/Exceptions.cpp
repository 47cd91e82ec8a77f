#include "core/Exceptions.h"
// Placeholder bodies; the real module follows.
namespace Exceptions {
RuntimeException::RuntimeException(const std::string& m) : std::runtime_error(m), mMessage(m) {}
void Assert(bool, std::string_view, std::source_location) {}
bool HandleUnhandledException(std::exception_ptr) { return true; }
void Guard(const std::function<void()>& fn) noexcept {
  try { fn(); } catch (...) { HandleUnhandledException(std::current_exception()); }
}
std::string Description(const std::exception*, bool) { return "<null>"; }
std::string Description(std::exception_ptr, bool) { return "<null>"; }
void LogException(std::string_view, const std::exception&) {}
void LogError(std::string_view) {}
void LogToFile(std::string_view) {}
std::vector<std::string> StackTrace(bool, const std::exception*) { return {}; }
std::string StackTrace(const std::exception&, int) { return {}; }
void TrimStackTrace(std::vector<std::string>&) {}
std::string writeErrorToFile(const std::string&, const std::vector<std::string>&) { return {}; }
QString textFileInfo(const QString&) { return {}; }
std::string CrashReportName(const QDateTime&) { return {}; }
void SetSystemLogObserverForTesting(std::function<void(int, const std::string&)>) {}
void ResetForTesting() {}
}  // namespace Exceptions
namespace Debugging { void Initialize() {} }
