/*
 * Ties a bridge object to the shared update checker through a Counterpart, which forwards the
 * checker's questions and notices to the bridge's virtual events. The constructor runs Initialize,
 * then Start, then registers the Counterpart; the destructor withdraws it. The lookup result and
 * the checker pointer belong to the process, so they outlive any one bridge.
 */
#include "online/SparkleUpdater.h"

#include "core/Exceptions.h"
#include "online/Sparkle.h"
#include "online/UpdateChecker.h"

namespace Sparkle {
namespace {
bool gTriedInit = false;
bool gFrameworkPresent = true;
bool gAvailable = false;
Online::UpdateChecker* gUpdaterInstance = nullptr;
}  // namespace

// The delegate object the checker talks to. It holds its bridge weakly: once
// the bridge is gone, every question gets the default answer.
class SparkleUpdater::Counterpart : public Online::UpdateChecker::Delegate {
 public:
  explicit Counterpart(SparkleUpdater* owner) : mOwner(owner) {}
  void Detach() { mOwner = nullptr; }

  QString feedURLString() override { return mOwner ? mOwner->FeedURLString() : QString(); }
  QString downloadPath() override { return mOwner ? mOwner->DownloadPath() : QString(); }
  // Turns "postpone" into its opposite; with the bridge gone the answer is false, which holds
  // background checks back.
  bool mayCheckForUpdates() override { return mOwner && !mOwner->PostponeCheckForUpdates(); }
  void didFindValidUpdate(const Online::AppcastItem&) override {
    if (mOwner) mOwner->DidFindValidUpdate();
  }
  void didNotFindUpdate() override {
    if (mOwner) mOwner->DidNotFindUpdate();
  }
  void willShowModalAlert() override {
    if (mOwner) mOwner->WillShowModalAlert();
  }
  void didShowModalAlert() override {
    if (mOwner) mOwner->DidShowModalAlert();
  }

 private:
  SparkleUpdater* mOwner;
};

bool SparkleUpdater::Initialize() {
  if (!gTriedInit) {
    gTriedInit = true;
    // Taken once: a later change of gFrameworkPresent has no effect until ResetForTesting clears
    // gTriedInit.
    gAvailable = gFrameworkPresent;
  }
  return IsAvailable();
}

bool SparkleUpdater::IsAvailable() { return gAvailable; }

void SparkleUpdater::Start() {
  if (gUpdaterInstance) return;
  if (!Initialize()) return;
  gUpdaterInstance = Online::UpdateChecker::SharedUpdater();
}

void SparkleUpdater::CheckForUpdates(bool interactive) {
  if (!gUpdaterInstance) return;
  if (interactive)
    gUpdaterInstance->checkForUpdates();
  else
    gUpdaterInstance->checkForUpdatesInBackground();
}

SparkleUpdater::SparkleUpdater() {
  if (!Initialize()) return;
  Start();
  if (!gUpdaterInstance) return;
  // Thrown before the Counterpart exists, so the delegate already registered is left untouched.
  if (gUpdaterInstance->delegate()) throw Exceptions::UnsupportedOperationException();
  mCounterpart = std::make_unique<Counterpart>(this);
  gUpdaterInstance->setDelegate(mCounterpart.get());
}

SparkleUpdater::~SparkleUpdater() {
  if (!mCounterpart) return;
  mCounterpart->Detach();
  // The Counterpart is destroyed right after this body, so the checker must let go of it here, but
  // only if it still points to this one.
  if (gUpdaterInstance && gUpdaterInstance->delegate() == mCounterpart.get()) gUpdaterInstance->setDelegate(nullptr);
}

void SparkleUpdater::SetFrameworkPresentForTesting(bool present) { gFrameworkPresent = present; }

void SparkleUpdater::ResetForTesting() {
  // Comes first because the bridge's destructor needs gUpdaterInstance to withdraw its delegate
  // from the checker.
  Shutdown();
  gTriedInit = false;
  gAvailable = false;
  gUpdaterInstance = nullptr;
}

}  // namespace Sparkle
