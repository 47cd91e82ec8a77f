#pragma once
// ZelvaneApp: the application object. Not the QApplication itself (main.cpp
// makes that, ZvApplication), so tests can build it inside their own
// QApplication: it is a QObject living for the whole run, reached through
// ZelvaneApp::Instance(), and every other layer reaches it through the
// functions of core/AppServices.h and ui/AppShell.h that RegisterHooks fills.
//
// Start-up (main.cpp): RegisterHooks, then Event_Open, which runs the checks
// in their fixed order — the crash or reset dialog among them, answered
// asynchronously — and calls `opened` at its end; only then do documents,
// D-Bus requests and the new-document event reach the object (requests that
// arrive earlier wait in a queue).
//
// The first window: Event_NewDocument arms a zero-delay one-shot timer; when
// it fires, handleNewDoc opens the first find window once per process,
// unless a document or a Services request came first (they stop the timer);
// a hot-key request or an Activate while the decision is pending decides it
// at once.
//
// Quitting: QuitOrderly marks the quit (App::IsQuitting), stops the timer,
// synchronises the preferences and asks the event loop to quit; the
// QApplication's aboutToQuit runs Event_CancelClose (the collectors stop)
// and Event_Close (the same housekeeping when the quit did not come through
// QuitOrderly). CheckToQuit quits when no window is left open and
// "QuitWhenNoMoreWindows" (default true) says so.
//
// GUI thread only.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/DBusService.h"
#include "core/TestPeer.h"
#include "search/SaveableSearchInfo.h"

class QWidget;
class SaveableSearchInfo;

class ZelvaneApp final : public QObject, public DBusService::Handler {
  Q_OBJECT
 public:
  /// What the object asks of its surroundings; tests replace these.
  struct Environment {
    /// The modifier keys held now (QGuiApplication::queryKeyboardModifiers).
    std::function<Qt::KeyboardModifiers()> modifiers;
    /// Whether another process of this program runs (/proc scan).
    std::function<bool()> anotherInstanceRunning;
    /// Ends the event loop (QCoreApplication::quit, queued).
    std::function<void()> quitEventLoop;
    /// The update bridge's Init (interval): false when no update framework.
    std::function<bool(int interval)> sparkleBridgeInit;
    /// The online news check (ConfigOnlineChecker.CheckNow).
    std::function<void()> newsCheckNow;
    /// The build's stage: 0 development, 1 alpha, 2 beta, 3 final.
    int buildStage = -1;
  };

  explicit ZelvaneApp(QObject* parent = nullptr);
  explicit ZelvaneApp(Environment env, QObject* parent = nullptr);
  ~ZelvaneApp() override;

  /// The one object of the process (null before it is made and after).
  static ZelvaneApp* Instance();

  /// Registers every hook the lower layers declare: the asynchronous crash
  /// dialog, the orderly quit, the theme colour, the small font size, the
  /// stop of the new-document timer, the shell services of ui/AppShell.h and
  /// — unless the find window's side registered one — the stand-in find
  /// window. Must run before Config::Init (Event_Open).
  void RegisterHooks();

  /// The start-up checks, in their order; `opened` runs once they are done
  /// (after the crash or reset dialog was answered, when one was shown).
  void Event_Open(std::function<void()> opened = nullptr);
  bool Opened() const { return mOpened; }

  // ---- documents and the first window
  void Event_NewDocument();
  void Event_OpenDocument(const std::string& path);
  void handleNewDoc();
  void openNewFindWindow();
  bool HandleOpenDoc(const std::string& path, bool asTemplate, bool inNewWindow);
  /// Before a Services request: the first-window decision is over.
  void HandleServicesRequest();
  /// A Services request ("findByName" with `text`, "findInside" with
  /// `paths` and the places it `refused`), carried out at once with the
  /// modifier keys held now; the answer is "" or the error text for the
  /// requester.
  QString HandleServicesRequest(const QString& name, const QString& text, const std::vector<std::string>& paths,
                                const QStringList& refused = {});
  void stopNewDocTimer();

  // ---- DBusService::Handler (queued until Event_Open has finished)
  void ActivateRequest() override;
  void OpenDocuments(const std::vector<std::string>& paths) override;
  void HotKey() override;
  void FindByName(const QString& text) override;
  void FindInside(const std::vector<std::string>& folders, const QStringList& refused) override;
  void QuitRequest() override;

  // ---- quitting
  void CheckToQuit();
  void QuitOrderly(bool noQuit);
  bool Event_CancelClose();
  void Event_Close();

  // ---- activation
  void Event_Activate();
  void Event_Deactivate();

  // ---- preferences and the update checker
  void ResetAllPrefs(bool afterCrash);
  void SparkleInit();
  QString SparkleFeedURL() const { return mFeedURL; }
  bool IsBeta() const { return buildStage() < 3; }

  // ---- state
  int ActivationCount() const { return mActivationCount; }
  bool IsActive() const { return mIsActive; }
  bool RunsAsRoot() const { return mRunsAsRoot; }
  bool GotRelaunchedAsRoot() const { return mGotRelaunchedAsRoot; }
  bool SparkleReady() const { return mSparkleReady; }

  /// Top-level windows that count as open for CheckToQuit.
  static int OpenWindowCount();

  /// The day number of a local time: seconds since 1904-01-01 00:00 local
  /// time, divided by 86400.
  static qint64 DayNumber(const QDateTime& when);

 private:
  friend struct TestPeer<ZelvaneApp>;
  /// Opens the saved search `path`, or says why it cannot.
  bool openDocumentSayingWhy(const std::string& path);
  /// HandleOpenDoc, telling why a file was refused through `problem`.
  bool openDoc(const std::string& path, bool asTemplate, bool inNewWindow, SaveableSearchInfo::LoadProblem* problem);
  int buildStage() const;
  Qt::KeyboardModifiers modifiersNow() const;
  void openRest(bool resetRequested);
  void crashAndResetCheck(bool resetRequested, std::function<void()> next);
  void showStartDialog(bool crash, std::function<void(bool reset)> done);
  void finishOpen();
  void whenOpened(std::function<void()> request);
  void bringToFront();

  Environment mEnv;
  std::function<void()> mOpenedCallback;
  std::vector<std::function<void()>> mQueued;

  bool mRunsAsRoot = false;
  bool mDoNotOpenNewWindow = false;
  int mActivationCount = 0;
  bool mSparkleReady = false;
  bool mQuitting = false;
  bool mPendingNewDocEvent = false;
  bool mDoNotLoadDefaults = false;
  bool mIsActive = false;
  bool mWasLaunchedByHotkey = false;
  bool mHadOptionKeyAtStart = false;
  bool mGotRelaunchedAsRoot = false;
  bool mOpened = false;
  bool mOpenRan = false;
  bool mHadNewDocEvent = false;
  QPointer<QTimer> mNewDocDeferTimer;
  QString mFeedURL;
};
