// The hot-key helper on a Wayland session: the real ZelvaneHotkey, started
// without an X display (or with its X grab taken), holds its key through a
// stand-in desktop portal (org.freedesktop.portal.GlobalShortcuts) that this
// test serves on the private session bus, next to the application's HotKey.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QProcess>
#include <QTimer>
#include <QtTest/QTest>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include "core/AppServices.h"
#include "core/KeyCodes.h"
#include "core/SmartPreferences.h"
#include "helper/PortalHotkey.h"
#include "zv/Version.h"
#include "zvgui/Wait.h"
#include "zvtest/Try.h"

namespace {

constexpr int32_t kF5 = 96;  // virtual key code of F5
// The key the helper holds here: a combination no other test of the
// helper grabs, should two tests ever share an X server.
constexpr int32_t kF7 = 98;
constexpr uint32_t kF7Keysym = 0xffc4;
constexpr int32_t kMods = KeyModifiers::controlKey | KeyModifiers::optionKey | KeyModifiers::shiftKey;
constexpr const char* kDesktopPath = "/org/freedesktop/portal/desktop";
constexpr const char* kHelperPath = "/org/zelvane/Zelvane/hotkey";

// The application's D-Bus object as the helper calls it.
class FakeApp : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.zelvane.Zelvane")
 public:
  int hotKeys = 0;
 public slots:
  void HotKey() { ++hotKeys; }
};

// The desktop portal's global shortcuts: answers each request with its
// Response signal on the request path the caller's token names.
class FakePortal : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
 public:
  int sessions = 0;
  QString session;  // the one session's path
  QList<PortalShortcut> bound;
  uint bindAnswer = 0;  // 0 success, 1 the user cancelled

  void Activate(const QString& id, const QString& inSession) {
    QDBusMessage m =
        QDBusMessage::createSignal(kDesktopPath, "org.freedesktop.portal.GlobalShortcuts", QStringLiteral("Activated"));
    m << QVariant::fromValue(QDBusObjectPath(inSession)) << id << quint64(1234) << QVariantMap();
    QDBusConnection::connectToBus(QDBusConnection::SessionBus, "desktop").send(m);
  }

 public slots:
  QDBusObjectPath CreateSession(const QVariantMap& options) {
    ++sessions;
    session = QStringLiteral("/org/freedesktop/portal/desktop/session/%1/%2")
                  .arg(senderPart(), options.value("session_handle_token").toString());
    // The portal documents the session handle as a string.
    return respond(options, 0, {{"session_handle", session}});
  }
  QDBusObjectPath BindShortcuts(const QDBusObjectPath& inSession, const QList<PortalShortcut>& shortcuts,
                                const QString&, const QVariantMap& options) {
    if (inSession.path() != session) {
      sendErrorReply(QDBusError::InvalidArgs, "no such session");
      return {};
    }
    bound = shortcuts;
    QList<PortalShortcut> kept;
    for (const PortalShortcut& s : shortcuts)
      kept.push_back({s.id,
                      {{"description", s.properties.value("description")},
                       {"trigger_description", "bound " + s.properties.value("preferred_trigger").toString()}}});
    return respond(options, bindAnswer, {{"shortcuts", QVariant::fromValue(kept)}});
  }

 private:
  QString senderPart() {
    QString s = message().service();
    return s.remove(0, 1).replace('.', '_');
  }
  QDBusObjectPath respond(const QVariantMap& options, uint answer, const QVariantMap& results) {
    const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2")
                             .arg(senderPart(), options.value("handle_token").toString());
    // The answer follows the method's reply, as the portal's does.
    QTimer::singleShot(0, this, [path, answer, results] {
      QDBusMessage m = QDBusMessage::createSignal(path, "org.freedesktop.portal.Request", QStringLiteral("Response"));
      m << answer << results;
      QDBusConnection::connectToBus(QDBusConnection::SessionBus, "desktop").send(m);
    });
    return QDBusObjectPath(path);
  }
};

// A client holding a key grab, so the helper's own grab fails.
struct XGrabber {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  ~XGrabber() { xcb_disconnect(c); }
  bool Grab(uint32_t keysym, uint16_t mods) {
    if (xcb_connection_has_error(c)) return false;
    const xcb_setup_t* s = xcb_get_setup(c);
    const xcb_window_t root = xcb_setup_roots_iterator(s).data->root;
    const int count = s->max_keycode - s->min_keycode + 1;
    auto* r = xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, s->min_keycode, count), nullptr);
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
    bool ok = true;
    for (int i = 0; i < count; ++i)
      for (int j = 0; j < r->keysyms_per_keycode; ++j)
        if (syms[i * r->keysyms_per_keycode + j] == keysym) {
          xcb_generic_error_t* err =
              xcb_request_check(c, xcb_grab_key_checked(c, 1, root, mods, xcb_keycode_t(s->min_keycode + i),
                                                        XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
          ok = ok && !err;
          free(err);
        }
    free(r);
    return ok;
  }
};

class PortalHelper : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
    PortalHotkey::RegisterTypes();
    // The portal and the application share one connection, so what the
    // helper sends to either comes in the order it sent it.
    desktop = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "desktop");
    ASSERT_TRUE(desktop.isConnected());
    ASSERT_TRUE(desktop.registerObject("/org/zelvane/Zelvane", &app, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(desktop.registerService(ZV_BUNDLE_ID));
    storeKey(kF7, kMods);
  }
  void TearDown() override {
    for (auto& h : helpers) {
      if (h->state() != QProcess::NotRunning) {
        h->kill();
        h->waitForFinished(5000);
      }
    }
    desktop.unregisterService(PortalHotkey::kService);
    desktop.unregisterObject(kDesktopPath);
    desktop.unregisterService(ZV_BUNDLE_ID);
    desktop.unregisterObject("/org/zelvane/Zelvane");
    QDBusConnection::disconnectFromBus("desktop");
    SmartPreferences& p = App::Prefs();
    for (const char* k : {"HotkeyCode", "HotkeyModifiers", "HotkeyFinderOnly"}) p.Remove(k);
    p.Sync(true);
  }
  void servePortal() {
    ASSERT_TRUE(desktop.registerObject(kDesktopPath, &portal, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(desktop.registerService(PortalHotkey::kService));
  }
  void storeKey(int64_t code, int64_t modifiers, bool finderOnly = false) {
    SmartPreferences& p = App::Prefs();
    p.SetValue("HotkeyCode", code);
    p.SetValue("HotkeyModifiers", modifiers);
    p.SetValue("HotkeyFinderOnly", finderOnly);
    p.Sync(true);
  }
  // Starts the helper; `withX` false: as on Wayland, with no X display.
  QProcess* start(bool withX) {
    helpers.push_back(std::make_unique<QProcess>());
    QProcess* h = helpers.back().get();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!withX) {
      env.remove("DISPLAY");
      env.insert("WAYLAND_DISPLAY", "wayland-zv-test");
    }
    h->setProcessEnvironment(env);
    h->start(ZV_HELPER_EXE, {});
    EXPECT_TRUE(h->waitForStarted(5000));
    return h;
  }
  // The helper's RegisteredHotkey, asked over the portal's connection: its
  // answer comes after everything the helper did for what that connection
  // sent before. Empty while the helper is not up.
  QVariantMap registered() {
    const QString name = QString(ZV_BUNDLE_ID) + ".hotkey";
    QDBusPendingCallWatcher w(
        desktop.asyncCall(QDBusMessage::createMethodCall(name, kHelperPath, name, "RegisteredHotkey")));
    if (!QTest::qWaitFor([&] { return w.isFinished(); }, 10000)) return {};
    const QDBusPendingReply<QVariantMap> r = w;
    return r.isValid() ? r.value() : QVariantMap();
  }
  QByteArray errorLine(QProcess* h) {
    QByteArray said;
    if (!QTest::qWaitFor([&] { return (said += h->readAllStandardError()).endsWith('\n'); }, 10000)) return said;
    return said;
  }

  QDBusConnection desktop{QString()};
  FakeApp app;
  FakePortal portal;
  std::vector<std::unique_ptr<QProcess>> helpers;
};

TEST_F(PortalHelper, TheKeyIsBoundThroughThePortalAndItsActivationCallsTheApplicationOnce) {
  struct Case {
    const char* name;
    bool withX;
  } cases[] = {{"no X display", false}, {"the X grab held by another client", true}};
  // One connection for the whole test: Xvfb resets when its last client
  // goes, and a connection made during the reset fails.
  XGrabber other;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.withX) {
      ASSERT_TRUE(other.Grab(kF7Keysym, KeyModifiers::CarbonToX11(kMods)));
    }
    portal.sessions = 0;
    portal.bound.clear();
    app.hotKeys = 0;
    servePortal();
    QProcess* h = start(c.withX);
    ZV_TRY_ASSERT(registered().value("registered").toBool());
    const QVariantMap r = registered();
    EXPECT_EQ(r.value("via").toString(), "portal");
    EXPECT_EQ(r.value("trigger").toString(), "bound CTRL+ALT+SHIFT+F7") << "what the portal says it bound";
    EXPECT_EQ(portal.sessions, 1);
    ASSERT_EQ(portal.bound.size(), 1);
    EXPECT_EQ(portal.bound[0].id, "hotkey");
    EXPECT_EQ(portal.bound[0].properties.value("preferred_trigger").toString(), "CTRL+ALT+SHIFT+F7");
    EXPECT_FALSE(portal.bound[0].properties.value("description").toString().isEmpty());

    // Another shortcut or another session is not ours; then ours, once.
    portal.Activate("other", portal.session);
    portal.Activate("hotkey", "/org/freedesktop/portal/desktop/session/x/y");
    portal.Activate("hotkey", portal.session);
    ZV_TRY_EQ(app.hotKeys, 1);
    EXPECT_FALSE(registered().isEmpty());
    EXPECT_EQ(app.hotKeys, 1);

    ::kill(pid_t(h->processId()), SIGTERM);
    ASSERT_TRUE(h->waitForFinished(10000));
    EXPECT_EQ(h->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(h->exitCode(), 0);
    EXPECT_EQ(h->readAllStandardError(), "");
    desktop.unregisterService(PortalHotkey::kService);
    desktop.unregisterObject(kDesktopPath);
  }
}

TEST_F(PortalHelper, WithoutAPortalOrWhenTheUserCancelsTheKeyIsNotRegistered) {
  struct Case {
    const char* name;
    bool portal;
    uint answer;
  } cases[] = {{"no portal on the bus", false, 0}, {"the user cancels the binding", true, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    portal.bindAnswer = c.answer;
    if (c.portal) servePortal();
    QProcess* h = start(false);
    EXPECT_EQ(errorLine(h), "*** Error: Could not register hotkey 98, 1a00 ***\n");
    const QVariantMap r = registered();
    EXPECT_FALSE(r.isEmpty());
    EXPECT_FALSE(r.value("registered").toBool());
    EXPECT_EQ(r.value("via").toString(), "");
    EXPECT_EQ(h->state(), QProcess::Running) << "it runs on without a key";
    ::kill(pid_t(h->processId()), SIGTERM);
    ASSERT_TRUE(h->waitForFinished(10000));
    EXPECT_EQ(h->exitCode(), 0);
    desktop.unregisterService(PortalHotkey::kService);
    desktop.unregisterObject(kDesktopPath);
  }
  portal.bindAnswer = 0;
}

TEST(PortalTrigger, TheStoredKeyInTheShortcutsFormat) {
  struct Case {
    int32_t code, mask;
    const char* trigger;
  } cases[] = {
      {kF5, KeyModifiers::controlKey | KeyModifiers::shiftKey, "CTRL+SHIFT+F5"},
      {0, KeyModifiers::cmdKey | KeyModifiers::optionKey, "ALT+LOGO+a"},
      {49, KeyModifiers::controlKey | KeyModifiers::optionKey | KeyModifiers::shiftKey | KeyModifiers::cmdKey,
       "CTRL+ALT+SHIFT+LOGO+space"},
      {87, 0, "KP_5"},
      {53, KeyModifiers::controlKey, "CTRL+Escape"},
      {999, KeyModifiers::controlKey, ""},  // no such key: nothing to bind
  };
  for (const Case& c : cases) EXPECT_EQ(PortalHotkey::TriggerFor(c.code, c.mask), c.trigger) << c.code;
}

}  // namespace

#include "portal_hotkey_test.moc"
