#pragma once
// MyNotificationCenter: user notifications over the desktop's notification
// service (org.freedesktop.Notifications on the session bus). Every
// notification is shown, also while the application is in front (the
// service decides nothing else). A notification whose userInfo carries
// "showURL" (exactly that key) gets a default action; when the user clicks
// it the address is opened, but only when it is an http or https URL: any
// other scheme (file:, a program's handler ...) is ignored.
//
// Without a session bus or a notification service DeliverNotification
// answers false at once and the caller's fallback applies. Notify is sent
// without waiting for its reply; only the service's presence is asked of the
// bus daemon.
//
// GUI thread only.
#include <QDBusConnection>
#include <QObject>
#include <QUrl>
#include <functional>
#include <map>

#include "core/TestPeer.h"
#include "ui/AppShell.h"

class MyNotificationCenter final : public QObject, public App::NotificationCenter {
  Q_OBJECT
 public:
  static constexpr const char* kService = "org.freedesktop.Notifications";
  static constexpr const char* kPath = "/org/freedesktop/Notifications";

  explicit MyNotificationCenter(const QDBusConnection& bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

  bool DeliverNotification(const App::UserNotification& note) override;

  /// The user activated notification `id` (action `key`): opens its
  /// "showURL" when that is http or https. Public for the bus's signal.
  Q_SLOT void actionInvoked(uint id, const QString& key);
  Q_SLOT void notificationClosed(uint id, uint reason);

  /// Whether `url` may be opened from a notification: http or https with a host.
  static bool IsOpenableURL(const QUrl& url);

 private:
  friend struct TestPeer<MyNotificationCenter>;
  bool serviceAvailable();

  QDBusConnection mBus;
  std::map<uint, QUrl> mUrls;  // notification id -> address to open
  std::function<void(const QUrl&)> mOpen;
};
