/*
 * Sends user notifications to the desktop's notification service over D-Bus and opens an address
 * when the user activates one. DeliverNotification sends Notify and returns; the id the server
 * assigns arrives later in the reply and becomes the key under which mUrls keeps the address. The
 * ActionInvoked signal looks the address up by that id, and NotificationClosed drops the entry.
 */
#include "app/MyNotificationCenter.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QStringList>

#include "ui/URLOpener.h"
#include "zv/Version.h"

MyNotificationCenter::MyNotificationCenter(const QDBusConnection& bus, QObject* parent)
    : QObject(parent), mBus(bus), mOpen([](const QUrl& u) { UITools::OpenURL(u); }) {
  if (mBus.isConnected()) {
    const QString iface = QString::fromLatin1(kService);
    // The slots are named as strings, so a changed name or parameter list would still compile, but
    // the signal would no longer arrive.
    mBus.connect(iface, QString::fromLatin1(kPath), iface, QStringLiteral("ActionInvoked"), this,
                 SLOT(actionInvoked(uint, QString)));
    mBus.connect(iface, QString::fromLatin1(kPath), iface, QStringLiteral("NotificationClosed"), this,
                 SLOT(notificationClosed(uint, uint)));
  }
}

bool MyNotificationCenter::IsOpenableURL(const QUrl& url) {
  const QString scheme = url.scheme().toLower();
  return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
         !url.host().isEmpty();
}

bool MyNotificationCenter::serviceAvailable() {
  QDBusConnectionInterface* bus = mBus.interface();
  if (!bus) return false;
  const QString name = QString::fromLatin1(kService);
  // A service that is not running but can be activated counts too, since the bus daemon starts it
  // when Notify arrives.
  if (bus->isServiceRegistered(name)) return true;
  const QDBusReply<QStringList> activatable = bus->activatableServiceNames();
  return activatable.isValid() && activatable.value().contains(name);
}

bool MyNotificationCenter::DeliverNotification(const App::UserNotification& note) {
  if (!mBus.isConnected() || !serviceAvailable()) return false;
  QUrl url;
  const auto it = note.userInfo.constFind(QStringLiteral("showURL"));
  if (it != note.userInfo.constEnd()) url = QUrl(it.value().toString());

  QStringList actions;
  if (!url.isEmpty())
    actions << QStringLiteral("default") << (note.actionButtonTitle.isEmpty() ? note.title : note.actionButtonTitle);
  // Subtitle "Done" with text "a<b" becomes "Done", a newline and "a&lt;b"; without a subtitle
  // there is no leading newline.
  QString body = note.subtitle;
  if (!note.informativeText.isEmpty())
    body += (body.isEmpty() ? QString() : QStringLiteral("\n")) + note.informativeText;
  // The body is read as mark-up by the servers that know it (tags, links);
  // its texts come from a server's reply and from names, so they are
  // escaped and show as written. The title is plain by the protocol.
  body = body.toHtmlEscaped();
  QVariantMap hints;
  hints.insert(QStringLiteral("desktop-entry"), QStringLiteral(ZV_BUNDLE_ID));
  if (note.hasSound)
    hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
  else
    hints.insert(QStringLiteral("suppress-sound"), true);

  QDBusMessage msg = QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                                    QString::fromLatin1(kService), QStringLiteral("Notify"));
  // Id 0 asks for a new notification instead of replacing one, and the timeout of -1 leaves the
  // expiry to the server.
  msg << QStringLiteral(ZV_APP_NAME) << uint(0) << QStringLiteral(ZV_BUNDLE_ID) << note.title << body << actions
      << hints << int(-1);
  auto* watcher = new QDBusPendingCallWatcher(mBus.asyncCall(msg), this);
  // Returning true means only that the call was sent. An error reply reaches the caller here,
  // through undelivered, after DeliverNotification has returned.
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, url, undelivered = note.undelivered](QDBusPendingCallWatcher* w) {
            w->deleteLater();
            const QDBusPendingReply<uint> reply = *w;
            if (!reply.isValid()) {
              if (undelivered) undelivered();
              return;
            }
            if (!url.isEmpty()) mUrls[reply.value()] = url;
          });
  return true;
}

void MyNotificationCenter::actionInvoked(uint id, const QString&) {
  // The service's signals may concern other programs' notifications, so an id without an entry is
  // ignored.
  const auto it = mUrls.find(id);
  if (it == mUrls.end()) return;
  const QUrl url = it->second;
  if (IsOpenableURL(url) && mOpen) mOpen(url);
}

void MyNotificationCenter::notificationClosed(uint id, uint) { mUrls.erase(id); }
