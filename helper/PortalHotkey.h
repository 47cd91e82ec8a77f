#pragma once
// PortalHotkey: the global hot key through the desktop portal's
// GlobalShortcuts interface (org.freedesktop.portal.GlobalShortcuts on the
// session bus), for Wayland sessions, where no client may grab a key.
//
// The road: CreateSession, then BindShortcuts with one shortcut, "hotkey",
// whose preferred trigger is the stored key in the shortcuts format
// ("CTRL+ALT+space": the modifiers CTRL, ALT, SHIFT, LOGO, then the key's
// keysym name, joined by "+"). Both answers come as the Response signal of a
// request object whose path the helper works out before it calls, so an
// answer that comes quickly is not missed. The portal's Activated signal for
// our session and shortcut is a press of the key. The portal decides the
// trigger in the end (it may ask the user); `TriggerDescription` is what it
// says it bound.
//
// `failed` comes once when the portal is not there, refuses a step or the
// user cancels; `bound` once the shortcut is in place.
//
// The thread that made it only (QtDBus delivers on its event loop).
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QVariantMap>
#include <cstdint>

class QDBusMessage;

/// One entry of BindShortcuts' a(sa{sv}) and of its answer.
struct PortalShortcut {
  QString id;
  QVariantMap properties;
};
Q_DECLARE_METATYPE(PortalShortcut)
QDBusArgument& operator<<(QDBusArgument& arg, const PortalShortcut& s);
const QDBusArgument& operator>>(const QDBusArgument& arg, PortalShortcut& s);

class PortalHotkey : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kService = "org.freedesktop.portal.Desktop";
  static constexpr const char* kPath = "/org/freedesktop/portal/desktop";
  static constexpr const char* kInterface = "org.freedesktop.portal.GlobalShortcuts";
  static constexpr const char* kShortcutID = "hotkey";

  explicit PortalHotkey(const QDBusConnection& bus, QObject* parent = nullptr);
  ~PortalHotkey() override;

  /// The trigger text of a virtual key code and modifier mask in the
  /// shortcuts format ("CTRL+SHIFT+F5"); empty when the key has no name.
  static QString TriggerFor(int32_t code, int32_t mask);

  /// Starts the session and binds `trigger` under `description`. Answers
  /// come later, as bound() or failed().
  void Bind(const QString& trigger, const QString& description);
  bool Bound() const { return mBound; }
  QString TriggerDescription() const { return mTriggerDescription; }

  /// Registers the D-Bus types this class sends and receives (done by the
  /// constructor; callers that marshal PortalShortcut themselves call it too).
  static void RegisterTypes();

 signals:
  void bound();
  void failed();
  void pressed();

 private:
  Q_SLOT void onResponse(const QDBusMessage& message);
  Q_SLOT void onActivated(const QDBusMessage& message);

  /// Calls `method` with `args`, after listening on the request path its
  /// answer comes on (options carry "handle_token").
  void request(const QString& method, const QVariantList& args, const QString& token, int step);
  void listenOn(const QString& requestPath);
  void fail();
  QString requestPath(const QString& token) const;

  QDBusConnection mBus;
  QString mTrigger;
  QString mDescription;
  QString mSession;  // session object path, once created
  QString mPending;  // request path of the step under way
  int mStep = 0;     // 1 CreateSession, 2 BindShortcuts
  bool mBound = false;
  bool mFailed = false;
  QString mTriggerDescription;
};
