#pragma once
// App::NotificationCenter: what the notification centre does for the
// windows, and the notification they hand it. The windows reach the one
// centre through App::UserNotificationCenter (ui/AppShell.h), which the
// application fills in at start.
//
// GUI thread only.
#include <QString>
#include <QVariantMap>
#include <functional>

namespace App {

/// One user notification. `userInfo` may carry "showURL" (a web address
/// opened when the user clicks the notification; http and https only).
struct UserNotification {
  QString title;
  QString subtitle;
  QString informativeText;
  QString actionButtonTitle;  ///< empty: no action button
  bool hasSound = false;
  QVariantMap userInfo;
  /// Called on the event loop when the service refuses the notification
  /// after DeliverNotification answered true (a service that could be
  /// started but fails): the caller's fallback then applies after all.
  std::function<void()> undelivered;
};

/// The one notification centre of the process (org.freedesktop.Notifications).
class NotificationCenter {
 public:
  virtual ~NotificationCenter() = default;
  /// Shows the notification now. False when no notification service answers:
  /// the caller's fallback (a beep, a message in the window) applies.
  virtual bool DeliverNotification(const UserNotification& note) = 0;
};

}  // namespace App
