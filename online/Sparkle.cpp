/*
 * Holds the process's single bridge object and the feed-address callback that the bridge reads
 * whenever the checker asks where to look.
 */
#include "online/Sparkle.h"

#include <memory>

#include "core/AppServices.h"
#include "core/PrefKeys.h"
#include "core/SmartPreferences.h"

namespace Sparkle {
namespace {
std::unique_ptr<SparkleDelegate> gSparkle;
FeedURLProc gFeedURL;
}  // namespace

bool Init(int interval) {
  // Written before the bridge is made: making it can create the checker, which reads this
  // preference to arm its first schedule.
  if (interval > 0) App::Prefs().SetValue(PrefKey::SUScheduledCheckInterval, int64_t(interval));
  if (!gSparkle || !gSparkle->IsInstalled()) {
    auto made = std::make_unique<SparkleDelegate>();  // may throw: gSparkle stays
    gSparkle = std::move(made);
  }
  return SparkleUpdater::IsAvailable();
}

void SetFeedURLCallback(FeedURLProc proc) { gFeedURL = std::move(proc); }

QString FeedURL() { return gFeedURL ? gFeedURL() : QString(); }

SparkleDelegate* Current() { return gSparkle.get(); }

void Shutdown() {
  gSparkle.reset();
  gFeedURL = nullptr;
}

}  // namespace Sparkle
