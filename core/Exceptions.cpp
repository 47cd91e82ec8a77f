// Failure reports and the log.
//
// Threads. Any thread may fail an assertion or end up here with an exception
// at the same time. The module's state (ignored assertions, the last LogError
// message, the one-second window after Quit) is behind one mutex, which is
// never held while calling out (preferences, dialog, log file), so a failure
// inside those calls cannot deadlock on it. The dialog is the GUI's: on the
// event-loop thread it is shown at once; from any other thread the request
// is posted to the event loop and the failing thread carries on as if Ignore
// had been chosen (it must not block: the event loop may be waiting for it).
// The user's answer is then applied on the event loop.
//
// Stack frames come from backtrace(3) and are demangled with
// abi::__cxa_demangle. Executables link with exported symbols so the program's
// own functions have names; static functions show as "module+offset".
#include "core/Exceptions.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <set>
#include <syslog.h>
#include <typeinfo>
#include <unistd.h>

#include "core/Clock.h"
#include "core/AppServicesInternal.h"
#include "core/FileIO.h"
#include "core/ThreadHandOff.h"
#include "core/HookSlot.h"
#include "core/PrefKeys.h"
#include "core/SmartPreferences.h"
#include "core/Tr.h"
#include "zv/Version.h"

namespace Exceptions {
namespace detail {
// The current call stack, innermost first. External linkage on purpose: its
// own frame then has a name ("Exceptions::detail::...") and is left out with
// the module's other leading frames, whatever the compiler inlined.
[[gnu::noinline]] std::vector<std::string> CaptureStack();
// The same without the capturing frames themselves.
[[gnu::noinline]] std::vector<std::string> CallerStack();
}  // namespace detail

namespace {

using SteadyClock = std::chrono::steady_clock;

struct State {
  std::mutex mutex;
  std::set<std::string> ignoredAsserts;
  // Assertions whose dialog is posted to the event loop and not answered
  // yet: a worker failing the same check again meanwhile only logs, instead
  // of queueing one report and one dialog per failure.
  std::set<std::string> pendingAsserts;
  bool quitting = false;
  SteadyClock::time_point quitTime;
  QString prevMsg;
  bool prevMsgSet = false;
  std::string logFolder;  // cached once MyAppFolder delivered one
  HookSlot<std::function<void(int, const std::string&)>> observer;
};

State& state() {
  static State* s = new State;  // never destroyed: exit-time code may log
  return *s;
}

void systemLog(int level, std::string_view message) {
  try {
    const std::string m(message);
    ::syslog(LOG_USER | level, "%s", m.c_str());
    state().observer.Call(level, m);
  } catch (...) {}
}

std::string join(const std::vector<std::string>& v, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) out += sep;
    out += v[i];
  }
  return out;
}

bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

std::string demangle(const char* mangled) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> out(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  return (status == 0 && out) ? std::string(out.get()) : std::string(mangled);
}

// One backtrace_symbols line, "path(symbol+0x1f) [0x...]", as a frame text:
// the demangled symbol, or "module+offset" when it has none.
std::string frameText(const char* line) {
  std::string s(line);
  const auto open = s.find('(');
  const auto close = s.find(')', open == std::string::npos ? 0 : open);
  if (open == std::string::npos || close == std::string::npos) return s;
  std::string inner = s.substr(open + 1, close - open - 1);
  std::string module = s.substr(0, open);
  if (const auto slash = module.rfind('/'); slash != std::string::npos) module = module.substr(slash + 1);
  const auto plus = inner.rfind('+');
  std::string sym = plus == std::string::npos ? inner : inner.substr(0, plus);
  if (sym.empty()) return module + (plus == std::string::npos ? "" : inner.substr(plus));
  return demangle(sym.c_str());
}

inline std::vector<std::string> captureStack() { return detail::CallerStack(); }

void dropLeadingModuleFrames(std::vector<std::string>& frames) {
  size_t k = 0;
  while (k < frames.size() && startsWith(frames[k], "Exceptions::")) ++k;
  frames.erase(frames.begin(), frames.begin() + long(k));
}

void setHadCrash(bool value) {
  try {
    SmartPreferences& p = App::Prefs();
    p.SetValue(PrefKey::HadCrash, PlistValue(value));
    p.Sync(false);
  } catch (...) {
    systemLog(LOG_ERR, "could not store HadCrash");
  }
}

bool onEventLoopThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}

// Shows the dialog through the hook on the event loop and hands the choice to
// `then` there. Without a hook: Ignore, at once, on this thread. When the
// hook itself throws, `onHookError` runs instead (on the event-loop path the
// exception otherwise goes on to the caller, as an assertion's does).
void askUser(const App::CrashDialogRequest& req, std::function<void(App::CrashChoice)> then,
             std::function<void()> onHookError = nullptr) {
  App::CrashDialogHook hook = App::detail::CurrentCrashDialogHook();
  App::CrashDialogAsyncHook asyncHook = App::detail::CurrentCrashDialogAsyncHook();
  QCoreApplication* app = QCoreApplication::instance();
  if ((!hook && !asyncHook) || !app) {
    then(App::CrashChoice::Ignore);
    return;
  }
  if (asyncHook) {
    // The GUI's dialog: it returns at once and answers later on the event loop.
    auto runAsync = [asyncHook, req, then, onHookError] {
      auto answered = std::make_shared<std::atomic<bool>>(false);
      auto answer = [then, answered](App::CrashChoice choice) {
        if (answered->exchange(true)) return;
        Guard([&] { then(choice); });
      };
      if (onHookError) {
        try {
          asyncHook(req, answer);
        } catch (...) {
          onHookError();
        }
      } else {
        asyncHook(req, answer);
      }
    };
    if (onEventLoopThread())
      runAsync();
    else
      ThreadHandOff::Post(app, [runAsync] { Guard(runAsync); });
    return;
  }
  auto run = [hook, req, then, onHookError] {
    App::CrashChoice choice;
    if (onHookError) {
      try {
        choice = hook(req);
      } catch (...) {
        onHookError();
        return;
      }
    } else {
      choice = hook(req);
    }
    then(choice);
  };
  if (onEventLoopThread())
    run();
  else
    ThreadHandOff::Post(app, [run] { Guard(run); });
}

// The failure's own text (an exception's message: a path, a reply, a whole
// file's text) bounded for the dialog, as every alert's listed names are:
// its first lines, each cut in its middle; the crash report keeps it whole.
constexpr qsizetype kShownLines = 10;
constexpr qsizetype kShownLineChars = 300;

QString boundedForDialog(const QString& text) {
  QStringList lines = text.split(QLatin1Char('\n'));
  const bool more = lines.size() > kShownLines;
  if (more) lines.resize(kShownLines);
  for (QString& line : lines) {
    if (line.size() <= kShownLineChars) continue;
    QString head = line.left(kShownLineChars / 2), tail = line.right(kShownLineChars / 2);
    if (head.back().isHighSurrogate()) head.chop(1);
    if (tail.front().isLowSurrogate()) tail.remove(0, 1);
    line = head + QChar(0x2026) + tail;
  }
  if (more) lines << QString(QChar(0x2026));
  return lines.join(QLatin1Char('\n'));
}

// The dialog tells of the crash report only where one was written.
QString explanation(const QString& text, const std::string& reportPath) {
  return boundedForDialog(text) + QStringLiteral("\n\n") +
         (reportPath.empty() ? textNoFileInfo(QString::fromStdString(App::DesktopFolder())) : textFileInfo());
}

}  // namespace

std::vector<std::string> detail::CaptureStack() {
  void* addrs[128];
  const int n = ::backtrace(addrs, 128);
  std::vector<std::string> frames;
  if (n <= 0) return frames;
  char** syms = ::backtrace_symbols(addrs, n);
  if (!syms) return frames;
  for (int i = 0; i < n; ++i) frames.push_back(frameText(syms[i]));
  std::free(syms);
  return frames;
}

std::vector<std::string> detail::CallerStack() {
  std::vector<std::string> frames = CaptureStack();
  // Everything up to the last capturing frame goes (tools such as sanitizers
  // may put frames of their own above it).
  size_t k = 0;
  for (size_t i = 0; i < frames.size(); ++i)
    if (startsWith(frames[i], "Exceptions::detail::")) k = i + 1;
  frames.erase(frames.begin(), frames.begin() + long(k));
  return frames;
}

RuntimeException::RuntimeException(const std::string& message) : std::runtime_error(message), mMessage(message) {
  mStack = captureStack();
  // Leave out the constructors (this one and the derived kinds'): the stack
  // starts where the exception was made.
  size_t k = 0;
  while (k < mStack.size() && startsWith(mStack[k], "Exceptions::") &&
         mStack[k].find("Exception::") != std::string::npos && mStack[k].find("Exception(") != std::string::npos)
    ++k;
  mStack.erase(mStack.begin(), mStack.begin() + long(k));
}

void SystemErrorLog(std::string_view message) { systemLog(LOG_ERR, message); }
void SystemDebugLog(std::string_view message) { systemLog(LOG_DEBUG, message); }

void Assert(bool condition, std::string_view message, std::source_location where) {
  if (condition) return;
  std::vector<std::string> frames = captureStack();
  dropLeadingModuleFrames(frames);
  const std::string report = "Assertion error (" + std::string(message) + ")";
  systemLog(LOG_ERR, report + ". Stack trace: " + join(frames, "; "));

  const std::string key = std::string(message) + where.function_name();
  {
    std::lock_guard lock(state().mutex);
    if (state().ignoredAsserts.count(key) || state().pendingAsserts.count(key)) return;
    state().pendingAsserts.insert(key);
  }
  setHadCrash(true);
  const std::string reportPath = writeErrorToFile(report, frames);

  App::CrashDialogRequest req;
  req.message = Tr::Internal_Error_failed_a();
  req.explanation = explanation(QString::fromUtf8(message.data(), qsizetype(message.size())), reportPath);
  req.quitCaption = Tr::Quit_2();
  req.ignoreCaption = Tr::Ignore();
  req.escapeChoosesIgnore = false;
  // No longer pending once the answer is handled (or the dialog failed):
  // when the last copy of the answer's callback goes.
  std::shared_ptr<void> unpend(nullptr, [key](void*) {
    std::lock_guard lock(state().mutex);
    state().pendingAsserts.erase(key);
  });
  askUser(req, [key, unpend](App::CrashChoice choice) {
    if (choice == App::CrashChoice::Quit) {
      // "HadCrash" stays set: the next launch offers to reset the settings.
      App::QuitOrderly(false);
      return;
    }
    {
      std::lock_guard lock(state().mutex);
      state().ignoredAsserts.insert(key);
    }
    setHadCrash(false);
  });
}

bool HandleUnhandledException(std::exception_ptr e) {
  try {
    {
      std::unique_lock lock(state().mutex);
      if (state().quitting) {
        if (Clock::SteadyNow() - state().quitTime <= std::chrono::seconds(1)) {
          lock.unlock();
          systemLog(LOG_ERR, "exc while quit -> ignored");
          return true;
        }
        state().quitting = false;
        lock.unlock();
        systemLog(LOG_ERR, "exc after quit -> reset");
      }
    }
    setHadCrash(true);

    const std::exception* ex = nullptr;
    std::string message;
    try {
      if (e) std::rethrow_exception(e);
    } catch (const RuntimeException& r) {
      ex = &r;  // lives in the exception object `e` keeps alive
      message = r.Message();
    } catch (const std::exception& s) {
      ex = &s;
      message = s.what();
    } catch (...) {}

    std::vector<std::string> frames;
    if (const auto* r = dynamic_cast<const RuntimeException*>(ex)) {
      frames = r->Stack();
    } else {
      frames = captureStack();  // the handler's caller: the best there is
      dropLeadingModuleFrames(frames);
    }

    QString title;
    std::string text;
    if (!frames.empty() && startsWith(frames.front(), "Exceptions::Assert")) {
      frames.erase(frames.begin());
      title = Tr::Internal_Error_failed_a();
      text = message;
    } else {
      title = Tr::Internal_Error_exceptio();
      text = Description(ex);
      if (!ex && e) text = "Unknown exc type";
    }
    const std::string titleUtf8 = title.toStdString();
    systemLog(LOG_ERR, titleUtf8 + ". " + text + ". " + join(frames, "; "));
    const std::string reportPath = writeErrorToFile(titleUtf8 + "\n" + text, frames);

    App::CrashDialogRequest req;
    req.message = title;
    req.explanation = explanation(QString::fromStdString(text), reportPath);
    req.quitCaption = Tr::Quit_2();
    req.ignoreCaption = Tr::Ignore();
    req.escapeChoosesIgnore = true;
    askUser(
        req,
        [](App::CrashChoice choice) {
          if (choice == App::CrashChoice::Quit) {
            {
              std::lock_guard lock(state().mutex);
              state().quitting = true;
              state().quitTime = Clock::SteadyNow();
            }
            try {
              App::QuitOrderly(false);
            } catch (...) {
              systemLog(LOG_ERR, "Exc again!. " + join(captureStack(), "; "));
              setHadCrash(false);
            }
            return;
          }
          setHadCrash(false);
        },
        [] {
          systemLog(LOG_ERR, "Exc again!. " + join(captureStack(), "; "));
          setHadCrash(false);
        });
    return true;
  } catch (...) {
    systemLog(LOG_ERR, "Exc again!. " + join(captureStack(), "; "));
    return true;
  }
}

void Guard(const std::function<void()>& fn) noexcept {
  try {
    fn();
  } catch (...) {
    HandleUnhandledException(std::current_exception());
  }
}

void InstallTerminateHandler() {
  std::set_terminate([] {
    try {
      std::vector<std::string> frames = captureStack();
      std::string text = "terminate";
      if (std::exception_ptr e = std::current_exception()) text = Description(e);
      systemLog(LOG_ERR, Tr::Internal_Error_exceptio().toStdString() + ". " + text + ". " + join(frames, "; "));
      setHadCrash(true);
      writeErrorToFile(Tr::Internal_Error_exceptio().toStdString() + "\n" + text, frames);
    } catch (...) {}
    std::abort();
  });
}

std::string Description(const std::exception* e, bool withStack) {
  if (!e) return "<null>";
  std::string kind;
  if (dynamic_cast<const IllegalCastException*>(e) || dynamic_cast<const std::bad_cast*>(e))
    kind = "Illegal Cast";
  else if (dynamic_cast<const KeyNotFoundException*>(e))
    kind = "Key Not Found";
  else if (dynamic_cast<const NilObjectException*>(e))
    kind = "Nil Object";
  else if (dynamic_cast<const OutOfBoundsException*>(e) || dynamic_cast<const std::out_of_range*>(e))
    kind = "Out Of Bounds";
  else if (dynamic_cast<const std::bad_alloc*>(e))
    kind = "Out Of Memory";
  else if (dynamic_cast<const TypeMismatchException*>(e))
    kind = "Type Mismatch";
  else if (dynamic_cast<const UnsupportedFormatException*>(e))
    kind = "Unsupported Format";
  else if (dynamic_cast<const InvalidParentException*>(e))
    kind = "Invalid Parent";
  else {
    kind = demangle(typeid(*e).name());
    // This module's classes stand for the framework's, which carry no module path.
    if (startsWith(kind, "Exceptions::")) kind = kind.substr(12);
    constexpr std::string_view suffix = "exception";
    if (kind.size() >= suffix.size()) {
      const std::string tail = QString::fromStdString(kind.substr(kind.size() - suffix.size())).toLower().toStdString();
      if (tail == suffix) kind.resize(kind.size() - suffix.size());
    }
    if (kind.empty()) kind = "Unknown exc type";
  }
  const auto* r = dynamic_cast<const RuntimeException*>(e);
  std::string message = r ? r->Message() : std::string(e->what());
  // The standard library's own exceptions carry their type's name as their
  // text ("std::bad_alloc"): that is no message.
  if (!r && message == demangle(typeid(*e).name())) message.clear();
  std::string text = message.empty() ? kind : kind + " (" + message + ")";
  if (withStack) {
    std::vector<std::string> frames = r ? r->Stack() : std::vector<std::string>();
    TrimStackTrace(frames);
    if (frames.size() > 5) frames.resize(5);
    text += " -- " + join(frames, ", ");
  }
  return text;
}

std::string Description(std::exception_ptr e, bool withStack) {
  if (!e) return "<null>";
  try {
    std::rethrow_exception(e);
  } catch (const std::exception& ex) {
    return Description(&ex, withStack);
  } catch (...) {
    return "Unknown exc type";
  }
}

void LogException(std::string_view context, const std::exception& e) {
  LogToFile("Error [" + Description(&e) + "]: " + std::string(context) + " (" + StackTrace(e, 3) + ")");
}

void LogError(std::string_view message) {
  const QString m = QString::fromUtf8(message.data(), qsizetype(message.size()));
  {
    std::lock_guard lock(state().mutex);
    // prevMsg starts empty, so an empty first message counts as a repeat.
    if (QString::compare(m, state().prevMsg, Qt::CaseInsensitive) == 0) return;
    state().prevMsg = m;
  }
  LogToFile(message);
}

void LogToFile(std::string_view message) {
  try {
    systemLog(LOG_DEBUG, message);
    std::string folder;
    {
      std::lock_guard lock(state().mutex);
      folder = state().logFolder;
    }
    if (folder.empty()) {
      folder = App::MyAppFolder();
      if (folder.empty()) return;
      std::lock_guard lock(state().mutex);
      state().logFolder = folder;
    }
    std::string line = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    line += " (v" ZV_SHORT_VERSION ") ";
    line += message;
    line += '\n';
    // One write() on an O_APPEND descriptor: lines of concurrent writers,
    // in this process or another, never interleave.
    const CoreFileIO::UserFolder dir = CoreFileIO::UserFolder::Open(folder, false);
    const int fd = CoreFileIO::OpenForAppend(dir, "ZVN.log", 0644);
    if (fd < 0) return;
    (void)!::write(fd, line.data(), line.size());
    ::close(fd);
  } catch (...) {
    // Dropped: the system log already has the message.
  }
}

std::vector<std::string> StackTrace(bool trim, const std::exception* e) {
  std::vector<std::string> frames;
  if (const auto* r = dynamic_cast<const RuntimeException*>(e))
    frames = r->Stack();
  else if (!e)
    frames = captureStack();
  dropLeadingModuleFrames(frames);
  if (trim) TrimStackTrace(frames);
  return frames;
}

std::string StackTrace(const std::exception& e, int count) {
  std::vector<std::string> frames = StackTrace(true, &e);
  if (!frames.empty()) frames.erase(frames.begin());
  if (count >= 0 && frames.size() > size_t(count)) frames.resize(size_t(count));
  return join(frames, ", ");
}

namespace {
// "Name%r%params" -> "Name (params)": the result code goes, "o<" opens the
// parameter list, ">o<" separates, ">" closes. Frames of other forms (the
// demangled C++ names of this system) are already readable and stay as they are.
std::string convertFrame(const std::string& s) {
  const auto p1 = s.find('%');
  if (p1 == std::string::npos) return s;
  std::string out = s;
  const auto p2 = s.find('%', p1 + 1);
  if (p2 != std::string::npos) out = s.substr(0, p1) + s.substr(p2 + 1);
  if (const auto o = out.find("o<"); o != std::string::npos) out.replace(o, 2, " (");
  for (auto pos = out.find(">o<"); pos != std::string::npos; pos = out.find(">o<", pos + 1)) out.replace(pos, 3, ",");
  for (char& c : out)
    if (c == '>') c = ')';
  return out;
}
}  // namespace

void TrimStackTrace(std::vector<std::string>& frames) {
  std::string previous;
  for (size_t i = 0; i < frames.size();) {
    std::string s = frames[i];
    const bool bothUnderscore = !s.empty() && s[0] == '_' && !previous.empty() && previous[0] == '_';
    if (i != 0 && (bothUnderscore ||
                   QString::fromStdString(s).compare(QString::fromStdString(previous), Qt::CaseInsensitive) == 0)) {
      frames.erase(frames.begin() + long(i));
      --i;  // s replaces the entry before, unconverted
    } else {
      s = convertFrame(s);
    }
    frames[i] = s;
    previous = s;
    ++i;
  }
  if (!frames.empty() && !frames.back().empty() && frames.back()[0] == '%') frames.pop_back();
}

std::string CrashReportName(const QDateTime& when) {
  return "Crash Report for Zelvane (" + when.toString(QStringLiteral("yyyy-MM-dd HH-mm-ss")).toStdString() + ").txt";
}

std::string writeErrorToFile(const std::string& reportText, const std::vector<std::string>& frames) {
  try {
    const std::string desktop = App::DesktopFolder();
    if (!desktop.empty()) {
      const std::string name = CrashReportName(QDateTime::currentDateTime());
      const std::string path = desktop + "/" + name;
      std::string text = Tr::Please_send_this_to_jaq().toStdString() + "\n\nZVN version " ZV_BUNDLE_VERSION "\n";
      text += "\n" + reportText + "\n\nStack trace:\n" + join(frames, "\n") + "\n";
      // A desktop without a desktop folder gets one, in the home folder
      // that holds it (never a home made up): the dialog says the report is
      // on the desktop. The root copy makes and writes it as its user.
      const CoreFileIO::UserFolder parent = CoreFileIO::UserFolder::Open(CoreFileIO::FolderOf(desktop), false);
      const CoreFileIO::UserFolder dir = CoreFileIO::UserFolder::Open(desktop, parent.ok());
      const int fd = CoreFileIO::OpenForReplace(dir, name, 0644);
      if (fd >= 0) {
        const bool ok = CoreFileIO::WriteAll(fd, text);
        if (::close(fd) == 0 && ok) {
          systemLog(LOG_DEBUG, "Wrote crash report to: " + path);
          return path;
        }
      }
    }
  } catch (...) {}
  systemLog(LOG_DEBUG, "Failed to write crash report.");
  return std::string();
}

QString textFileInfo(const QString& language) {
  return Tr::Lookup(
      "Exceptions.textFileInfo",
      "A text file with the crash details has been created on your desktop. You may send the file to the developer "
      "of this program.\r\rYou have the following choices now:\r\r\u2022 Ignore \u2014 ignore this error and continue "
      "using the application.\r\u2022 Quit \u2014 quit this application. Upon relaunch, you will be given the option "
      "to reset all custom settings to see if that avoids the error in the future.",
      language);
}

QString textNoFileInfo(const QString& desktop, const QString& language) {
  return Tr::Lookup("Exceptions.textNoFileInfo",
                    "No text file with the crash details could be written: the desktop folder \u201c^0\u201d could "
                    "not be written to.\r\rYou have the following choices now:\r\r\u2022 Ignore \u2014 ignore this "
                    "error and continue using the application.\r\u2022 Quit \u2014 quit this application. Upon "
                    "relaunch, you will be given the option to reset all custom settings to see if that avoids the "
                    "error in the future.",
                    language)
      .replace(QStringLiteral("^0"), desktop);
}

void SetSystemLogObserverForTesting(std::function<void(int, const std::string&)> observer) {
  state().observer.Set(std::move(observer));
}

void ResetForTesting() {
  std::lock_guard lock(state().mutex);
  state().ignoredAsserts.clear();
  state().pendingAsserts.clear();
  state().quitting = false;
  state().prevMsg.clear();
  state().logFolder.clear();
}

}  // namespace Exceptions

namespace Debugging {
namespace {
std::atomic<int64_t> gAppStartTime{0};
}
void Initialize() {
  gAppStartTime =
      std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
          .count();
}
}  // namespace Debugging
