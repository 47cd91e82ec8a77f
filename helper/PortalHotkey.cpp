/*
 * Binds one global key through the desktop portal in two asynchronous D-Bus steps, then emits
 * pressed for each activation of it. Bind sends CreateSession; its Response brings the session
 * handle, and onResponse then sends BindShortcuts, whose Response completes the binding. mStep and
 * mPending tie incoming answers to the one request in flight. Every failure ends in fail(), after
 * which late answers are ignored and the object does not recover.
 */
#include "helper/PortalHotkey.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <unistd.h>
#include <xkbcommon/xkbcommon.h>

#include "core/KeyCodes.h"

namespace {

constexpr const char* kRequestInterface = "org.freedesktop.portal.Request";
constexpr const char* kSessionInterface = "org.freedesktop.portal.Session";

// The process ID separates processes and the counter separates calls: process 4242 gets
// zelvane_hotkey_4242_1, then zelvane_hotkey_4242_2. The token becomes part of an object path, so
// it must keep to letters, digits and underscores.
QString newToken() {
  static int counter = 0;
  return QStringLiteral("zelvane_hotkey_%1_%2").arg(::getpid()).arg(++counter);
}

// A session handle may come as an object path or as a string; reducing both to a string lets
// onActivated compare them.
QString pathOf(const QVariant& v) {
  if (v.userType() == qMetaTypeId<QDBusObjectPath>()) return v.value<QDBusObjectPath>().path();
  return v.toString();
}

}  // namespace

// Writes the structure as id, then properties; the reading operator below must keep the same
// order.
QDBusArgument& operator<<(QDBusArgument& arg, const PortalShortcut& s) {
  arg.beginStructure();
  arg << s.id << s.properties;
  arg.endStructure();
  return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, PortalShortcut& s) {
  arg.beginStructure();
  arg >> s.id >> s.properties;
  arg.endStructure();
  return arg;
}

// Both types need registering before Bind, because the shortcuts travel as a list inside a
// QVariant.
void PortalHotkey::RegisterTypes() {
  qDBusRegisterMetaType<PortalShortcut>();
  qDBusRegisterMetaType<QList<PortalShortcut>>();
}

PortalHotkey::PortalHotkey(const QDBusConnection& bus, QObject* parent) : QObject(parent), mBus(bus) {
  setObjectName("PortalHotkey");
  RegisterTypes();
}

// Closing the session gives the key back. The message is sent without waiting for an answer.
PortalHotkey::~PortalHotkey() {
  if (!mSession.isEmpty() && mBus.isConnected())
    mBus.send(QDBusMessage::createMethodCall(kService, mSession, kSessionInterface, "Close"));
}

// Control and shift with the space key give "CTRL+SHIFT+space". A code without a keysym or a name
// gives an empty string, which Bind treats as failure.
QString PortalHotkey::TriggerFor(int32_t code, int32_t mask) {
  const auto keysym = KeyNameManager::KeysymForKeyCode(code);
  if (!keysym) return QString();
  char name[64];
  if (xkb_keysym_get_name(*keysym, name, sizeof name) <= 0) return QString();
  QString s;
  if (mask & KeyModifiers::controlKey) s += "CTRL+";
  if (mask & KeyModifiers::optionKey) s += "ALT+";
  if (mask & KeyModifiers::shiftKey) s += "SHIFT+";
  if (mask & KeyModifiers::cmdKey) s += "LOGO+";
  return s + QString::fromLatin1(name);
}

QString PortalHotkey::requestPath(const QString& token) const {
  // The portal names a request after the caller's unique bus name, without
  // its ':' and with '_' for every '.'.
  QString sender = mBus.baseService();
  if (sender.startsWith(':')) sender.remove(0, 1);
  sender.replace('.', '_');
  // A caller named ":1.42" with token T gets a path ending in request/1_42/T.
  return QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
}

// Connect to failed() before calling this: without a bus or a trigger it is emitted before Bind
// returns.
void PortalHotkey::Bind(const QString& trigger, const QString& description) {
  mTrigger = trigger;
  mDescription = description;
  if (!mBus.isConnected() || trigger.isEmpty()) {
    fail();
    return;
  }
  const QString token = newToken();
  QVariantMap options{{"handle_token", token}, {"session_handle_token", newToken()}};
  request("CreateSession", {options}, token, 1);
}

void PortalHotkey::listenOn(const QString& path) {
  mBus.connect(kService, path, kRequestInterface, "Response", this, SLOT(onResponse(QDBusMessage)));
}

void PortalHotkey::request(const QString& method, const QVariantList& args, const QString& token, int step) {
  mStep = step;
  mPending = requestPath(token);
  // Listening starts before the call is sent, or a quick Response could be missed.
  listenOn(mPending);
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
  call.setArguments(args);
  auto* watcher = new QDBusPendingCallWatcher(mBus.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, step](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    const QDBusPendingReply<QDBusObjectPath> reply = *w;
    // The Response can be handled before this reply. By then mStep has moved on, and continuing
    // would point mPending back at a finished request.
    if (mStep != step || mFailed) return;  // answered already, or given up
    if (reply.isError()) {
      fail();
      return;
    }
    // An older portal may answer on a path of its own choosing.
    const QString path = reply.value().path();
    if (path != mPending) {
      mBus.disconnect(kService, mPending, kRequestInterface, "Response", this, SLOT(onResponse(QDBusMessage)));
      mPending = path;
      listenOn(mPending);
    }
  });
}

void PortalHotkey::onResponse(const QDBusMessage& message) {
  // Only the request in flight counts; a signal from a path already replaced is dropped.
  if (message.path() != mPending || mFailed) return;
  mBus.disconnect(kService, mPending, kRequestInterface, "Response", this, SLOT(onResponse(QDBusMessage)));
  mPending.clear();
  const QVariantList args = message.arguments();
  if (args.size() < 2 || args[0].toUInt() != 0) {
    fail();  // 1: the user cancelled; 2: refused or ended otherwise
    return;
  }
  const QVariantMap results = qdbus_cast<QVariantMap>(args[1]);
  if (mStep == 1) {
    mSession = pathOf(results.value("session_handle"));
    if (mSession.isEmpty()) {
      fail();
      return;
    }
    // Subscribed before the key is bound, so no early press is lost; onActivated ignores signals
    // until mBound is set.
    mBus.connect(kService, kPath, kInterface, "Activated", this, SLOT(onActivated(QDBusMessage)));
    const QString token = newToken();
    const QList<PortalShortcut> shortcuts = {
        {kShortcutID, {{"description", mDescription}, {"preferred_trigger", mTrigger}}}};
    request("BindShortcuts",
            {QVariant::fromValue(QDBusObjectPath(mSession)), QVariant::fromValue(shortcuts), QString(),
             QVariantMap{{"handle_token", token}}},
            token, 2);
  } else if (mStep == 2) {
    mStep = 0;
    // The list sits inside a variant, so qdbus_cast must decode it with the operator above.
    const QList<PortalShortcut> got = qdbus_cast<QList<PortalShortcut>>(results.value("shortcuts"));
    bool ours = false;
    for (const PortalShortcut& s : got) {
      if (s.id != QLatin1String(kShortcutID)) continue;
      ours = true;
      mTriggerDescription = s.properties.value("trigger_description").toString();
    }
    // An answer without a shortcuts entry still counts as bound, with no trigger description; a
    // list that lacks our ID does not.
    if (results.contains("shortcuts") && !ours) {
      fail();  // the portal did not keep it
      return;
    }
    mBound = true;
    emit bound();
  }
}

void PortalHotkey::onActivated(const QDBusMessage& message) {
  const QVariantList args = message.arguments();
  if (!mBound || args.size() < 2) return;
  // The signal comes from the portal's shared object, not from the session's own path, so both
  // session and ID must match.
  if (pathOf(args[0]) != mSession || args[1].toString() != QLatin1String(kShortcutID)) return;
  emit pressed();
}

// Emits failed() at most once. mSession is kept, so the destructor still closes a session that was
// opened before the failure.
void PortalHotkey::fail() {
  if (mFailed) return;
  mFailed = true;
  mStep = 0;
  mBound = false;
  emit failed();
}
