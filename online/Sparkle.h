#pragma once
// Sparkle: the application's entry to update checking, and the bridge object
// that connects it to the update checker (online/UpdateChecker.h).
//
// The bridge (`Sparkle::SparkleUpdater`, SparkleUpdater.h) is the delegate of
// the one shared update checker. The checker asks it for the feed address and
// whether a background check may run, and tells it what a check found; the
// bridge turns each question or notice into a virtual "event" that a subclass
// answers. The application never makes a bridge itself: `Sparkle::Init` makes
// the one `Sparkle::SparkleDelegate` (SparkleDelegate.h), whose events answer
// with the feed address from the callback set by `Sparkle::SetFeedURLCallback`,
// no download location, and no reaction to notices.
//
// "The framework" is built in here: it is looked for once per process
// (`Initialize`) and is available unless a test says otherwise.
//
// GUI thread only.
#include <QString>
#include <functional>

#include "online/SparkleDelegate.h"

namespace Sparkle {

/// Answers the complete feed address with its query.
using FeedURLProc = std::function<QString()>;

/// Writes "SUScheduledCheckInterval" when `interval` > 0, makes the bridge
/// object when there is none or it is empty, and answers IsAvailable. An
/// error of the bridge's constructor passes to the caller.
bool Init(int interval);

/// Replaces the feed-address callback (an empty one is allowed).
void SetFeedURLCallback(FeedURLProc proc);
/// What the feed-address callback answers; empty without a callback.
QString FeedURL();

/// The one bridge object (nullptr before Init); for tests.
SparkleDelegate* Current();

/// Releases the bridge and the callback (at quit, and in tests).
void Shutdown();

}  // namespace Sparkle
