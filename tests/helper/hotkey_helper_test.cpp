// The hot-key helper as a program: started for real under a private X server
// and session bus (see CMakeLists.txt), with this test as the application's
// D-Bus service, a second X client, and XTest key presses.
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QProcess>
#include <QStandardPaths>
#include <QtTest/QTest>
#include <csignal>
#include <cstdlib>
#include <gtest/gtest.h>

#include "zvgui/Wait.h"
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "core/AppServices.h"
#include "core/KeyCodes.h"
#include "core/SmartPreferences.h"
#include "helper/HotkeyHelper.h"
#include "zv/Version.h"

namespace {

// Runs the real helper executable and watches it from outside. A test writes the hot key to the
// preferences, starts the helper, and reads its state through the RegisteredHotkey call, its
// stderr and its exit code. Key presses and window changes come from a second X connection, and a
// recognised key comes back as a D-Bus call to an object this process serves. Preferences must be
// synced before the start, and a test must wait for the helper's reply before it sends keys or
// starts another helper.
constexpr int32_t kF5 = 96;  // virtual key code of F5
constexpr uint32_t kF5Keysym = 0xffc2;
constexpr uint32_t kControlLKeysym = 0xffe3;

// The application's D-Bus object as the helper calls it.
class FakeApp : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.zelvane.Zelvane")
 public:
  int hotKeys = 0;
 public slots:
  void HotKey() { ++hotKeys; }
};

// A second X client: grabs keys, makes windows, presses keys.
class XClient {
 public:
  XClient() {
    c = xcb_connect(nullptr, nullptr);
    root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  }
  ~XClient() { xcb_disconnect(c); }
  bool ok() const { return c && !xcb_connection_has_error(c); }
  // Looks through all keysym columns of a keycode's row, where entry j of row i sits at i *
  // keysyms_per_keycode + j, and ends with the first keycode that matches. Row 0 belongs to
  // min_keycode, so with a minimum of 8 a match in row 63 is keycode 71. The result is 0 when
  // nothing matches, which the callers test for.
  xcb_keycode_t keycode(uint32_t keysym) {
    // The first keycode whose first keysym is `keysym`.
    const xcb_setup_t* s = xcb_get_setup(c);
    const int count = s->max_keycode - s->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* r =
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, s->min_keycode, count), nullptr);
    xcb_keycode_t found = 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(r);
    for (int i = 0; i < count && !found; ++i)
      for (int j = 0; j < r->keysyms_per_keycode; ++j)
        if (syms[i * r->keysyms_per_keycode + j] == keysym) found = xcb_keycode_t(s->min_keycode + i);
    // The keysyms lie inside the reply, so it can be freed only after the search.
    free(r);
    return found;
  }
  // XTest feeds the event in at the server like real input, so a key grab held by another client
  // sees it. xcb buffers requests, hence the flush.
  void press(xcb_keycode_t k, bool down) {
    xcb_test_fake_input(c, down ? XCB_KEY_PRESS : XCB_KEY_RELEASE, k, XCB_CURRENT_TIME, root, 0, 0, 0);
    xcb_flush(c);
  }
  xcb_atom_t atom(const char* name) {
    auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    xcb_atom_t a = r->atom;
    free(r);
    return a;
  }
  // A window with the given WM_CLASS, made the active one in the root's
  // _NET_ACTIVE_WINDOW (there is no window manager to do it).
  void activate(const char* instanceAndClass, size_t len) {
    // The window is not mapped; its class property is enough here. That property is written before
    // the root property changes, so whoever reacts to the new active window can already read its
    // class.
    xcb_window_t w = xcb_generate_id(c);
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, root, 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, uint32_t(len),
                        instanceAndClass);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom("_NET_ACTIVE_WINDOW"), XCB_ATOM_WINDOW, 32, 1, &w);
    xcb_flush(c);
  }
  xcb_connection_t* c = nullptr;
  xcb_window_t root = 0;
};

class Helper : public ::testing::Test {
 protected:
  // Removes what an earlier test stored, so a test starts without a hot key. The sync writes this
  // out for the helper, which is another process.
  void SetUp() override {
    ASSERT_TRUE(std::getenv("DISPLAY")) << "run under xvfb-run";
    ASSERT_TRUE(QDBusConnection::sessionBus().isConnected()) << "run under dbus-run-session";
    SmartPreferences& p = App::Prefs();
    for (const char* k : {"HotkeyCode", "HotkeyModifiers", "HotkeyFinderOnly"}) p.Remove(k);
    p.Sync(true);
  }
  void TearDown() override {
    for (auto& h : helpers) {
      if (h->state() != QProcess::NotRunning) {
        h->kill();
        h->waitForFinished(5000);
      }
    }
    QDBusConnection::sessionBus().unregisterService(ZV_BUNDLE_ID);
    QDBusConnection::sessionBus().unregisterObject("/org/zelvane/Zelvane");
  }
  void storeKey(int64_t code, int64_t modifiers, std::optional<bool> finderOnly = false) {
    SmartPreferences& p = App::Prefs();
    p.SetValue("HotkeyCode", code);
    p.SetValue("HotkeyModifiers", modifiers);
    if (finderOnly) p.SetValue("HotkeyFinderOnly", *finderOnly);
    p.Sync(true);
  }
  QProcess* start(const QStringList& arguments = {}) {
    // The vector holds pointers, so the raw pointer returned stays good when a later start makes
    // the vector grow; TearDown ends whatever still runs.
    helpers.push_back(std::make_unique<QProcess>());
    QProcess* h = helpers.back().get();
    h->start(ZV_HELPER_EXE, arguments);
    EXPECT_TRUE(h->waitForStarted(5000));
    return h;
  }
  // The helper's answer to RegisteredHotkey, or an empty map while it is not up.
  QVariantMap registered() {
    const QString name = QString(ZV_BUNDLE_ID) + ".hotkey";
    QDBusMessage m = QDBusMessage::createMethodCall(name, "/org/zelvane/Zelvane/hotkey", name, "RegisteredHotkey");
    QDBusReply<QVariantMap> r = QDBusConnection::sessionBus().call(m, QDBus::Block, 2000);
    return r.isValid() ? r.value() : QVariantMap();
  }
  // An absent helper also reads as not registered, since a missing value converts to false. The
  // check for a non-empty map keeps waitRegistered(false) from succeeding before the helper is up.
  bool waitRegistered(bool want) {
    return QTest::qWaitFor([&] { return registered().value("registered").toBool() == want && !registered().isEmpty(); },
                           10000);
  }
  std::vector<std::unique_ptr<QProcess>> helpers;
};

TEST_F(Helper, WithoutAWholeHotKeyItSaysSoAndEnds) {
  struct Case {
    const char* name;
    std::optional<int64_t> code, modifiers;
  };
  // The last two cases have both values, but read as signed 16-bit numbers one of them is
  // negative: 65535 becomes -1 and 32768 becomes -32768. The helper has to treat that like nothing
  // stored and still exit with 0.
  const Case cases[] = {
      {"nothing stored", {}, {}},
      {"only the code", kF5, {}},
      {"only the modifiers", {}, 0x100},
      {"a code whose low 16 bits are negative", 65535, 0x100},
      {"modifiers with the top bit of the low 16 set", kF5, 32768},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SmartPreferences& p = App::Prefs();
    p.Remove("HotkeyCode");
    p.Remove("HotkeyModifiers");
    if (c.code) p.SetValue("HotkeyCode", *c.code);
    if (c.modifiers) p.SetValue("HotkeyModifiers", *c.modifiers);
    p.Sync(true);
    QProcess* h = start();
    ASSERT_TRUE(h->waitForFinished(10000));
    EXPECT_EQ(h->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(h->exitCode(), 0);
    EXPECT_EQ(h->readAllStandardError(), "*** Error: No hotkey defined in prefs ***\n");
  }
}

TEST_F(Helper, AKeyPressCallsTheApplicationOnceAndSigtermEndsIt) {
  FakeApp app;
  QDBusConnection bus = QDBusConnection::sessionBus();
  // The object goes on the bus before the service name, so a caller who sees the name finds the
  // object.
  ASSERT_TRUE(bus.registerObject("/org/zelvane/Zelvane", &app, QDBusConnection::ExportAllSlots));
  ASSERT_TRUE(bus.registerService(ZV_BUNDLE_ID));
  storeKey(kF5, KeyModifiers::controlKey);
  QProcess* h = start();
  ASSERT_TRUE(waitRegistered(true)) << h->readAllStandardError().toStdString();
  const QVariantMap r = registered();
  EXPECT_EQ(r.value("code").toInt(), kF5);
  EXPECT_EQ(r.value("modifiers").toInt(), KeyModifiers::controlKey);

  XClient x;
  ASSERT_TRUE(x.ok());
  const xcb_keycode_t ctrl = x.keycode(kControlLKeysym), f5 = x.keycode(kF5Keysym);
  ASSERT_TRUE(ctrl && f5);
  // F5 alone is not the hot key.
  x.press(f5, true);
  x.press(f5, false);
  x.press(ctrl, true);
  x.press(f5, true);
  x.press(f5, false);
  x.press(ctrl, false);
  // The helper's call arrives through this process's event loop, so the count needs a wait and not
  // a plain comparison.
  ZV_TRY_EQ(app.hotKeys, 1);
  // Nothing more arrives: a round trip through the helper shows it is idle.
  EXPECT_FALSE(registered().isEmpty());
  EXPECT_EQ(app.hotKeys, 1);

  ::kill(pid_t(h->processId()), SIGTERM);
  ASSERT_TRUE(h->waitForFinished(10000));
  EXPECT_EQ(h->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(h->exitCode(), 0);
  EXPECT_EQ(h->readAllStandardError(), "");
}

TEST_F(Helper, AKeyAnotherClientHoldsCannotBeRegistered) {
  XClient x;
  ASSERT_TRUE(x.ok());
  const xcb_keycode_t f5 = x.keycode(kF5Keysym);
  ASSERT_TRUE(f5);
  // The server refuses a second grab of the same key and modifiers by another client. The checked
  // request waits for the server's answer, so the grab is in place before the helper starts.
  xcb_generic_error_t* err = xcb_request_check(
      x.c, xcb_grab_key_checked(x.c, 1, x.root, XCB_MOD_MASK_CONTROL, f5, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC));
  ASSERT_EQ(err, nullptr);
  storeKey(kF5, KeyModifiers::controlKey);
  QProcess* h = start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !registered().isEmpty(); }, 10000));
  EXPECT_FALSE(registered().value("registered").toBool());
  QByteArray said;
  // Output can arrive in pieces, so it is collected up to the line end. The message gives the code
  // in decimal and the modifiers in hex: controlKey is 1000.
  ZV_TRY_VERIFY((said += h->readAllStandardError()).endsWith('\n'));
  EXPECT_EQ(said, "*** Error: Could not register hotkey 96, 1000 ***\n");
  EXPECT_EQ(h->state(), QProcess::Running) << "it runs on without a key";
}

TEST_F(Helper, ASecondStartMakesTheFirstQuit) {
  storeKey(kF5, KeyModifiers::controlKey | KeyModifiers::shiftKey);
  QProcess* first = start();
  // The first helper must be up by now, or the second might find no one to stop. Both processes
  // end, so a plain second start works as an off switch.
  ASSERT_TRUE(waitRegistered(true));
  QProcess* second = start();
  ASSERT_TRUE(second->waitForFinished(10000));
  EXPECT_EQ(second->exitCode(), 0);
  ASSERT_TRUE(first->waitForFinished(10000));
  EXPECT_EQ(first->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(first->exitCode(), 0);
}

// The application restarting the helper, or the login entry it wrote, while
// a helper runs: the running one keeps the key, the new start ends quietly.
TEST_F(Helper, AStartByTheApplicationLeavesTheRunningHelper) {
  storeKey(kF5, KeyModifiers::controlKey);
  QProcess* first = start();
  ASSERT_TRUE(waitRegistered(true));
  QProcess* second = start({Hotkeys::kLeaveRunningHelperArg});
  ASSERT_TRUE(second->waitForFinished(10000));
  EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second->exitCode(), 0);
  EXPECT_EQ(second->readAllStandardError(), "");
  // A round trip to the running helper after the second ended: it still holds the key.
  EXPECT_TRUE(registered().value("registered").toBool());
  EXPECT_EQ(first->state(), QProcess::Running);
  // The user's own second start still quits it.
  QProcess* third = start();
  ASSERT_TRUE(third->waitForFinished(10000));
  ASSERT_TRUE(first->waitForFinished(10000));
  EXPECT_EQ(first->exitCode(), 0);
}

TEST_F(Helper, InFileManagerOnlyModeTheKeyFollowsTheActiveWindow) {
  XClient x;
  ASSERT_TRUE(x.ok());
  // Length 12 counts both zero-terminated strings of WM_CLASS, with the literal's own terminator:
  // 5 + 1 + 5 + 1. The Nautilus value comes to 18 + 1 + 18 + 1 = 38 in the same way.
  x.activate("xterm\0XTerm", 12);
  storeKey(kF5, KeyModifiers::cmdKey, true);
  start();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !registered().isEmpty(); }, 10000));
  EXPECT_TRUE(registered().value("finderOnly").toBool());
  EXPECT_FALSE(registered().value("registered").toBool());
  x.activate("org.gnome.Nautilus\0org.gnome.Nautilus", 38);
  EXPECT_TRUE(waitRegistered(true));
  x.activate("xterm\0XTerm", 12);
  EXPECT_TRUE(waitRegistered(false));
}

// An X server of the test's own, which the test can end.
class PrivateDisplay {
 public:
  PrivateDisplay() {
    const QString xvfb = QStandardPaths::findExecutable("Xvfb");
    if (xvfb.isEmpty()) return;
    // -displayfd 1: the server picks a free display and names it on stdout.
    server.start(xvfb, {"-displayfd", "1", "-nolisten", "tcp", "-screen", "0", "640x480x24"});
    if (!server.waitForStarted(5000)) return;
    QByteArray out;
    // Stops waiting at a full line or when the server has exited, whichever comes first. A line
    // such as "99" then becomes ":99"; otherwise `name` stays empty, which the test checks before
    // going on.
    if (!QTest::qWaitFor([&] { return (out += server.readAllStandardOutput()).contains('\n') || !running(); }, 10000))
      return;
    bool ok = false;
    const int number = out.trimmed().toInt(&ok);
    if (ok) name = ":" + QString::number(number);
  }
  ~PrivateDisplay() {
    if (running()) {
      server.kill();
      server.waitForFinished(5000);
    }
  }
  bool running() const { return server.state() == QProcess::Running; }
  QProcess server;
  QString name;  ///< ":N", empty when it could not start
};

TEST_F(Helper, ADisplayThatGoesAwayEndsTheHelper) {
  if (QStandardPaths::findExecutable("Xvfb").isEmpty()) GTEST_SKIP() << "Xvfb is not installed";
  PrivateDisplay display;
  ASSERT_FALSE(display.name.isEmpty()) << display.server.readAllStandardError().toStdString();
  storeKey(kF5, KeyModifiers::controlKey);
  // start() passes on this process's environment, so the process is made by hand to change DISPLAY
  // for the helper alone. Being in `helpers`, it is still ended by TearDown.
  helpers.push_back(std::make_unique<QProcess>());
  QProcess* h = helpers.back().get();
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("DISPLAY", display.name);
  h->setProcessEnvironment(env);
  h->start(ZV_HELPER_EXE, {});
  ASSERT_TRUE(h->waitForStarted(5000));
  ASSERT_TRUE(waitRegistered(true)) << h->readAllStandardError().toStdString();
  EXPECT_EQ(registered().value("via").toString(), "x11");

  display.server.terminate();
  ASSERT_TRUE(display.server.waitForFinished(10000));
  // Ends by itself, soon, instead of spinning on the dead connection.
  ASSERT_TRUE(h->waitForFinished(10000)) << "the helper runs on without its display";
  EXPECT_EQ(h->exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(h->exitCode(), 0);
  EXPECT_EQ(h->readAllStandardError(), "*** The X display closed: the hot-key helper ends ***\n");
}

// Checks which window classes count as a file manager: a capitalised and a lower-case name are
// both accepted, and a terminal is refused.
TEST(HelperRules, TheApplicationIsFoundBesideTheHelper) {
  EXPECT_TRUE(HotkeyHelper::IsFileManagerClass("Nautilus"));
  EXPECT_TRUE(HotkeyHelper::IsFileManagerClass("dolphin"));
  EXPECT_FALSE(HotkeyHelper::IsFileManagerClass("XTerm"));
}

}  // namespace

#include "hotkey_helper_test.moc"
