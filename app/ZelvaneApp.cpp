/*
 * Runs the application from start-up to quit. RegisterHooks connects the shell to the program's
 * parts, among them the opener that find windows come from. Start-up then runs as a chain of
 * callbacks, since its dialogs answer later: Event_Open, crashAndResetCheck, finishOpen. D-Bus
 * requests for windows, documents and searches wait in mQueued until finishOpen has run. The first
 * window is a pending decision, held in mPendingNewDocEvent and a zero timer, which a document or
 * a Services request cancels. Once QuitOrderly has set mQuitting, activations and quit checks do
 * nothing more.
 */
#include "app/ZelvaneApp.h"

#include <QApplication>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <mutex>
#include <unistd.h>

#include "app/AppMenus.h"
#include "app/AppTexts.h"
#include "app/InstanceScan.h"
#include "app/MyNotificationCenter.h"
#include "app/RootCopyURLGate.h"
#include "app/RootRelaunch.h"
#include "app/SystemServices.h"
#include "app/StandInFindWindow.h"
#include "app/WindowPlacement.h"
#include "core/Algos.h"
#include "core/AppServices.h"
#include "core/ThreadHandOff.h"
#include "core/Config.h"
#include "core/Exceptions.h"
#include "core/PrefKeys.h"
#include "core/SmartPreferences.h"
#include "fs/FileOps.h"
#include "online/ConfigOnlineChecker.h"
#include "online/SparkleUpdater.h"
#include "prefs/PrefsWin.h"
#include "results/CollectionManager.h"
#include "results/FoundItemBase.h"
#include "search/ImportArgument.h"
#include "search/RecursiveWalk.h"
#include "search/SaveableSearchInfo.h"
#include "ui/AboutWin.h"
#include "ui/AppShell.h"
#include "ui/MessageDialogs.h"
#include "ui/PleaseRateThisAppWin.h"
#include "windows/find/FindWin.h"
#include "windows/results/ResultsWin.h"
#include "ui/AppearanceManager.h"
#include "ui/AsyncDialog.h"
#include "zv/Version.h"

namespace {

ZelvaneApp* gInstance = nullptr;

// Another copy of this executable that runs for this copy's user (the copy
// run as root counts for the user who asked for it). Processes the caller
// may not inspect are not counted.
bool scanForAnotherInstance() {
  char self[4096];
  // readlink adds no terminator, so the path is built from the returned length. Without a path
  // there is nothing to compare, and the answer is that no other copy runs.
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return false;
  const uid_t user = InstanceScan::UserOf(::getuid(), std::getenv("PKEXEC_UID"));
  return InstanceScan::AnotherCopyFor(InstanceScan::ReadProcesses(), ::getpid(), std::string(self, size_t(n)), user);
}

QDate buildDate() {
  // __DATE__ pads a one-digit day with a second space, as in "Jan  5 2025"; simplified() makes
  // that "Jan 5 2025", which the format's single "d" can read. The C locale is needed because the
  // month name is English whatever the user's language.
  return QLocale::c().toDate(QString::fromLatin1(__DATE__).simplified(), QStringLiteral("MMM d yyyy"));
}

// The settings an activation takes in.
void readActivationSettings() {
  SmartPreferences& prefs = App::Prefs();
  Config::Reload();
  FoundItemBase::gCollectIconsOnNetworkVols = prefs.GetBool(PrefKey::CollectIconsOnNetworkVols, true);
  FoundItemBase::gGenericIconsOnly = prefs.GetBool(PrefKey::GenericIconsOnly, false);
}

// The shell that reads the settings again when an activation's save (on the
// preference store's writer thread) has taken in other processes' changes.
// The writer posts under this lock and the shell's destructor clears it under
// the same lock, so nothing is posted to a shell that is gone.
std::mutex gReloadMutex;
ZelvaneApp* gReloadShell = nullptr;

}  // namespace

ZelvaneApp::ZelvaneApp(QObject* parent) : ZelvaneApp(Environment{}, parent) {}

ZelvaneApp::ZelvaneApp(Environment env, QObject* parent) : QObject(parent), mEnv(std::move(env)) {
  // Each function the caller left empty gets its real counterpart, so the rest of the class can
  // call mEnv's functions without testing them.
  if (!mEnv.modifiers) mEnv.modifiers = [] { return QGuiApplication::queryKeyboardModifiers(); };
  if (!mEnv.anotherInstanceRunning) mEnv.anotherInstanceRunning = scanForAnotherInstance;
  if (!mEnv.quitEventLoop)
    mEnv.quitEventLoop = [] {
      // Queued, so the code that asked for the quit finishes first. A quit asked for before the
      // event loop runs is also kept until it does, where a direct call would have no loop to end.
      if (QCoreApplication* app = QCoreApplication::instance())
        QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
    };
  // The default reports failure, so SparkleInit still writes its preferences but does not set
  // mSparkleReady.
  if (!mEnv.sparkleBridgeInit) mEnv.sparkleBridgeInit = [](int) { return false; };
  gInstance = this;
}

ZelvaneApp::~ZelvaneApp() {
  // A shell made later has taken over gInstance; the older one must not clear it when it goes.
  if (gInstance == this) gInstance = nullptr;
  {
    std::lock_guard lock(gReloadMutex);
    if (gReloadShell == this) gReloadShell = nullptr;
  }
  stopNewDocTimer();
}

ZelvaneApp* ZelvaneApp::Instance() { return gInstance; }

int ZelvaneApp::buildStage() const {
  // A stage of zero or more from the environment wins. Otherwise the version decides: "0.9" gives
  // 0, "1.2" gives 3.
  if (mEnv.buildStage >= 0) return mEnv.buildStage;
  return QStringLiteral(ZV_SHORT_VERSION).startsWith(QLatin1String("0.")) ? 0 : 3;
}

Qt::KeyboardModifiers ZelvaneApp::modifiersNow() const { return mEnv.modifiers(); }

// ------------------------------------------------------------------ hooks

void ZelvaneApp::RegisterHooks() {
  // The hooks are held outside this object and may be called after it is gone. The guarded pointer
  // is null then, and they do nothing or answer 0 or false.
  QPointer<ZelvaneApp> self(this);
  App::SetCrashDialogAsyncHook([self](const App::CrashDialogRequest& req,
                                      std::function<void(App::CrashChoice)> answer) {
    // Quit is the default; Escape answers Ignore only where the request
    // says so, and else nothing (neither button has the reject role).
    // The failure's description holds paths and names: shown as written.
    using B = UITools::AlertButton;
    QMessageBox* box =
        UITools::MakeAlert(QApplication::activeWindow(), QMessageBox::Critical, QStringLiteral(ZV_APP_NAME),
                           {{QMessageBox::Ok, req.quitCaption, B::Default},
                            {QMessageBox::Ignore, req.ignoreCaption, req.escapeChoosesIgnore ? B::Escape : B::Plain}},
                           App::DisplayText(req.message), App::DisplayText(req.explanation));
    // Without a context: the answer must arrive even while windows close.
    UI::Show(box, nullptr, [answer](int result) {
      answer(result == QMessageBox::Ok ? App::CrashChoice::Quit : App::CrashChoice::Ignore);
    });
  });
  App::SetQuitOrderlyHook([self](bool dontQuit) {
    if (self) self->QuitOrderly(dontQuit);
  });
  App::SetThemeColorHook([](int brush) { return AppearanceManager::ThemeColor(brush); });
  App::SetSmallFontSizeHook([] {
    const qreal pt = QFontDatabase::systemFont(QFontDatabase::SmallestReadableFont).pointSizeF();
    // A font whose size is set in pixels reports -1 points; 11 is used then.
    return pt > 0 ? qRound(pt) : 11;
  });
  App::SetStopNewDocTimerHook([self] {
    if (self) self->stopNewDocTimer();
  });

  App::ShellHooks& shell = App::Shell();
  shell.checkToQuit = [self] {
    if (self) self->CheckToQuit();
  };
  shell.positionWindow = WindowPlacement::PositionWindow;
  shell.activationCount = [self] { return self ? self->ActivationCount() : 0; };
  shell.isActive = [self] { return self && self->IsActive(); };
  shell.gotRelaunchedAsRoot = [self] { return self && self->GotRelaunchedAsRoot(); };
  shell.getUnpw = RootRelaunch::GetUnpw;
  shell.relaunchAsRoot = RootRelaunch::RelaunchAsRoot;
  shell.canRelaunchAsRoot = RootRelaunch::Available;
  shell.resetAllPrefs = [self](bool afterCrash) {
    if (self) self->ResetAllPrefs(afterCrash);
  };
  shell.openNewFindWindow = [self] {
    if (self) self->openNewFindWindow();
  };
  shell.handleOpenDoc = [self](const std::string& path, bool asTemplate, bool inNewWindow) {
    return self && self->HandleOpenDoc(path, asTemplate, inNewWindow);
  };
  shell.userNotificationCenter = []() -> App::NotificationCenter& {
    // Made at the first request and owned by the application object. When that object deletes it,
    // the guarded pointer becomes null, so a later call makes a new center instead of using a dead
    // one.
    static QPointer<MyNotificationCenter> center;
    if (!center) center = new MyNotificationCenter(QDBusConnection::sessionBus(), QCoreApplication::instance());
    return *center;
  };
  shell.showAboutWindow = [] { AboutWin::ShowInstance(); };
  shell.showPreferencesWindow = [] { PrefsWin::ShowInstance(); };
  PrefsWin::Hooks().updaterAvailable = [] { return Sparkle::SparkleUpdater::IsAvailable(); };
  PrefsWin::Hooks().applyPrefsToWindow = [](QWidget* w) {
    // The preferences window passes plain widgets; a window of neither kind is left alone.
    if (auto* find = qobject_cast<FindWin*>(w))
      find->CheckPrefsChanges();
    else if (auto* results = qobject_cast<ResultsWin*>(w))
      results->CheckPrefsChanges();
  };
  shell.sparkleReady = [self] { return self && self->SparkleReady(); };
  shell.sparkleInit = [self] {
    if (self) self->SparkleInit();
  };
  // The windows and bridges register here, before the stand-in below is
  // considered.
  FindWin::RegisterWithApp();
  if (!App::CurrentFindWindowOpener()) App::SetFindWindowOpener(StandInFindWindow::Open);
  // The menu bar and the application's menu handlers.
  AppMenus::Install();
}

// ------------------------------------------------------------ start-up

void ZelvaneApp::Event_Open(std::function<void()> opened) {
  // Start-up runs once. A second call returns here, and its callback is dropped.
  if (mOpenRan) return;
  mOpenRan = true;
  mOpenedCallback = std::move(opened);
  Debugging::Initialize();
  mRunsAsRoot = App::RunsAsRoot();
  if (mRunsAsRoot) RootCopyURLGate::Install();
  if (mRunsAsRoot) Files::UseInvokingUsersTrash();
  // The root copy's actions act on the objects its searches found, each
  // known by the identity the walk read: never on what a path names later.
  if (mRunsAsRoot) {
    RecursiveWalk::SetIdentityOfEveryMatch(true);
    FoundItemBase::gKeepFoundIdentity = true;
  }
  // An import argument marks this root copy as started by a relaunch; QuitOrderly looks at the
  // mark to decide about the preferences daemon.
  if (mRunsAsRoot)
    for (const std::string& arg : MacCommandLine::Args())
      if (ImportArgument::IsImport(arg)) mGotRelaunchedAsRoot = true;

  bool resetRequested = false;
  // The keys count as they are now, before any dialog: Alt alone skips the default search,
  // Alt+Shift also asks for a reset, and Alt+Shift+Ctrl is treated like Alt alone.
  const Qt::KeyboardModifiers mods = modifiersNow();
  if (mods & Qt::AltModifier) {
    mHadOptionKeyAtStart = true;
    if ((mods & Qt::ShiftModifier) && !(mods & (Qt::ControlModifier | Qt::MetaModifier))) resetRequested = true;
  }

  SmartPreferences& prefs = App::Prefs();
  // Writes the switch out even when it is off, so that the key is present in the preferences for
  // someone to change.
  if (!prefs.HasKey(PrefKey::LocalizationTestMode)) prefs.SetValue(PrefKey::LocalizationTestMode, PlistValue(false));
  if (prefs.GetBool(PrefKey::LocalizationTestMode, false)) {
    // Every start-up dialog once, answers ignored, then the real check.
    QPointer<ZelvaneApp> self(this);
    QMessageBox* note =
        UITools::MakeAlert(nullptr, QMessageBox::Information, QStringLiteral(ZV_APP_NAME),
                           {{QMessageBox::Ok, {}, UITools::AlertButton::Default | UITools::AlertButton::Escape}},
                           App::LocalizationTestModeMsg(), QString());
    UI::Show(note, this, [self, resetRequested](int) {
      self->showStartDialog(true, [self, resetRequested](bool) {
        if (!self) return;
        self->showStartDialog(false, [self, resetRequested](bool) {
          if (self) self->openRest(resetRequested);
        });
      });
    });
    // The rest of start-up is reached from the answer to the last dialog. Going on here would run
    // it a second time.
    return;
  }
  openRest(resetRequested);
}

void ZelvaneApp::openRest(bool resetRequested) {
  QPointer<ZelvaneApp> self(this);
  // The check may have to wait for an answer, so what follows it is passed along as a callback
  // rather than written after the call.
  crashAndResetCheck(resetRequested, [self] {
    if (self) self->finishOpen();
  });
}

void ZelvaneApp::showStartDialog(bool crash, std::function<void(bool reset)> done) {
  // "Start Normally" is the default; there is no cancel button, so Escape
  // answers nothing.
  QMessageBox* box =
      UITools::MakeAlert(nullptr, crash ? QMessageBox::Critical : QMessageBox::Question, QStringLiteral(ZV_APP_NAME),
                         {{QMessageBox::Ok, App::ContinueButton(), UITools::AlertButton::Default},
                          {QMessageBox::Reset, App::ResetButton()}},
                         App::DisplayText(crash ? App::CrashMsg1() : App::ResetMsg1()),
                         App::DisplayText(crash ? App::CrashMsg2() : App::ResetMsg2()));
  box->setObjectName(crash ? QStringLiteral("crashDialog") : QStringLiteral("resetDialog"));
  // Anything but "Start Normally" resets (there is no cancel button).
  UI::Show(box, this, [done](int result) { done(result != QMessageBox::Ok); });
}

void ZelvaneApp::crashAndResetCheck(bool resetRequested, std::function<void()> next) {
  // While another copy runs, the crash mark is neither read nor removed and no dialog comes up. A
  // reset asked for with the keys goes ahead all the same.
  if (mEnv.anotherInstanceRunning() && !resetRequested) {
    next();
    return;
  }
  SmartPreferences& prefs = App::Prefs();
  const bool hadCrash = prefs.GetBool(PrefKey::HadCrash, false);
  // Both ways out of the check end here, with or without a dialog, so the crash mark is removed
  // before start-up goes on and one crash is not asked about at every start.
  auto finish = [next] {
    SmartPreferences& p = App::Prefs();
    p.Remove(PrefKey::HadCrash);
    p.Sync(false);
    next();
  };
  if (!hadCrash && !resetRequested) {
    finish();
    return;
  }
  QPointer<ZelvaneApp> self(this);
  // A crash decides which dialog shows, even when the keys asked for a reset as well: hadCrash
  // true and resetRequested true give the crash dialog.
  showStartDialog(hadCrash, [self, hadCrash, finish](bool reset) {
    if (!self) return;
    if (reset) {
      // Covers the windows of this run; ResetAllPrefs removes the stored default search for later
      // ones.
      self->mDoNotLoadDefaults = true;
      self->ResetAllPrefs(hadCrash);
    }
    finish();
  });
}

void ZelvaneApp::finishOpen() {
  AppMenus::Open();
  Config::Init();
  SmartPreferences& prefs = App::Prefs();
  prefs.SetValue(PrefKey::CanRoot, PlistValue(true));
  // From here the first window is owed. It has to be set before the callback and the queued
  // requests below, because they look at it: an activation opens the window at once, a document or
  // a search cancels it.
  mPendingNewDocEvent = true;
  if (mRunsAsRoot) {
    // The search handed over with "-import:" opens in a window of its own;
    // without one the copy starts like any other.
    if (RootRelaunch::SearchAsRoot(MacCommandLine::Args())) mDoNotOpenNewWindow = true;
  } else {
    SparkleInit();
    App::HotkeyPerformStartupCheck();
  }
  // Set before the callback and the queue run, so a request made from inside either is carried out
  // at once instead of being added to a queue nobody reads again.
  mOpened = true;
  if (mOpenedCallback) {
    auto cb = std::move(mOpenedCallback);
    cb();
  }
  // The queue is moved out first, so the loop walks a list that no request can change. Requests
  // run in the order they arrived.
  auto queued = std::move(mQueued);
  for (auto& request : queued) request();
}

void ZelvaneApp::whenOpened(std::function<void()> request) {
  if (mOpened)
    request();
  else
    mQueued.push_back(std::move(request));
}

// ------------------------------------------------------- the first window

void ZelvaneApp::Event_NewDocument() {
  // The zero timer puts the decision off to a later turn of the event loop. A document or a search
  // that arrives in the meantime stops the timer, and no extra empty window opens. A second event
  // while the timer waits changes nothing.
  if (mNewDocDeferTimer) return;
  auto* timer = new QTimer(this);
  timer->setSingleShot(true);
  timer->setInterval(0);
  connect(timer, &QTimer::timeout, this, [this] { Exceptions::Guard([this] { handleNewDoc(); }); });
  mNewDocDeferTimer = timer;
  timer->start();
}

void ZelvaneApp::stopNewDocTimer() {
  if (!mNewDocDeferTimer) return;
  mNewDocDeferTimer->stop();
  // handleNewDoc calls this from the timer's own timeout signal, where deleting the timer outright
  // would destroy the object that is still sending.
  mNewDocDeferTimer->deleteLater();
  mNewDocDeferTimer = nullptr;
}

void ZelvaneApp::handleNewDoc() {
  stopNewDocTimer();
  // The pending mark goes even when the window was already decided on, so later activations take
  // their normal path. mHadNewDocEvent then keeps a second event from opening another first
  // window.
  mPendingNewDocEvent = false;
  if (mHadNewDocEvent) return;
  mHadNewDocEvent = true;
  // Set when a relaunched root copy has opened the search handed to it, which takes the place of
  // the first window.
  if (!mDoNotOpenNewWindow) openNewFindWindow();
  PleaseRateThisAppWin::ShowIfInTestMode();
}

void ZelvaneApp::openNewFindWindow() {
  // Alt at start turns the default search off for this run, not just for the first window, since
  // mDoNotLoadDefaults is never set back here. A hot-key request noted before this call lifts the
  // effect of Alt. The inner test keeps the log to one entry.
  if (mHadOptionKeyAtStart && !mWasLaunchedByHotkey) {
    if (!mDoNotLoadDefaults) Exceptions::SystemDebugLog("Option key down -> not loading defaults");
    mDoNotLoadDefaults = true;
  }
  if (!mDoNotLoadDefaults) {
    // The defaults open as a template in a new window. If the file is absent or doesn't load,
    // control falls through to an empty request, so a window is still asked for.
    const std::string def = SaveableSearchInfo::DefaultSearchPath();
    // Damaged defaults give the designed window instead of none.
    if (!def.empty() && QFileInfo::exists(QString::fromStdString(def)) && HandleOpenDoc(def, true, true)) return;
  }
  App::OpenFindWindow(App::FindWindowRequest{});
}

void ZelvaneApp::Event_OpenDocument(const std::string& path) {
  // The document takes the place of the first window, so the pending decision ends before it
  // loads.
  stopNewDocTimer();
  mPendingNewDocEvent = false;
  openDocumentSayingWhy(path);
}

bool ZelvaneApp::openDocumentSayingWhy(const std::string& path) {
  SaveableSearchInfo::LoadProblem problem = SaveableSearchInfo::LoadProblem::None;
  if (openDoc(path, false, false, &problem)) return true;
  App::ShowDocumentRefused(problem, path);
  return false;
}

bool ZelvaneApp::HandleOpenDoc(const std::string& path, bool asTemplate, bool inNewWindow) {
  return openDoc(path, asTemplate, inNewWindow, nullptr);
}

bool ZelvaneApp::openDoc(const std::string& path, bool asTemplate, bool inNewWindow,
                         SaveableSearchInfo::LoadProblem* problem) {
  auto info = std::make_shared<SaveableSearchInfo>();
  // On failure no window is touched; the reason goes to a caller that asked for it. HandleOpenDoc
  // passes null and just gets false.
  if (!info->LoadDocument(path)) {
    if (problem) *problem = info->LastLoadProblem();
    return false;
  }
  // A template lends its contents only: without its file the new search isn't tied to the document
  // it came from, and it doesn't start by itself. An ordinary document starts when opened, unless
  // Alt is held at that moment.
  if (asTemplate) {
    info->SavedSearchFile.clear();
    info->SavedAutoStart = false;
  } else {
    info->SavedAutoStart = !(modifiersNow() & Qt::AltModifier);
  }
  App::FindWindowRequest req;
  req.search = info;
  req.asTemplate = asTemplate;
  req.inNewWindow = inNewWindow;
  App::OpenFindWindow(req);
  return true;
}

// Ends the first-window decision, because the request brings or finds its own window. The overload
// with arguments calls this first, as SystemServices expects that to be settled.
void ZelvaneApp::HandleServicesRequest() {
  stopNewDocTimer();
  mPendingNewDocEvent = false;
}

void ZelvaneApp::bringToFront() {
  QWidget* front = QApplication::activeWindow();
  // Without an active window, the first visible ordinary window is taken; dialogs and tool windows
  // are passed over. With none, nothing happens.
  if (!front)
    for (QWidget* w : QApplication::topLevelWidgets())
      if (w->isVisible() && w->isWindow() && w->windowType() == Qt::Window) {
        front = w;
        break;
      }
  if (front) {
    front->raise();
    front->activateWindow();
  }
}

// ------------------------------------------------------ D-Bus requests

void ZelvaneApp::ActivateRequest() {
  whenOpened([this] {
    // An activation can arrive before the zero timer fires. It then makes the pending decision
    // itself, and handleNewDoc stops the timer, so the two don't open a window each.
    if (mPendingNewDocEvent) {
      handleNewDoc();
      return;
    }
    if (OpenWindowCount() == 0)
      openNewFindWindow();
    else
      bringToFront();
  });
}

void ZelvaneApp::OpenDocuments(const std::vector<std::string>& paths) {
  whenOpened([this, paths] {
    stopNewDocTimer();
    mPendingNewDocEvent = false;
    // Counted before the alert, which is a window too.
    const bool hadWindows = OpenWindowCount() > 0;
    bool opened = false;
    // One request, one alert: every document it could not open is named
    // there, however many it named.
    std::vector<App::RefusedDocument> refused;
    for (const std::string& p : paths) {
      SaveableSearchInfo::LoadProblem problem = SaveableSearchInfo::LoadProblem::None;
      if (openDoc(p, false, false, &problem))
        opened = true;
      else
        refused.push_back(App::RefusedDocument{problem, p});
    }
    // Documents of which none opens make a start without documents. That
    // window first, the alert after it: a window shown later would come in
    // front of the alert and take the keys meant for it.
    if (!opened && !hadWindows) openNewFindWindow();
    App::ShowDocumentsRefused(refused);
  });
}

void ZelvaneApp::HotKey() {
  whenOpened([this] {
    // Has to come before handleNewDoc, since openNewFindWindow reads it to decide whether Alt at
    // start counts.
    mWasLaunchedByHotkey = true;
    if (mPendingNewDocEvent)
      handleNewDoc();
    else
      bringToFront();
  });
}

void ZelvaneApp::FindByName(const QString& text) {
  whenOpened([this, text] { HandleServicesRequest(QStringLiteral("findByName"), text, {}); });
}

void ZelvaneApp::FindInside(const std::vector<std::string>& folders, const QStringList& refused) {
  whenOpened(
      [this, folders, refused] { HandleServicesRequest(QStringLiteral("findInside"), QString(), folders, refused); });
}

QString ZelvaneApp::HandleServicesRequest(const QString& name, const QString& text,
                                          const std::vector<std::string>& paths, const QStringList& refused) {
  HandleServicesRequest();
  SystemServices::Request request;
  request.name = name;
  request.text = text;
  request.paths = paths;
  request.refused = refused;
  // Read when the request is carried out, not when it came in, so for a request that waited in the
  // queue the keys held at the end of start-up count.
  request.modifiers = modifiersNow();
  return SystemServices::HandleServicesRequest(request);
}

void ZelvaneApp::QuitRequest() { QuitOrderly(false); }

// ------------------------------------------------------------- quitting

int ZelvaneApp::OpenWindowCount() {
  int n = 0;
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (!w->isVisible() || !w->isWindow()) continue;
    const Qt::WindowType t = w->windowType();
    // Dialogs count too, so an open dialog keeps the application running after the last find
    // window closes. Popups, tool windows and hidden windows don't.
    if (t == Qt::Window || t == Qt::Dialog) ++n;
  }
  return n;
}

void ZelvaneApp::CheckToQuit() {
  // Called from a window's close handling, while that window may still be
  // visible: the count is taken on the next turn of the event loop.
  QPointer<ZelvaneApp> self(this);
  QTimer::singleShot(0, this, [self] {
    // A quit may have begun between the close and this turn of the loop; asking again would run
    // QuitOrderly twice.
    if (!self || self->mQuitting) return;
    if (OpenWindowCount() < 1 && App::Prefs().GetBool(PrefKey::QuitWhenNoMoreWindows, true)) self->QuitOrderly(false);
  });
}

void ZelvaneApp::QuitOrderly(bool noQuit) {
  // Both marks are set before anything else, so that a window closing during the quit does not set
  // off a new one and an activation no longer reads settings.
  mQuitting = true;
  App::SetQuitting();
  stopNewDocTimer();
  App::Prefs().SaveSoon();  // finished by the flush after the event loop
  if (mRunsAsRoot && mGotRelaunchedAsRoot) App::KillPrefsDaemon();
  // With noQuit the state is saved and marked as quitting, but the event loop is left to whoever
  // is already ending it, as in Event_Close.
  if (!noQuit) mEnv.quitEventLoop();
}

bool ZelvaneApp::Event_CancelClose() {
  CollectionManager::Quit();
  return false;
}

void ZelvaneApp::Event_Close() {
  // After a quit that came through QuitOrderly everything here has been done; this covers an event
  // loop ended some other way.
  if (!mQuitting) QuitOrderly(true);
}

// ------------------------------------------------------------ activation

qint64 ZelvaneApp::DayNumber(const QDateTime& when) { return ConfigOnlineChecker::DayNumber(when); }

void ZelvaneApp::Event_Activate() {
  if (mQuitting) return;
  ++mActivationCount;
  mIsActive = true;
  // What other processes stored comes in through a forced save, off the event
  // loop: the settings are read now and again once it has merged the file.
  {
    // Released before SaveSoon is called: the callback takes the same lock, and a std::mutex may
    // not be locked twice by one thread.
    std::lock_guard lock(gReloadMutex);
    gReloadShell = this;
  }
  App::Prefs().SaveSoon(true, [](bool saved) {
    std::lock_guard lock(gReloadMutex);
    // A save that failed has merged nothing, so there is nothing new to read. The reading itself
    // is posted to the shell's thread, and quitting is tested again there because it may have
    // begun since.
    if (saved && gReloadShell)
      ThreadHandOff::Post(gReloadShell, [] {
        if (!App::IsQuitting()) readActivationSettings();
      });
  });
  readActivationSettings();
  if (!mRunsAsRoot) ConfigOnlineChecker::CheckIfDue(QDateTime::currentDateTime(), mEnv.newsCheckNow);
}

void ZelvaneApp::Event_Deactivate() {
  mIsActive = false;
  App::Prefs().SaveSoon();
}

// ------------------------------------------- preferences, update checker

void ZelvaneApp::ResetAllPrefs(bool afterCrash) {
  SmartPreferences& prefs = App::Prefs();
  // What has to survive the reset is read before RemoveAll. The "had" flags tell a stored value
  // from a default: if AskToRate was never stored it reads as true here, but is not written back,
  // and so stays unset.
  const int64_t rateReminder = prefs.GetInt(PrefKey::NextRateMeReminder, 0);
  const bool hadAskToRate = prefs.HasKey(PrefKey::AskToRate);
  const bool askToRate = prefs.GetBool(PrefKey::AskToRate, true);
  const bool hadNewsState = prefs.HasKey(PrefKey::NewsCheckState);
  const int64_t newsState = prefs.GetInt(PrefKey::NewsCheckState, 0);

  prefs.RemoveAll();
  if (hadNewsState) prefs.SetValue(PrefKey::NewsCheckState, PlistValue(newsState));
  if (rateReminder > 0) prefs.SetValue(PrefKey::NextRateMeReminder, PlistValue(rateReminder));
  if (hadAskToRate) prefs.SetValue(PrefKey::AskToRate, PlistValue(askToRate));

  // After a crash the updater stays off: the stored switch makes SparkleInit return early at later
  // starts too, except in a beta, which removes it first. In an ordinary reset SparkleInit runs
  // after RemoveAll, to write its keys anew.
  if (afterCrash) {
    mSparkleReady = false;
    prefs.SetValue(PrefKey::DisableSparkle, PlistValue(true));
  } else {
    SparkleInit();
  }
  Config::Reset();
  prefs.Sync(false);
  // The root copy leaves the hot-key helper and its login item alone, as at
  // its start: they are the user's, and its own HOME is root's.
  if (!App::RunsAsRoot()) App::HotkeyPerformStartupCheck();
  SaveableSearchInfo::RemoveDefaultSearch();
}

void ZelvaneApp::SparkleInit() {
  SmartPreferences& prefs = App::Prefs();
  // A beta overrides the user's stored choices: beta updates and automatic checks are switched on,
  // and a disabled updater is enabled again. This must precede the test of DisableSparkle below.
  if (IsBeta()) {
    prefs.SetValue(PrefKey::SUIncludeBetas, PlistValue(true));
    prefs.SetValue(PrefKey::SUEnableAutomaticChecks, PlistValue(true));
    prefs.Remove(PrefKey::DisableSparkle);
  }
  if (prefs.GetBool(PrefKey::DisableSparkle, false)) return;
  if (!prefs.HasKey(PrefKey::SUSendProfileInfo)) prefs.SetValue(PrefKey::SUSendProfileInfo, PlistValue(true));
  // A value of another type under these keys can't serve as a date; it is removed, and an absent
  // or proper one is kept.
  for (const char* key : {PrefKey::SULastCheckTime, PrefKey::SULastProfileSubmissionDate}) {
    const PlistValue v = prefs.Value(key);
    if (!v.IsNull() && v.kind() != PlistValue::Kind::Date) prefs.Remove(key);
  }
  const bool betas = prefs.GetBool(PrefKey::SUIncludeBetas, false);
  // Stored in seconds: 4 hours give 14400 with betas, 48 hours give 172800 without.
  const int hours = betas ? 4 : 48;
  prefs.SetValue(PrefKey::SUScheduledCheckInterval, PlistValue(int64_t(hours) * 3600));
  // A stored override replaces the whole address, so the beta setting then affects the interval
  // and the query but not which feed is read. Without one, betas select appcast-beta.xml instead
  // of appcast.xml.
  QString feed = prefs.GetQString(PrefKey::SUFeedURLOverride, QString());
  if (feed.isEmpty())
    feed = QStringLiteral("https://updates.zelvane.example.org/Zelvane/appcast") +
           (betas ? QStringLiteral("-beta") : QString()) + QStringLiteral(".xml");
  prefs.SetValue(PrefKey::SUFeedURL, PlistValue(feed));
  const QStringList langs = QLocale::system().uiLanguages();
  const QStringList query = {
      QStringLiteral("lang=") + App::LangCode(),
      QStringLiteral("plng=") + (langs.isEmpty() ? QString() : langs.front()),
      QStringLiteral("stag=") + QString::number(buildStage()),
      QStringLiteral("bver=") + App::BundleVersion(),
      QStringLiteral("bilt=") + QString::number(DayNumber(QDateTime(buildDate(), QTime(0, 0)))),
      QStringLiteral("beta=") + (betas ? QStringLiteral("1") : QStringLiteral("0")),
  };
  // The query goes into mFeedURL alone; the preference written above keeps the plain address, so
  // repeated calls don't pile up parameters.
  mFeedURL = feed + QLatin1Char('?') + query.join(QLatin1Char('&'));
  // Called last, when the preferences it may depend on are written. A false result leaves
  // mSparkleReady as it was.
  if (mEnv.sparkleBridgeInit(0)) mSparkleReady = true;
}
