#pragma once
// SparkleUpdater: the bridge between the application and the shared update
// checker (online/UpdateChecker.h), whose delegate it is; how the
// application uses it is told in online/Sparkle.h.
//
// GUI thread only.
#include <QString>
#include <memory>

namespace Sparkle {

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

}  // namespace Sparkle
