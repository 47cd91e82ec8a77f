/*
 * Answers the feed question by running the application's callback anew each time.
 */
#include "online/SparkleDelegate.h"

#include "online/Sparkle.h"

namespace Sparkle {

QString SparkleDelegate::FeedURLString() { return FeedURL(); }

}  // namespace Sparkle
