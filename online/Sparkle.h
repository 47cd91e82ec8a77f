#pragma once
// Sparkle: the application's entry to update checking, and the bridge object
// that connects it to the update checker (online/UpdateChecker.h).
//
// The bridge (`Sparkle::SparkleUpdater`) is the delegate of the one shared
// update checker. The checker asks it for the feed address and whether a
// background check may run, and tells it what a check found; the bridge turns
// each question or notice into a virtual "event" that a subclass answers. The
// application never makes a bridge itself: `Sparkle::Init` makes the one
// `Sparkle::SparkleDelegate`, whose events answer with the feed address from
// the callback set by `Sparkle::SetFeedURLCallback`, no download location, and
// no reaction to notices.
//
// "The framework" is built in here: it is looked for once per process
// (`Initialize`) and is available unless a test says otherwise.
//
// GUI thread only.
#include <QAction>
#include <QString>
#include <functional>
#include <memory>

#include "online/UpdateChecker.h"

namespace Sparkle {

/// Answers the complete feed address with its query.
using FeedURLProc = std::function<QString()>;

class SparkleUpdater {
 public:
  /// Installs the object as the shared checker's delegate (Initialize, Start,
  /// then the delegate). When the framework is unavailable the object stays
  /// empty (IsInstalled false). Throws Exceptions::UnsupportedOperationException
  /// (no message) when the checker already has a delegate; the checker keeps it.
  SparkleUpdater();
  virtual ~SparkleUpdater();
  SparkleUpdater(const SparkleUpdater&) = delete;
  SparkleUpdater& operator=(const SparkleUpdater&) = delete;

  /// Looks for the framework once per process; answers IsAvailable.
  static bool Initialize();
  /// Whether the framework was found; looks for nothing.
  static bool IsAvailable();
  /// Makes the shared checker when it does not exist yet (after Initialize).
  static void Start();
  /// Starts a check through the shared checker (interactive: every outcome is
  /// shown); nothing without a shared checker.
  static void CheckForUpdates(bool interactive);

  /// Whether this object is the checker's delegate.
  bool IsInstalled() const { return mCounterpart != nullptr; }

  /// Test seams: whether the framework is found by the next first Initialize,
  /// and forgetting everything Initialize and Start did.
  static void SetFrameworkPresentForTesting(bool present);
  static void ResetForTesting();

 protected:
  // The events, answered by subclasses. Without a handler the texts answer
  // empty and PostponeCheckForUpdates answers false.
  virtual QString FeedURLString() { return QString(); }
  virtual bool PostponeCheckForUpdates() { return false; }
  virtual void DidFindValidUpdate() {}
  virtual void DidNotFindUpdate() {}
  virtual void DidShowModalAlert() {}
  virtual void WillShowModalAlert() {}
  virtual QString DownloadPath() { return QString(); }

 private:
  class Counterpart;
  friend class Counterpart;
  std::unique_ptr<Counterpart> mCounterpart;
};

/// The one bridge object the application uses.
class SparkleDelegate : public SparkleUpdater {
 protected:
  QString FeedURLString() override;
  // DownloadPath: empty (nothing is downloaded); notices: no effect;
  // PostponeCheckForUpdates: not handled.
};

/// Writes "SUScheduledCheckInterval" when `interval` > 0, makes the bridge
/// object when there is none or it is empty, and answers IsAvailable. An
/// error of the bridge's constructor passes to the caller.
bool Init(int interval);

/// Replaces the feed-address callback (an empty one is allowed).
void SetFeedURLCallback(FeedURLProc proc);

/// The one bridge object (nullptr before Init); for tests.
SparkleDelegate* Current();

/// Releases the bridge and the callback (at quit, and in tests).
void Shutdown();

/// The Help menu's "Check for Updates…" item (named "HelpCheckforupdates").
/// Choosing it starts an interactive check through the bridge and answers
/// false, so the application's own handler of the same name runs as well
/// (it opens the web page when the checker is not ready).
class SparkleCheckForUpdatesMenuItem : public QAction {
  Q_OBJECT
 public:
  explicit SparkleCheckForUpdatesMenuItem(QObject* parent = nullptr);
  /// The item's Action handler: starts the check; answers false.
  bool Action();
};

}  // namespace Sparkle
