#pragma once
// The notification centre's test knobs: what opens an address, and whether a
// notification is still up.
#include <QUrl>
#include <functional>
#include <utility>

#include "app/MyNotificationCenter.h"
#include "core/TestPeer.h"

template <>
struct TestPeer<MyNotificationCenter> {
  /// How an address is opened (default QDesktopServices::openUrl).
  static void SetUrlOpener(MyNotificationCenter& c, std::function<void(const QUrl&)> opener) {
    c.mOpen = std::move(opener);
  }
  /// Whether notification `id` (of this centre, with an address) is still up.
  static bool KnowsNotification(const MyNotificationCenter& c, uint id) { return c.mUrls.count(id) > 0; }
};
