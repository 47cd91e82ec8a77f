#include "prefs/HotkeyRecorder.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusReply>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QProcess>
#include <QVBoxLayout>
#include <algorithm>

#include "core/AppServices.h"
#include "core/Exceptions.h"
#include "core/KeyCodes.h"
#include "core/PrefKeys.h"
#include "core/SmartPreferences.h"
#include "core/StandardDeferrer.h"
#include "core/Tr.h"
#include "prefs/LoginItems.h"
#include "prefs/WrapButton.h"
#include "ui/AppShell.h"
#include "ui/ControlGeometry.h"
#include "ui/FlowLabel.h"
#include "zv/Version.h"

std::optional<HotkeyRecorder::Hotkey> HotkeyRecorder::mChosenHotkey;
bool HotkeyRecorder::gHotkeyInFinderOnly = false;
bool HotkeyRecorder::gIsLoginItem = false;
bool HotkeyRecorder::gDidCheck = false;

namespace {

const QString kHelperName = "ZelvaneHotkey";
constexpr int kQuitWaitMs = 2100;
constexpr int kStartupDeferralMs = 1000;

QString gAgentPathForTesting;
int gAgentStarts = 0;
QStringList gLastAgentArguments;
bool gLoggedMissingAgent = false;

QString helperBundleID() { return QStringLiteral(ZV_BUNDLE_ID ".hotkey"); }
QString helperPath() { return QStringLiteral("/org/zelvane/Zelvane/hotkey"); }

// The helper's last answer to RegisteredHotkey (empty: none runs or it has
// not answered yet). Asked asynchronously, so a helper that hangs never holds
// up the event loop; the answer refreshes the pane that asked.
QVariantMap gRegistration;

void askRegistration(QPointer<HotkeyRecorder> pane) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return;
  QDBusMessage m = QDBusMessage::createMethodCall(helperBundleID(), helperPath(), helperBundleID(), "RegisteredHotkey");
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(m, 2000), qApp);
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, qApp, [watcher, pane] {
    watcher->deleteLater();
    QDBusPendingReply<QVariantMap> reply = *watcher;
    const QVariantMap now = reply.isValid() ? reply.value() : QVariantMap();
    if (now == gRegistration) return;
    gRegistration = now;
    if (pane) pane->updateStatus();
  });
}

// The application's own start: a helper that already runs stays, and the
// start ends by itself (ZelvaneHotkey's rule for this argument).
QStringList agentArguments() { return {QString::fromLatin1(Hotkeys::kLeaveRunningHelperArg)}; }

void startAgent(const QString& agent) {
  ++gAgentStarts;
  gLastAgentArguments = agentArguments();
  QProcess::startDetached(agent, gLastAgentArguments);
}

// Whether a login item starts `agent`; `needsUpdate` also when that item
// starts it without the application's arguments (written by an older copy).
bool hasLoginItem(const QString& agent, bool& needsUpdate) {
  if (agent.isEmpty() || !LoginItems::HasFolderItem(agent, helperBundleID(), needsUpdate)) return false;
  for (const LoginItems::ItemPtr& item : LoginItems::ItemsMatching(agent, QString(), QString()))
    if (item->arguments != agentArguments()) needsUpdate = true;
  return true;
}

}  // namespace

HotkeyRecorder::HotkeyRecorder(QWidget* parent) : QWidget(parent) {
  setObjectName("HotkeyRecorder1");
  setMinimumSize(360, 168);
  setFocusPolicy(Qt::NoFocus);

  // Laid out, so that at any font every text shows whole: the captions wrap
  // where the window is narrower than one line of them.
  GroupBox1 = new QGroupBox(Tr::Hot_Key_for_launching_Zelvane(), this);
  HotkeyEdit = new Hotkeys::HotkeySettingButton(GroupBox1);
  HotkeyEdit->setObjectName("HotkeyEdit");
  HotkeyEdit->setFixedSize(240, std::max(22, HotkeyEdit->fontMetrics().height() + 6));
  HotkeyClear = new Hotkeys::ClearPushButton(HotkeyEdit);
  HotkeyClear->setObjectName("HotkeyClear");
  HotkeyClear->setGeometry(240 - 18 - 3, (HotkeyEdit->height() - 18) / 2, 18, 18);
  HotkeyLabel = new FlowLabel(Tr::Hot_Key(), GroupBox1);
  HotkeyLabel->setObjectName("HotkeyLabel");
  HotkeyFinderOnly = new WrapRadioButton(Tr::Works_only_in_Finder(), GroupBox1);
  HotkeyFinderOnly->setObjectName("HotkeyFinderOnly");
  HotkeyFinderOnly->setEnabled(false);
  HotkeyGlobally = new WrapRadioButton(Tr::Works_globally(), GroupBox1);
  HotkeyGlobally->setObjectName("HotkeyGlobally");
  HotkeyGlobally->setEnabled(false);
  // Both start unselected: the first status refresh selects one.
  HotkeyFinderOnly->setAutoExclusive(false);
  HotkeyGlobally->setAutoExclusive(false);
  AtLoginChk = new WrapCheckBox(Tr::Install_Hot_Key_at_Login(), GroupBox1);
  AtLoginChk->setObjectName("AtLoginChk");
  AtLoginChk->setEnabled(false);
  StatusTxt = new QLabel(GroupBox1);
  StatusTxt->setObjectName("StatusTxt");
  StatusTxt->setWordWrap(true);
  QFont small = StatusTxt->font();
  small.setPixelSize(UITools::ScaledToFont(11));
  StatusTxt->setFont(small);
  setTabOrder(HotkeyEdit, HotkeyFinderOnly);
  setTabOrder(HotkeyFinderOnly, HotkeyGlobally);
  setTabOrder(HotkeyGlobally, AtLoginChk);

  // The label takes its optimal width; the field keeps 5 px after it.
  HotkeyLabel->setFixedWidth(HotkeyLabel->GetOptimalWidth());
  auto* keyRow = new QHBoxLayout;
  keyRow->setSpacing(5);
  keyRow->addWidget(HotkeyLabel);
  keyRow->addWidget(HotkeyEdit);
  keyRow->addStretch(1);
  auto* rows = new QVBoxLayout(GroupBox1);
  // The box's own margins (its title, its frame) are inside these.
  const QMargins gm = GroupBox1->contentsMargins();
  rows->setContentsMargins(std::max(0, 15 - gm.left()), std::max(4, 27 - gm.top()), std::max(0, 12 - gm.right()),
                           std::max(2, 5 - gm.bottom()));
  rows->setSpacing(5);
  rows->addLayout(keyRow);
  rows->addSpacing(3);
  rows->addWidget(HotkeyFinderOnly);
  rows->addWidget(HotkeyGlobally);
  rows->addSpacing(7);
  rows->addWidget(AtLoginChk);
  rows->addSpacing(4);
  rows->addWidget(StatusTxt);
  rows->addStretch(1);
  auto* whole = new QVBoxLayout(this);
  whole->setContentsMargins(0, 0, 0, 0);
  whole->addWidget(GroupBox1);

  LoginCheckTimer.setSingleShot(true);
  LoginCheckTimer.setInterval(0);
  UpdateTimer.setSingleShot(true);
  UpdateTimer.setInterval(500);

  connect(HotkeyEdit, &Hotkeys::HotkeySettingButton::Action, this, &HotkeyRecorder::HotkeyEdit_Action);
  connect(HotkeyEdit, &Hotkeys::HotkeySettingButton::LostFocus, this, &HotkeyRecorder::cancelHotkeyInput);
  connect(HotkeyClear, &Hotkeys::ClearPushButton::Action, this, &HotkeyRecorder::clearHotKey);
  // A radio button or check box changed by the program reports like a click.
  connect(HotkeyFinderOnly, &QRadioButton::toggled, this, [this](bool on) {
    if (on) HotkeyFinderOnly_Action();
  });
  connect(HotkeyGlobally, &QRadioButton::toggled, this, [this](bool on) {
    if (on) HotkeyGlobally_Action();
  });
  connect(AtLoginChk, &QCheckBox::toggled, this, &HotkeyRecorder::AtLoginChk_Action);
  connect(&LoginCheckTimer, &QTimer::timeout, this, &HotkeyRecorder::LoginCheckTimer_Action);
  connect(&UpdateTimer, &QTimer::timeout, this, &HotkeyRecorder::UpdateTimer_Action);

  // The status line follows the helper: when it ends (a second start by the
  // user, a crash, the display gone) the pane stops saying "active" at once,
  // and a helper that comes is asked what it holds. What was learnt before
  // this pane watched may be stale.
  gRegistration.clear();
  auto* helperWatcher = new QDBusServiceWatcher(helperBundleID(), QDBusConnection::sessionBus(),
                                                QDBusServiceWatcher::WatchForOwnerChange, this);
  connect(helperWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this, [this] {
    gRegistration.clear();
    updateStatus();
  });
}

HotkeyRecorder::~HotkeyRecorder() {
  // The window closes in QWidget's destructor, after this part of the pane is
  // gone: the key field then loses the focus, and its signals must no longer
  // reach this pane's slots.
  for (QObject* child : findChildren<QObject*>()) QObject::disconnect(child, nullptr, this, nullptr);
  Hotkeys::StopListening();
}

void HotkeyRecorder::Setup() {
  DelayedCheckLoginItem();
  mWasEnabledAtStart = mChosenHotkey.has_value();
  if (App::RunsAsRoot() && App::GotRelaunchedAsRoot()) {
    mCanAccessLoginItems = false;
  } else {
    mCanAccessLoginItems = true;
    mNeedsUpdateLoginStatus = true;
  }
  showHotKey(mChosenHotkey);
}

void HotkeyRecorder::Reset() {
  gDidCheck = false;
  Setup();
}

void HotkeyRecorder::Close() {
  LoginCheckTimer.stop();
  UpdateTimer.stop();
  Hotkeys::StopListening();
  if (!mChosenHotkey && gIsLoginItem) removeAllHotkeyApps();
}

// ---------------------------------------------------------------- recording

void HotkeyRecorder::HotkeyEdit_Action() {
  QPointer<HotkeyRecorder> self(this);
  Hotkeys::SetKeyChangeDelegate([self](bool flags, int32_t mask, int32_t code) {
    if (self) self->KeyChange(flags, mask, code);
  });
  Hotkeys::StartListening();
  showHotKey(Hotkey{0, -1});
  HotkeyEdit->setFocus(Qt::OtherFocusReason);
}

void HotkeyRecorder::KeyChange(bool isFlagsChange, int32_t mask, int32_t code) {
  if (isFlagsChange || code < 0) {
    showHotKey(Hotkey{mask, -1});
    return;
  }
  constexpr int32_t kEscape = 53;
  if (code == kEscape && mask == 0) {
    cancelHotkeyInput();
    return;
  }
  const std::optional<uint32_t> keysym = KeyNameManager::KeysymForKeyCode(code);
  if (keysym == uint32_t('.') && mask == KeyModifiers::cmdKey) {
    cancelHotkeyInput();
    return;
  }
  if (mask == 0 || mask == KeyModifiers::shiftKey) {
    const bool allowed = KeyNameManager::IsFunctionKey(code) || KeyNameManager::IsKeypadKey(code) ||
                         (mask == KeyModifiers::shiftKey && (keysym == uint32_t(' ') || code == kEscape));
    if (!allowed) {
      QApplication::beep();
      return;
    }
  }
  Hotkeys::StopListening();
  mChosenHotkey = Hotkey{mask, code};
  gHotkeyInFinderOnly = HotkeyFinderOnly->isChecked();
  prefsHotkeySave();
  if (!mWasEnabledAtStart && !AtLoginChk->isChecked()) AtLoginChk->setChecked(true);
  showHotKey(mChosenHotkey);
}

void HotkeyRecorder::showHotKey(const std::optional<Hotkey>& value, bool) {
  const int32_t mask = value ? value->first : -1;
  const int32_t key = value ? value->second : -1;
  if (key < 0 && mask < 0) {
    HotkeyEdit->SetTextSize(11);
    HotkeyEdit->SetTextColor(QColor(0x888888));
    HotkeyEdit->SetCaption(Tr::click_to_set());
    HotkeyClear->setVisible(false);
  } else if (key < 0 && mask == 0) {
    HotkeyEdit->SetTextSize(11);
    HotkeyEdit->SetTextColor(Qt::black);
    HotkeyEdit->SetCaption(Tr::now_press_key_combo());
    HotkeyClear->setVisible(true);
  } else if (key < 0) {
    HotkeyEdit->SetTextSize(11);
    HotkeyEdit->SetTextColor(Qt::black);
    HotkeyEdit->SetCaption(ShortcutRecorder::StringForModifiers(mask));
    HotkeyClear->setVisible(true);
  } else {
    HotkeyEdit->SetTextSize(13);
    HotkeyEdit->SetTextColor(Qt::black);
    HotkeyEdit->SetCaption(ShortcutRecorder::StringForModifiersAndKeyCode(mask, key));
    HotkeyClear->setVisible(true);
  }
  updateStatus();
}

void HotkeyRecorder::cancelHotkeyInput() {
  if (!Hotkeys::IsListening()) return;
  Hotkeys::StopListening();
  showHotKey(mChosenHotkey);
}

void HotkeyRecorder::clearHotKey() {
  if (!mCanAccessLoginItems) return;
  Hotkeys::StopListening();
  mChosenHotkey.reset();
  prefsHotkeySave();
  showHotKey(std::nullopt);
}

// ---------------------------------------------------------- preferences

void HotkeyRecorder::prefsHotkeyLoad() {
  SmartPreferences& prefs = App::Prefs();
  gHotkeyInFinderOnly = prefs.GetBool(PrefKey::HotkeyFinderOnly, false);
  const Hotkeys::StoredHotkey stored = Hotkeys::ReadStoredHotkey(prefs);
  if (stored.Valid())
    mChosenHotkey = Hotkey{stored.modifiers, stored.code};
  else
    mChosenHotkey.reset();
}

void HotkeyRecorder::prefsHotkeySave() {
  if (mCanAccessLoginItems) {
    SmartPreferences& prefs = App::Prefs();
    if (mChosenHotkey) {
      prefs.SetValue(PrefKey::HotkeyModifiers, int64_t(mChosenHotkey->first));
      prefs.SetValue(PrefKey::HotkeyCode, int64_t(mChosenHotkey->second));
      prefs.SetValue(PrefKey::HotkeyFinderOnly, gHotkeyInFinderOnly);
    } else {
      prefs.Remove(PrefKey::HotkeyModifiers);
      prefs.Remove(PrefKey::HotkeyCode);
    }
    prefs.Sync(true);
    NotifyHotkeyAgent();
  }
  updateStatus();
}

void HotkeyRecorder::updateStatus() {
  const bool hasKey = mChosenHotkey.has_value();
  const bool writable = mCanAccessLoginItems;
  HotkeyGlobally->setEnabled(hasKey && writable);
  HotkeyFinderOnly->setEnabled(hasKey && writable);
  if (!mNeedsUpdateLoginStatus) AtLoginChk->setEnabled(hasKey && writable);
  if (!writable) {
    HotkeyEdit->setEnabled(false);
    HotkeyEdit->SetTextColor(QColor(0x6C6C6C));
    HotkeyClear->setEnabled(false);
    HotkeyLabel->setEnabled(false);
  }
  mSettingUp = true;
  if (HotkeyGlobally->isChecked() == gHotkeyInFinderOnly) HotkeyGlobally->setChecked(!gHotkeyInFinderOnly);
  if (HotkeyFinderOnly->isChecked() != gHotkeyInFinderOnly) HotkeyFinderOnly->setChecked(gHotkeyInFinderOnly);
  mSettingUp = false;

  if (hasKey) askRegistration(this);
  QString text;
  if (!hasKey) {
    text = writable ? Tr::Hot_Key_is_currently_not() : Tr::CantCheckLoginAsRoot();
    UpdateTimer.stop();
  } else if (agentHoldsChosenKey()) {
    text = Tr::Hot_Key_0_is_currently().replace(
        "^0", ShortcutRecorder::StringForModifiersAndKeyCode(mChosenHotkey->first, mChosenHotkey->second));
    UpdateTimer.stop();
  } else if (writable) {
    text.clear();
    UpdateTimer.start();
  } else {
    text = Tr::CantCheckLoginAsRoot();
  }
  StatusTxt->setText(text);
  if (mNeedsUpdateLoginStatus && mCanAccessLoginItems) LoginCheckTimer.start();
}

void HotkeyRecorder::HotkeyFinderOnly_Action() { radioAction(true); }
void HotkeyRecorder::HotkeyGlobally_Action() { radioAction(false); }

void HotkeyRecorder::radioAction(bool finderOnly) {
  // Keep the pair exclusive (both may start unselected).
  QRadioButton* other = finderOnly ? HotkeyGlobally : HotkeyFinderOnly;
  if (other->isChecked()) {
    const bool was = mSettingUp;
    mSettingUp = true;
    other->setChecked(false);
    mSettingUp = was;
  }
  gHotkeyInFinderOnly = finderOnly;
  prefsHotkeySave();
}

void HotkeyRecorder::UpdateTimer_Action() {
  UpdateTimer.stop();
  updateStatus();
}

// --------------------------------------------------------------- the helper

void HotkeyRecorder::setAgentPath(const QString& path) { gAgentPathForTesting = path; }
int HotkeyRecorder::agentStarts() { return gAgentStarts; }
QStringList HotkeyRecorder::lastAgentArguments() { return gLastAgentArguments; }

QString HotkeyRecorder::AgentPath() {
  if (!gAgentPathForTesting.isNull()) return gAgentPathForTesting;
  const QString agent = App::ExecutableNear(QCoreApplication::applicationFilePath(),
                                            {"../libexec/zelvane/ZelvaneHotkey", "../helper/ZelvaneHotkey"});
  if (!agent.isEmpty()) return agent;
  if (!gLoggedMissingAgent) {
    gLoggedMissingAgent = true;
    Exceptions::LogToFile("Can't locate hotkey helper");
  }
  return QString();
}

QString HotkeyRecorder::isAgentRunning() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return QString();
  QDBusReply<uint> pid = bus.interface()->servicePid(helperBundleID());
  if (!pid.isValid()) return QString();
  const QString exe = QFileInfo(QString("/proc/%1/exe").arg(pid.value())).symLinkTarget();
  return exe.isEmpty() ? QString("/proc/%1/exe").arg(pid.value()) : exe;
}

bool HotkeyRecorder::agentHoldsChosenKey() {
  if (!mChosenHotkey) return false;
  const QVariantMap& r = gRegistration;
  // In file-manager-only mode the helper holds the grab only while a file
  // manager is in front (never while this pane is): the key it read counts.
  const bool holds = r.value("registered").toBool() || r.value("finderOnly").toBool();
  return !r.isEmpty() && holds && r.value("code").toInt() == mChosenHotkey->second &&
         r.value("modifiers").toInt() == mChosenHotkey->first;
}

void HotkeyRecorder::NotifyHotkeyAgent() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  auto relaunch = [] {
    if (!mChosenHotkey) return;
    const QString agent = AgentPath();
    if (!agent.isEmpty()) startAgent(agent);
  };
  if (!bus.isConnected() || !bus.interface()->isServiceRegistered(helperBundleID())) {
    relaunch();
    return;
  }
  // Ask it to go, then wait for its name to vanish: a watcher and a time
  // limit, never a loop on the event-loop thread.
  auto* watcher = new QDBusServiceWatcher(helperBundleID(), bus, QDBusServiceWatcher::WatchForUnregistration, qApp);
  auto* limit = new QTimer(watcher);
  limit->setSingleShot(true);
  auto fired = std::make_shared<bool>(false);
  auto finish = [watcher, fired, relaunch] {
    if (*fired) return;
    *fired = true;
    watcher->deleteLater();
    relaunch();
  };
  QObject::connect(watcher, &QDBusServiceWatcher::serviceUnregistered, watcher, finish);
  QObject::connect(limit, &QTimer::timeout, watcher, finish);
  limit->start(kQuitWaitMs);
  bus.asyncCall(QDBusMessage::createMethodCall(helperBundleID(), helperPath(), helperBundleID(), "Quit"));
}

void HotkeyRecorder::PerformStartupCheck() {
  prefsHotkeyLoad();
  if (mChosenHotkey) {
    StandardDeferrer::Enqueue([] { DelayedCheckLoginItem(); }, kStartupDeferralMs);
  } else {
    if (!isAgentRunning().isEmpty()) NotifyHotkeyAgent();
    removeAllHotkeyApps();
  }
}

void HotkeyRecorder::DelayedCheckLoginItem() {
  if (gDidCheck) return;
  gDidCheck = true;
  if (App::IsQuitting()) return;
  LoginItems::FetchItems();
  const QString agent = AgentPath();
  bool needsUpdate = false;
  const bool installed = hasLoginItem(agent, needsUpdate);
  gIsLoginItem = installed;
  if (App::RunsAsRoot()) return;
  if (needsUpdate && !agent.isEmpty()) {
    LoginItems::RemoveMatching(agent, helperBundleID(), QFileInfo(agent).fileName());
    installLoginItem(agent);
  }
  const QString running = isAgentRunning();
  const bool restart = running.isEmpty() || needsUpdate || agent.isEmpty() ||
                       QFileInfo(running).canonicalFilePath() != QFileInfo(agent).canonicalFilePath();
  if (restart) NotifyHotkeyAgent();
}

void HotkeyRecorder::removeAllHotkeyApps() {
  LoginItems::RemoveMatching(AgentPath(), helperBundleID(), kHelperName);
  gIsLoginItem = false;
}

void HotkeyRecorder::installLoginItem(const QString& agent) {
  if (agent.isEmpty()) return;
  gIsLoginItem = LoginItems::AddFolderItem(agent, helperBundleID(), kHelperName, agentArguments());
}

void HotkeyRecorder::AtLoginChk_Action() {
  if (!mCanAccessLoginItems || mSettingUp) return;
  if (AtLoginChk->isChecked()) {
    const QString agent = AgentPath();
    if (!gIsLoginItem && !agent.isEmpty()) {
      LoginItems::RemoveMatching(agent, helperBundleID(), QFileInfo(agent).fileName());
      installLoginItem(agent);
    }
  } else {
    removeAllHotkeyApps();
  }
  mNeedsUpdateLoginStatus = true;
  updateStatus();
}

void HotkeyRecorder::LoginCheckTimer_Action() {
  LoginCheckTimer.stop();
  mNeedsUpdateLoginStatus = false;
  const bool hasKey = mChosenHotkey.has_value();
  bool needsUpdate = false;
  LoginItems::FetchItems();
  const QString agent = AgentPath();
  gIsLoginItem = hasLoginItem(agent, needsUpdate);
  if (gIsLoginItem && needsUpdate) {
    // Duplicates are removed, not added to.
    LoginItems::RemoveMatching(agent, helperBundleID(), QFileInfo(agent).fileName());
    installLoginItem(agent);
  }
  if (AtLoginChk->isChecked() != gIsLoginItem) {
    mSettingUp = true;
    AtLoginChk->setChecked(gIsLoginItem);
    mSettingUp = false;
  }
  AtLoginChk->setEnabled(hasKey);
}
