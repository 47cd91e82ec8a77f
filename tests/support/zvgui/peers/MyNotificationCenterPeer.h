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
  /// How an address is opened (default UITools::OpenURL).
  static void SetUrlOpener(MyNotificationCenter& c, std::function<void(const QUrl&)> opener) {
    c.mOpen = std::move(opener);
  }
  /// As if notification `id` with address `url` were up.
  static void Remember(MyNotificationCenter& c, uint id, const QUrl& url) { c.mUrls[id] = url; }
  /// Whether notification `id` (of this centre, with an address) is still up.
  static bool KnowsNotification(const MyNotificationCenter& c, uint id) { return c.mUrls.count(id) > 0; }
};
