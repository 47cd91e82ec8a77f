// The hot-key pane: recording rules, what is stored, the helper restart, the
// login item, and the status line (this test stands in for the helper on its
// own session bus).
#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "zvgui/Wait.h"
#include "zvgui/peers/HotkeyRecorderPeer.h"

#include "core/AppServices.h"
#include "core/KeyCodes.h"
#include "core/SmartPreferences.h"
#include "prefs/HotkeyRecorder.h"
#include "prefs/LoginItems.h"
#include "zv/Version.h"

namespace {

class FakeHelper : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.zelvane.Zelvane.hotkey")
 public:
  QVariantMap registration;
  int quits = 0;
 public slots:
  QVariantMap RegisteredHotkey() { return registration; }
  void Quit() {
    ++quits;
    QDBusConnection::sessionBus().unregisterService(ZV_BUNDLE_ID ".hotkey");
  }
};

class HotkeyPane : public ::testing::Test {
 protected:
  void SetUp() override {
    SmartPreferences& p = App::Prefs();
    for (const char* k : {"HotkeyCode", "HotkeyModifiers", "HotkeyFinderOnly"}) p.Remove(k);
    p.Sync(true);
    QDir(LoginItems::Folder()).removeRecursively();
    LoginItems::FetchItems();
    TestPeer<HotkeyRecorder>::SetAgentPath("/bin/true");
    HotkeyRecorder::mChosenHotkey.reset();
    HotkeyRecorder::gHotkeyInFinderOnly = false;
    HotkeyRecorder::gIsLoginItem = false;
    HotkeyRecorder::gDidCheck = true;  // the delayed check is its own test
    pane = std::make_unique<HotkeyRecorder>();
    pane->show();
    pane->Setup();
  }
  void TearDown() override {
    QDBusConnection::sessionBus().unregisterService(ZV_BUNDLE_ID ".hotkey");
    QDBusConnection::sessionBus().unregisterObject("/org/zelvane/Zelvane/hotkey");
    if (pane) pane->Close();
    pane.reset();
    Hotkeys::StopListening();
    QDir(LoginItems::Folder()).removeRecursively();
  }
  void record() { pane->HotkeyEdit_Action(); }
  void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) { QTest::keyClick(pane->HotkeyEdit, k, m); }
  QStringList autostartFiles() { return QDir(LoginItems::Folder()).entryList({"*.desktop"}, QDir::Files); }
  // The arguments the one login entry of the test's helper (/bin/true) passes.
  QStringList loginEntryArguments() {
    LoginItems::FetchItems();
    const auto entries = LoginItems::ItemsMatching("/bin/true", QString(), QString());
    return entries.size() == 1 ? entries[0]->arguments : QStringList{"(not one entry)"};
  }
  // `helper` on the session bus as the running helper, answering `registration`.
  void publish(FakeHelper& helper, const QVariantMap& registration) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    ASSERT_TRUE(bus.isConnected()) << "run under dbus-run-session";
    helper.registration = registration;
    ASSERT_TRUE(bus.registerObject("/org/zelvane/Zelvane/hotkey", &helper, QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(bus.registerService(ZV_BUNDLE_ID ".hotkey"));
  }

  std::unique_ptr<HotkeyRecorder> pane;
};

TEST_F(HotkeyPane, AFreshPaneHasNoKeyAndSaysSo) {
  EXPECT_EQ(pane->HotkeyEdit->Caption(), "click to set");
  EXPECT_EQ(pane->HotkeyEdit->TextColor(), QColor(0x888888));
  EXPECT_FALSE(pane->HotkeyClear->isVisible());
  EXPECT_FALSE(pane->HotkeyFinderOnly->isEnabled());
  EXPECT_FALSE(pane->HotkeyGlobally->isEnabled());
  EXPECT_TRUE(pane->HotkeyGlobally->isChecked());
  EXPECT_EQ(pane->StatusTxt->text(), "Hot Key is currently not installed");
}

TEST_F(HotkeyPane, RecordingAcceptsAndRefusesAsTheRulesSay) {
  struct Case {
    const char* name;
    Qt::Key key;
    Qt::KeyboardModifiers mods;
    std::optional<std::pair<int32_t, int32_t>> recorded;  // nothing: refused, still recording
  };
  const Case cases[] = {
      {"a letter alone", Qt::Key_A, Qt::NoModifier, {}},
      {"Shift+letter", Qt::Key_A, Qt::ShiftModifier, {}},
      {"Space alone", Qt::Key_Space, Qt::NoModifier, {}},
      {"Return alone", Qt::Key_Return, Qt::NoModifier, {}},
      {"an arrow alone", Qt::Key_Left, Qt::NoModifier, {}},
      {"keypad Enter alone", Qt::Key_Enter, Qt::KeypadModifier, {}},
      {"F5 alone", Qt::Key_F5, Qt::NoModifier, std::pair{0, 96}},
      {"Shift+F12", Qt::Key_F12, Qt::ShiftModifier, std::pair{0x200, 111}},
      {"keypad 5", Qt::Key_5, Qt::KeypadModifier, std::pair{0, 87}},
      {"Shift+Space", Qt::Key_Space, Qt::ShiftModifier, std::pair{0x200, 49}},
      {"Shift+Escape", Qt::Key_Escape, Qt::ShiftModifier, std::pair{0x200, 53}},
      {"Control+A", Qt::Key_A, Qt::ControlModifier, std::pair{0x1000, 0}},
      {"Alt+A", Qt::Key_A, Qt::AltModifier, std::pair{0x800, 0}},
      {"Super+Alt+Space", Qt::Key_Space, Qt::MetaModifier | Qt::AltModifier, std::pair{0x900, 49}},
      {"Super+Shift+.", Qt::Key_Period, Qt::MetaModifier | Qt::ShiftModifier, std::pair{0x300, 47}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    record();
    ASSERT_TRUE(Hotkeys::IsListening());
    EXPECT_EQ(pane->HotkeyEdit->Caption(), "now press key combo...");
    key(c.key, c.mods);
    if (!c.recorded) {
      EXPECT_TRUE(Hotkeys::IsListening()) << "refused: recording goes on";
      EXPECT_EQ(pane->HotkeyEdit->Caption(), "now press key combo...");
      pane->cancelHotkeyInput();
      continue;
    }
    EXPECT_FALSE(Hotkeys::IsListening());
    ASSERT_TRUE(HotkeyRecorder::mChosenHotkey);
    EXPECT_EQ(*HotkeyRecorder::mChosenHotkey, *c.recorded);
    EXPECT_EQ(pane->HotkeyEdit->Caption(),
              ShortcutRecorder::StringForModifiersAndKeyCode(c.recorded->first, c.recorded->second));
  }
}

// The pane goes away while it records, the key field holding the focus: the
// field loses the focus as the window closes, after the pane's own part is
// gone, and must not reach it then (UndefinedBehaviorSanitizer reports the
// call on the half-destroyed pane).
TEST_F(HotkeyPane, DestroyedWhileRecordingWithTheFocusOnTheKeyField) {
  pane->activateWindow();
  pane->HotkeyEdit->setFocus();
  ZV_TRY_VERIFY(pane->HotkeyEdit->hasFocus());
  record();
  EXPECT_TRUE(Hotkeys::IsListening());
  pane.reset();
  EXPECT_FALSE(Hotkeys::IsListening());
}

TEST_F(HotkeyPane, EscapeAndSuperPeriodCancelAndShowTheStoredKey) {
  record();
  key(Qt::Key_F5);
  for (auto [k, m] : {std::pair{Qt::Key_Escape, Qt::KeyboardModifiers(Qt::NoModifier)},
                      std::pair{Qt::Key_Period, Qt::KeyboardModifiers(Qt::MetaModifier)}}) {
    record();
    key(k, m);
    EXPECT_FALSE(Hotkeys::IsListening());
    EXPECT_EQ(pane->HotkeyEdit->Caption(), "F5");
    EXPECT_EQ(*HotkeyRecorder::mChosenHotkey, (std::pair<int32_t, int32_t>{0, 96}));
  }
  // Holding a modifier shows it; nothing is stored.
  record();
  QTest::keyPress(pane->HotkeyEdit, Qt::Key_Control, Qt::ControlModifier);
  EXPECT_EQ(pane->HotkeyEdit->Caption(), "Ctrl+");
  QTest::keyRelease(pane->HotkeyEdit, Qt::Key_Control, Qt::ControlModifier);
  EXPECT_EQ(pane->HotkeyEdit->Caption(), "now press key combo...");
}

TEST_F(HotkeyPane, AnAcceptedKeyIsStoredTheHelperRestartedAndOneLoginItemWritten) {
  const int starts = TestPeer<HotkeyRecorder>::AgentStarts();
  record();
  key(Qt::Key_F5, Qt::ControlModifier);
  SmartPreferences stored(SmartPreferences::FilePath{App::Prefs().Path()});
  EXPECT_EQ(stored.GetInt("HotkeyModifiers", -1), 0x1000);
  EXPECT_EQ(stored.GetInt("HotkeyCode", -1), 96);
  EXPECT_FALSE(stored.GetBool("HotkeyFinderOnly", true));
  EXPECT_EQ(TestPeer<HotkeyRecorder>::AgentStarts(), starts + 1) << "the helper started once";
  // The application's start, and the login entry's, leave a helper that runs.
  const QStringList leave{Hotkeys::kLeaveRunningHelperArg};
  EXPECT_EQ(TestPeer<HotkeyRecorder>::LastAgentArguments(), leave);
  EXPECT_TRUE(pane->AtLoginChk->isChecked());
  EXPECT_EQ(autostartFiles(), QStringList{ZV_BUNDLE_ID ".hotkey.desktop"});
  EXPECT_EQ(loginEntryArguments(), leave);
  // A second key: still one autostart entry.
  record();
  key(Qt::Key_F6, Qt::ControlModifier);
  EXPECT_EQ(autostartFiles().size(), 1);
  EXPECT_EQ(TestPeer<HotkeyRecorder>::AgentStarts(), starts + 2);
  // "Works only in the file manager" stores its choice and restarts the helper.
  pane->HotkeyFinderOnly->click();
  EXPECT_TRUE(App::Prefs().GetBool("HotkeyFinderOnly", false));
  EXPECT_FALSE(pane->HotkeyGlobally->isChecked());
  EXPECT_EQ(TestPeer<HotkeyRecorder>::AgentStarts(), starts + 3);
  // Clearing removes the key (not the Finder-only choice) and starts nothing.
  pane->clearHotKey();
  EXPECT_FALSE(App::Prefs().HasKey("HotkeyCode"));
  EXPECT_FALSE(App::Prefs().HasKey("HotkeyModifiers"));
  EXPECT_TRUE(App::Prefs().HasKey("HotkeyFinderOnly"));
  EXPECT_EQ(TestPeer<HotkeyRecorder>::AgentStarts(), starts + 3);
  EXPECT_EQ(pane->HotkeyEdit->Caption(), "click to set");
  // Closing without a key removes the login item.
  pane->Close();
  EXPECT_TRUE(autostartFiles().isEmpty());
}

TEST_F(HotkeyPane, ActiveOnlyWhenTheHelperHoldsTheSameKey) {
  FakeHelper helper;
  publish(helper, {{"code", 97}, {"modifiers", 0x1000}, {"finderOnly", false}, {"registered", true}});
  QDBusConnection bus = QDBusConnection::sessionBus();
  record();
  key(Qt::Key_F5, Qt::ControlModifier);  // the helper is asked to quit ...
  ZV_TRY_EQ(helper.quits, 1);
  // ... and a helper that holds another key is not "active".
  ASSERT_TRUE(bus.registerService(ZV_BUNDLE_ID ".hotkey"));
  pane->updateStatus();
  EXPECT_EQ(pane->StatusTxt->text(), "");
  helper.registration["code"] = 96;
  ZV_TRY_EQ(pane->StatusTxt->text(), QString("Hot Key Ctrl+F5 is currently active"));
  // A helper that lost its grab is not active at the next refresh.
  helper.registration["registered"] = false;
  pane->updateStatus();
  ZV_TRY_EQ(pane->StatusTxt->text(), QString(""));
}

// A login entry written before the application passed its argument starts
// the helper as a user would, ending a helper the application started: the
// start-up check writes it anew.
TEST_F(HotkeyPane, TheStartUpCheckRewritesALoginEntryWithoutTheApplicationsArgument) {
  QDir().mkpath(LoginItems::Folder());
  QFile old(LoginItems::Folder() + "/" ZV_BUNDLE_ID ".hotkey.desktop");
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  old.write(
      "[Desktop Entry]\nType=Application\nName=ZelvaneHotkey\nExec=\"/bin/true\"\n"
      "X-Zelvane-BundleID=" ZV_BUNDLE_ID ".hotkey\n");
  old.close();
  HotkeyRecorder::mChosenHotkey = HotkeyRecorder::Hotkey{0x1000, 96};
  HotkeyRecorder::gDidCheck = false;
  HotkeyRecorder::DelayedCheckLoginItem();
  EXPECT_TRUE(HotkeyRecorder::gIsLoginItem);
  EXPECT_EQ(autostartFiles(), QStringList{ZV_BUNDLE_ID ".hotkey.desktop"});
  EXPECT_EQ(loginEntryArguments(), QStringList{Hotkeys::kLeaveRunningHelperArg});
}

// The helper ends (the user started it a second time, it crashed) while the
// pane says it is active: the pane stops saying so without being asked.
TEST_F(HotkeyPane, AHelperThatEndsIsNoLongerActive) {
  FakeHelper helper;
  publish(helper, {{"code", 96}, {"modifiers", 0x1000}, {"finderOnly", false}, {"registered", true}});
  QDBusConnection bus = QDBusConnection::sessionBus();
  HotkeyRecorder::mChosenHotkey = HotkeyRecorder::Hotkey{0x1000, 96};
  pane->updateStatus();
  ZV_TRY_EQ(pane->StatusTxt->text(), QString("Hot Key Ctrl+F5 is currently active"));
  bus.unregisterService(ZV_BUNDLE_ID ".hotkey");
  ZV_TRY_EQ(pane->StatusTxt->text(), QString(""));
  // One that comes back holding the key is active again.
  ASSERT_TRUE(bus.registerService(ZV_BUNDLE_ID ".hotkey"));
  ZV_TRY_EQ(pane->StatusTxt->text(), QString("Hot Key Ctrl+F5 is currently active"));
}

TEST(LoginItemsTest, MatchingFindsStaleAndDuplicateEntries) {
  QDir(LoginItems::Folder()).removeRecursively();
  QDir().mkpath(LoginItems::Folder());
  auto write = [](const char* file, const QByteArray& text) {
    QFile f(LoginItems::Folder() + "/" + file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
  };
  const QString here = "/opt/zv/libexec/zelvane/ZelvaneHotkey";
  bool needs = true;
  LoginItems::FetchItems();
  EXPECT_FALSE(LoginItems::HasFolderItem(here, "org.zelvane.Zelvane.hotkey", needs));
  EXPECT_FALSE(needs);
  write("org.zelvane.Zelvane.hotkey.desktop",
        "[Desktop Entry]\nName=ZelvaneHotkey\nExec=\"/opt/zv/libexec/zelvane/ZelvaneHotkey\"\n");
  LoginItems::FetchItems();
  EXPECT_TRUE(LoginItems::HasFolderItem(here, "org.zelvane.Zelvane.hotkey", needs));
  EXPECT_FALSE(needs);
  write("old.desktop", "[Desktop Entry]\nName=Old\nExec=/old/place/ZelvaneHotkey\n");
  LoginItems::FetchItems();
  EXPECT_TRUE(LoginItems::HasFolderItem(here, "org.zelvane.Zelvane.hotkey", needs));
  EXPECT_TRUE(needs) << "an entry of a moved copy matches by name";
  LoginItems::RemoveMatching(here, "org.zelvane.Zelvane.hotkey", "zelvanehotkey");
  LoginItems::FetchItems();
  EXPECT_TRUE(LoginItems::ItemsMatching(here, "org.zelvane.Zelvane.hotkey", "ZelvaneHotkey").empty());
  // A path with characters that mean something on an Exec line round-trips.
  const QString odd = "/tmp/a dir/with \"quotes\" and %f/ZelvaneHotkey";
  const QStringList oddArguments{"--a b", "100%", "\"$x\""};
  ASSERT_TRUE(LoginItems::AddFolderItem(odd, "org.zelvane.Zelvane.hotkey", "ZelvaneHotkey", oddArguments));
  LoginItems::FetchItems();
  ASSERT_EQ(LoginItems::ItemsMatching(odd, "", "").size(), size_t(1));
  EXPECT_EQ(LoginItems::ItemsMatching(odd, "", "")[0]->arguments, oddArguments);
  QDir(LoginItems::Folder()).removeRecursively();
}

}  // namespace

#include "hotkey_pane_test.moc"
