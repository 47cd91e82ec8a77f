#pragma once
// SparkleDelegate: the bridge object the application makes (Sparkle::Init,
// online/Sparkle.h); it answers the feed address from the callback set by
// Sparkle::SetFeedURLCallback.
//
// GUI thread only.
#include <QString>

#include "online/SparkleUpdater.h"

namespace Sparkle {

/// The one bridge object the application uses.
class SparkleDelegate : public SparkleUpdater {
 protected:
  QString FeedURLString() override;
  // DownloadPath: empty (nothing is downloaded); notices: no effect;
  // PostponeCheckForUpdates: not handled.
};

}  // namespace Sparkle
