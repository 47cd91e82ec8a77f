#pragma once
// Exceptions: failure reports and the log.
//
// - Assert(cond, msg): the program's check of its own invariants. A failure
//   goes to the system log every time; unless the user chose to ignore this
//   assertion (same message from the same function) before, it also sets the
//   preference "HadCrash", writes a crash report to the desktop and offers
//   the failure dialog (App::SetCrashDialogHook).
// - HandleUnhandledException(e): the end of the road for an exception that
//   no code caught (thread mains, slots, timers, queued calls, notify()).
// - LogToFile / LogError / LogException: one line each in
//   <support folder>/ZVN.log, "yyyy-MM-dd HH:mm:ss (v<version>) <message>",
//   after a debug entry in the system log (syslog).
//
// Everything here may be called from any thread at once: the shared state
// (ignored assertions, the last logged message, the quit window) sits behind
// one mutex, each log line is one write() on an O_APPEND descriptor so lines
// of different threads never interleave, and the dialog only ever opens on
// the event-loop thread. A failure to log is dropped silently.
#include <QDateTime>
#include <QString>
#include <exception>
#include <functional>
#include <source_location>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace Exceptions {

/// The program's own exception: a message and the call stack where it was
/// made (raw frames, innermost first, as StackTrace gives them).
class RuntimeException : public std::runtime_error {
 public:
  explicit RuntimeException(const std::string& message = std::string());
  const std::string& Message() const { return mMessage; }
  const std::vector<std::string>& Stack() const { return mStack; }

 private:
  std::string mMessage;
  std::vector<std::string> mStack;
};

// Kinds the description table names (see Description).
class NilObjectException : public RuntimeException {
  using RuntimeException::RuntimeException;
};
class OutOfBoundsException : public RuntimeException {
  using RuntimeException::RuntimeException;
};
class KeyNotFoundException : public RuntimeException {
  using RuntimeException::RuntimeException;
};
class IllegalCastException : public RuntimeException {
  using RuntimeException::RuntimeException;
};
class TypeMismatchException : public RuntimeException {
  using RuntimeException::RuntimeException;
};
class UnsupportedFormatException : public RuntimeException {
  using RuntimeException::RuntimeException;
};
class InvalidParentException : public RuntimeException {
  using RuntimeException::RuntimeException;
};
class UnsupportedOperationException : public RuntimeException {
  using RuntimeException::RuntimeException;
};

/// Nothing when `condition` holds; otherwise the failed-assertion path above.
/// The assertion is identified by `message` and the calling function.
void Assert(bool condition, std::string_view message, std::source_location where = std::source_location::current());

/// Reports an exception no code caught: "HadCrash", system log, crash report,
/// dialog (see App::CrashDialogHook). Within one second after Quit was chosen
/// in this dialog, further exceptions are only logged. Returns true (handled).
/// Never throws. Pass std::current_exception() from a catch block.
bool HandleUnhandledException(std::exception_ptr e);

/// Makes std::terminate (an exception that escaped everything, or a
/// noexcept violation) write the report (system log and crash report, no
/// dialog) before the process aborts.
void InstallTerminateHandler();

/// Runs `fn`, handing any exception it throws to HandleUnhandledException.
/// For the top of thread functions, timers and queued calls.
void Guard(const std::function<void()>& fn) noexcept;

/// "Nil Object", "Out Of Bounds", ... or the exception's class name without a
/// trailing "Exception"; " (" + message + ")" when it has one; with `withStack`
/// " -- " + up to five trimmed frames joined by ", ". Null: "<null>".
std::string Description(const std::exception* e, bool withStack = false);
std::string Description(std::exception_ptr e, bool withStack = false);

/// LogToFile("Error [" + Description(e) + "]: " + context + " (" + three
/// frames + ")").
void LogException(std::string_view context, const std::exception& e);

/// LogToFile, except that a message equal (ignoring case) to the one logged
/// just before by LogError is dropped.
void LogError(std::string_view message);
inline void LogError(const char* message) { LogError(std::string_view(message ? message : "")); }
inline void LogError(const std::string& message) { LogError(std::string_view(message)); }
inline void LogError(const QString& message) { LogError(message.toStdString()); }

/// System debug log, then one line of ZVN.log. Never throws.
void LogToFile(std::string_view message);
inline void LogToFile(const char* message) { LogToFile(std::string_view(message ? message : "")); }
inline void LogToFile(const std::string& message) { LogToFile(std::string_view(message)); }
inline void LogToFile(const QString& message) { LogToFile(message.toStdString()); }

/// An entry in the system log (syslog) only: at the error level, or a
/// debug entry. Never throws.
void SystemErrorLog(std::string_view message);
void SystemDebugLog(std::string_view message);

/// The frames of `e` (a RuntimeException's stack) or, with no exception, of
/// the current call stack; leading frames of this module left out; trimmed
/// when `trim`.
std::vector<std::string> StackTrace(bool trim, const std::exception* e = nullptr);
/// Text form: trimmed frames without the first, at most `count`, joined by ", ".
std::string StackTrace(const std::exception& e, int count);

/// Makes frames shorter in place: a run of adjacent frames beginning with "_"
/// keeps its last one; a frame equal (ignoring case) to the entry before it
/// merges; "Name%r%params" signatures are written as "Name (params)"; a last
/// frame beginning with "%" goes.
void TrimStackTrace(std::vector<std::string>& frames);

/// Writes the crash report to the desktop folder (made when missing, in a
/// home folder that exists): "Crash Report for Zelvane (yyyy-MM-dd
/// HH-mm-ss).txt". Returns its path, or empty when it could not be written
/// ("Failed to write crash report." then goes to the debug log).
std::string writeErrorToFile(const std::string& reportText, const std::vector<std::string>& frames);

/// The explanation text of the failure dialogs (key "Exceptions.textFileInfo").
QString textFileInfo(const QString& language = QString());
/// Their explanation text when no report could be written to the desktop
/// folder `desktop` (key "Exceptions.textNoFileInfo").
QString textNoFileInfo(const QString& desktop, const QString& language = QString());

/// The file name of a crash report made at local time `when`.
std::string CrashReportName(const QDateTime& when);

// ---- Test seams
/// Receives every system-log entry (level: LOG_ERR or LOG_DEBUG) besides syslog.
void SetSystemLogObserverForTesting(std::function<void(int level, const std::string&)> observer);
/// Forgets ignored assertions, the last LogError message and the quit window.
void ResetForTesting();

}  // namespace Exceptions

namespace Debugging {
/// Diagnostics that are switched off: writes nothing.
inline void DebugLog(std::string_view) {}
inline void DebugLog(const QString&) {}
/// Records the start time (unused).
void Initialize();

/// A timing probe that measures nothing; SetInfo only keeps its text.
class LifeTimer {
 public:
  LifeTimer(std::string_view /*name*/, bool /*flag*/) {}
  void SetInfo(const QString& info) { mInfo = info; }
  const QString& Info() const { return mInfo; }

 private:
  QString mInfo;
};
}  // namespace Debugging
