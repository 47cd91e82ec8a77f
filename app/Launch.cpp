// Start-up and quit, in the order they must happen.
//
//   0. The root copy (started by pkexec for Find All) becomes the invoking
//      user, with a few capabilities in reserve, before anything else; it
//      says why in one line and exits 1 when it cannot (RootRelaunch).
//   1. --help or --version: printed, exit status 0 (no display needed).
//      No display: one line, exit status 2.
//   2. The root copy (started by pkexec for Find All) sets up its
//      environment and reads the search from its standard input before
//      anything can print or connect; once the display connection stands it
//      tells the user's copy it runs (RootRelaunch).
//   3. One copy per user session: the name org.zelvane.Zelvane is asked of
//      the session bus without queueing (DBusService::Register). The first
//      copy owns it and serves org.freedesktop.Application and
//      org.zelvane.Zelvane from then on; a second start finds it taken,
//      hands its documents over (Open, or Activate without any) or its
//      Services request (findByName, findInside) with a blocking call of
//      10 s at most, and exits 0 when the owner took it, 1 otherwise. A call
//      to the name while no copy runs starts one through the bus's
//      activation file (org.zelvane.Zelvane.service). The root copy has
//      no session bus of the user, and a screenshot run claims nothing: no
//      claim, no service.
//   4. Only the owner goes on: the hooks the lower layers declare, the item
//      actions, the special-folder rules, SIGTERM and SIGINT as an orderly
//      quit (QuitSignals), then Event_Open, which opens the documents, the
//      Services request or a new find window on the event loop.
//   5. After the loop (EndAfterTheLoop): every search still running is
//      stopped and every search thread joined (a search that ended just
//      before the quit hands its task's last reference to a queued call the
//      loop never ran), the trash moves in flight, the collectors and the
//      off-loop jobs (a results controller let go of joins its rebuild
//      thread there) are waited for, then the settings cache is ended and
//      the preferences flushed (the writer thread "zv-prefs-save" joined).
//      Nothing of this waits on the event loop, and nothing waits without
//      end: a thread can sit in a read the kernel never returns (a network
//      or FUSE volume that stopped answering), and no stop flag reaches it.
//      The threads get one deadline together, the preferences a few seconds
//      of their own on a thread of their own. When everything ended, the
//      run returns and the process ends as usual. When a thread is still
//      held, the process ends at once (exit_group), after the preferences:
//      the static destructors must not run under a live thread, which may
//      touch what they free the moment its read returns, and the pools'
//      own waits for their jobs there have no bound. Its descriptors are
//      closed first: the kernel may keep a process with a thread in a file
//      server's wait long after it ends, and its windows, bus name and output
//      pipes must not stay with it.
#include "app/Launch.h"

#include <QDBusConnection>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "app/DBusService.h"
#include "app/RootRelaunch.h"
#include "app/Screenshots.h"
#include "app/ZelvaneApp.h"
#include "app/ZvApplication.h"
#include "core/Algos.h"
#include "core/AppServices.h"
#include "core/Config.h"
#include "core/Exceptions.h"
#include "core/QuarantineHandling.h"
#include "core/SmartPreferences.h"
#include "fs/Workspace.h"
#include "online/ConfigOnlineChecker.h"
#include "online/Sparkle.h"
#include "online/SparkleUpdater.h"
#include "platform/QuitSignals.h"
#include "prefs/HotkeyRecorder.h"
#include "prefs/Hotkeys.h"
#include "results/CollectionManager.h"
#include "search/SearchTask.h"
#include "search/SpecialFolderGroup.h"
#include "ui/AppShell.h"
#include "ui/OffLoop.h"
#include "ui/PaintBands.h"
#include "ui/RootCopyToolkit.h"
#include "ui/UserInputTime.h"
#include "ui/WindowUtilities.h"
#include "windows/find/FindServices.h"
#include "windows/results/ItemActions.h"
#include "windows/results/QuickLookPanel.h"
#include "windows/results/ResultsWin.h"
#include "zv/Version.h"

namespace Launch {
namespace {
bool nonEmptyEnv(const char* name) {
  const char* v = std::getenv(name);
  return v && *v;
}

bool isServicesOption(const std::string& a) { return a == "--find-inside" || a == "--find-by-name"; }
}  // namespace

bool HaveDisplay() {
  return nonEmptyEnv("QT_QPA_PLATFORM") || nonEmptyEnv("DISPLAY") || nonEmptyEnv("WAYLAND_DISPLAY");
}

std::string NoDisplayMessage(const std::string& executable) {
  const std::string head =
      "Zelvane needs a desktop session (X11 or Wayland), and neither DISPLAY nor WAYLAND_DISPLAY is set";
  // The driver is built beside the program in a build tree, never installed.
  const QString driver = App::ExecutableNear(QString::fromStdString(executable), {"../bench/zvsearch/zvsearch"});
  if (!driver.isEmpty())
    return head + "; without one, the search driver of this build runs a saved search: " +
           QFile::encodeName(driver).toStdString() + " <saved search.zvn> [--stats]";
  return head + ": start it from a desktop session (zelvane --help lists its options)";
}

std::string InfoRequested(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--" || isServicesOption(a)) break;
    if (a == "--version") return ZV_APP_NAME " " ZV_SHORT_VERSION "\n";
    if (a == "--help")
      return "Usage: zelvane [SAVED SEARCH.zvn]...\n"
             "       zelvane --find-inside FOLDER...\n"
             "       zelvane --find-by-name TEXT\n"
             "Find files by name, contents, size, dates and more.\n"
             "\n"
             "Saved searches (.zvn files) given as arguments open as documents. A second start\n"
             "hands its documents or request to the copy that already runs.\n"
             "\n"
             "  --find-inside FOLDER...  search inside these folders (every later argument is one)\n"
             "  --find-by-name TEXT      search for items whose name contains TEXT\n"
             "  --help                   print this help and exit\n"
             "  --version                print the version and exit\n"
             "\n"
             "Zelvane needs a desktop session (X11 or Wayland); only --help and --version\n"
             "work without one.\n";
  }
  return std::string();
}

namespace {
std::string absolute(const std::string& a, std::string& cwd) {
  if (a[0] == '/') return a;
  if (cwd.empty()) {
    char buf[PATH_MAX];
    if (!::getcwd(buf, sizeof buf)) return std::string();
    cwd = buf;
  }
  return cwd + "/" + a;
}
}  // namespace

std::vector<std::string> DocumentArgs(int argc, char** argv) {
  std::vector<std::string> docs;
  std::string cwd;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.empty()) continue;
    if (a == "--screenshots") {
      ++i;
      continue;
    }
    if (isServicesOption(a)) break;
    if (a[0] == '-') continue;
    const std::string path = absolute(a, cwd);
    if (!path.empty()) docs.push_back(path);
  }
  return docs;
}

ServicesArgs ServicesRequestArgs(int argc, char** argv) {
  ServicesArgs out;
  std::string cwd;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--find-by-name") {
      out.name = "findByName";
      if (i + 1 < argc) out.text = argv[i + 1];
      return out;
    }
    if (a == "--find-inside") {
      out.name = "findInside";
      for (int j = i + 1; j < argc; ++j) {
        const std::string p = argv[j];
        if (p.empty() || (p == "--" && out.paths.empty())) continue;
        const std::string path = absolute(p, cwd);
        if (!path.empty()) out.paths.push_back(path);
      }
      return out;
    }
  }
  return out;
}

std::string ScreenshotsFolder(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--screenshots") == 0) return argv[i + 1];
  return std::string();
}

int Run(int argc, char** argv) {
  // The root copy is the invoking user from here on, before any thread
  // exists, or it does not run at all.
  std::string why;
  if (!RootRelaunch::BecomeInvokingUser(why)) {
    std::fprintf(stderr, "zelvane: %s; not running with administrator rights\n", why.c_str());
    return 1;
  }
  Exceptions::InstallTerminateHandler();
  const std::string info = InfoRequested(argc, argv);
  if (!info.empty()) {
    std::fputs(info.c_str(), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  if (!HaveDisplay()) {
    std::fprintf(stderr, "%s\n", NoDisplayMessage(QuarantineHandling::AppExecutable()).c_str());
    return 2;
  }
  const std::vector<std::string> docs = DocumentArgs(argc, argv);
  const ServicesArgs services = ServicesRequestArgs(argc, argv);
  const std::string screenshots = ScreenshotsFolder(argc, argv);
  // The copy started as root: its environment, then the search it was
  // handed on standard input (before anything can print or connect).
  const std::vector<std::string> args = MacCommandLine::Args();
  RootRelaunch::PrepareRootEnvironment();
  RootRelaunch::ReadStandardInput(args);

  ZvApplication app(argc, argv);
  // The root copy's toolkit reads no icon theme or settings file of the
  // user's (before the first icon or dialog).
  UI::ConfineToolkitInRootCopy();
  UI::DrawTallControlsInBands();
  // The display connection stands: tell the user's copy that this one runs.
  RootRelaunch::SignalReady(args);
  // The time of the user's input goes with requests to the file manager.
  UserInputTime::Watch();
  // Every window opens within the screen it is placed on.
  WindowUtilities::FitEveryWindowOnScreen();
  QGuiApplication::setApplicationName(QStringLiteral(ZV_APP_NAME));
  QGuiApplication::setApplicationVersion(QStringLiteral(ZV_SHORT_VERSION));
  QGuiApplication::setDesktopFileName(QStringLiteral(ZV_BUNDLE_ID));
  // The windows' icon: the installed theme icon, else the picture beside
  // the program (share/zelvane).
  QGuiApplication::setWindowIcon(QIcon::fromTheme(
      QStringLiteral(ZV_BUNDLE_ID),
      QIcon(QCoreApplication::applicationDirPath() + QStringLiteral("/../share/zelvane/Zelvane.png"))));
  // "QuitWhenNoMoreWindows" decides, not Qt.
  QGuiApplication::setQuitOnLastWindowClosed(false);

  // The update bridge and the news check (online/), given to the shell.
  ZelvaneApp::Environment env;
  env.sparkleBridgeInit = [](int interval) {
    Sparkle::SetFeedURLCallback([] {
      ZelvaneApp* shell = ZelvaneApp::Instance();
      return shell ? shell->SparkleFeedURL() : QString();
    });
    return Sparkle::Init(interval);
  };
  env.newsCheckNow = [] { ConfigOnlineChecker::CheckNow(); };
  ZelvaneApp shell(env);
  // The root copy has no session bus of the user: no single-instance check,
  // no service; every D-Bus call of the shell then fails quietly.
  const bool root = App::RunsAsRoot();
  QDBusConnection bus = root ? QDBusConnection(QStringLiteral("zv-none")) : QDBusConnection::sessionBus();
  DBusService service(bus, &shell);
  if (!root && screenshots.empty() && service.Register() == DBusService::Claim::AnotherRuns) {
    if (!services.name.empty())
      return DBusService::HandOverServicesRequest(bus, QString::fromStdString(services.name),
                                                  QString::fromStdString(services.text), services.paths)
                 ? 0
                 : 1;
    return DBusService::HandOver(bus, docs) ? 0 : 1;
  }

  shell.RegisterHooks();
  // The hot-key recorder and the helper's start-up check (prefs/), and the
  // interactive update check of the Help menu.
  App::Shell().hotkeyIsListening = [] { return Hotkeys::IsListening(); };
  App::Shell().hotkeyPerformStartupCheck = [] { HotkeyRecorder::PerformStartupCheck(); };
  // A finished search opens its results window; its views act on their
  // items through the shared item actions.
  ItemActions::InstallHandlers();
  QuickLookPanel::Install();
  FindServices::SetOpenResultsHook(
      [](std::shared_ptr<FindResults> results, std::shared_ptr<SaveableSearchInfo> search) {
        ResultsWin::Open(std::move(results), std::move(search));
      });
  // The first results window's one-time work (fonts, image readers, the
  // generic icons) runs on a pool thread now, long before a search ends.
  ResultsWin::WarmUp();
  App::Shell().checkForUpdatesNow = [] {
    if (!Sparkle::SparkleUpdater::IsAvailable()) return false;
    Sparkle::SparkleUpdater::CheckForUpdates(true);
    return true;
  };
  SpecialFolderGroup::RegisterWithConfig();
  QuitSignals onSignal([&shell](int) { shell.QuitOrderly(false); });

  QObject::connect(&app, &QCoreApplication::aboutToQuit, &shell, [&shell] {
    shell.Event_CancelClose();
    shell.Event_Close();
  });
  QObject::connect(&app, &QGuiApplication::applicationStateChanged, &shell, [&shell](Qt::ApplicationState s) {
    if (s == Qt::ApplicationActive)
      shell.Event_Activate();
    else
      shell.Event_Deactivate();
  });

  shell.Event_Open([&shell, docs, services, screenshots] {
    CollectionManager::Start();
    if (!screenshots.empty()) {
      Screenshots::Take(QString::fromStdString(screenshots), [&shell] { shell.QuitOrderly(false); });
      return;
    }
    if (services.name == "findByName")
      shell.FindByName(QString::fromStdString(services.text));
    else if (services.name == "findInside")
      shell.FindInside(services.paths, {});
    else if (docs.empty())
      shell.Event_NewDocument();
    else
      shell.OpenDocuments(docs);
  });

  return EndAfterTheLoop(app.exec());
}

namespace {

// Ends the settings cache and flushes the preferences on a thread of its own
// and waits for that until `deadline`; true when the flush ended (a write
// that failed is logged by the store and kept nowhere else). A flush held by
// the disk (a home folder on a volume that stopped answering) is left
// behind: false.
bool FlushWithin(std::chrono::steady_clock::time_point deadline) {
  struct Done {
    std::mutex mutex;
    std::condition_variable cv;
    bool done = false;
  };
  auto state = std::make_shared<Done>();
  std::thread flusher([state] {
    pthread_setname_np(pthread_self(), "zv-quit-flush");
    Config::Quit();
    App::Prefs().Flush();
    std::lock_guard lock(state->mutex);
    state->done = true;
    state->cv.notify_all();
  });
  std::unique_lock lock(state->mutex);
  if (!state->cv.wait_until(lock, deadline, [&] { return state->done; })) {
    lock.unlock();
    flusher.detach();
    Exceptions::SystemErrorLog("The preferences were not written in time; the thread writing them is left behind.");
    return false;
  }
  lock.unlock();
  flusher.join();
  return true;
}

}  // namespace

int EndAfterTheLoop(int status) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point threadsBy = Clock::now() + kThreadsWait;
  bool ended = SearchTask::StopAndJoinAll(threadsBy);
  ended = Cocoa::NSWorkspace::WaitForRecycles(threadsBy) && ended;
  ended = CollectionManager::Quit(threadsBy) && ended;
  ended = UI::WaitForOffLoopWork(threadsBy) && ended;
  ended = FlushWithin(Clock::now() + kSaveWait) && ended;
  if (ended) return status;
  Exceptions::SystemErrorLog("Quit: a thread held by a disk is left behind; the process ends without it.");
  std::fflush(nullptr);
  // The kernel keeps a process whose thread waits for a file server's answer
  // until that answer comes (a FUSE read the server has taken is waited out
  // even through SIGKILL), and with it every descriptor the threads share:
  // the display connection and the session bus's name would stay with it,
  // the next start would hand its documents to a copy that never answers,
  // and whoever reads its output (a terminal's pipe, a launcher's log)
  // would wait for an end that does not come. Closed here, all of that goes
  // now; the held read keeps its file.
  if (::close_range(0, ~0U, 0) != 0)
    for (int fd = 0; fd < 65536; ++fd) ::close(fd);
  // The system call itself, not _exit: a sanitizer's runtime takes _exit for
  // an exit like any other and checks the threads, and the held thread has
  // threads of its walk waiting for a join it can no longer make.
  ::syscall(SYS_exit_group, status);
  ::_exit(status);  // not reached
}

}  // namespace Launch
