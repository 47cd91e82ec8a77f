#include "helper/HotkeyHelper.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusServiceWatcher>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>
#include <cstdio>
#include <unistd.h>

#include "core/AppServices.h"
#include "core/SmartPreferences.h"
#include "helper/PortalHotkey.h"
#include "helper/X11Hotkey.h"
#include "platform/QuitSignals.h"
#include "zv/Version.h"

namespace {

constexpr const char* kAppPath = "/org/zelvane/Zelvane";
constexpr const char* kAppInterface = "org.zelvane.Zelvane";
constexpr const char* kHelperPath = "/org/zelvane/Zelvane/hotkey";
constexpr int kAppStartWaitMs = 15000;

void errorLine(const QByteArray& line) {
  std::fprintf(stderr, "%s\n", line.constData());
  std::fflush(stderr);
}

QString appService(const std::string& bundleID) { return QString::fromStdString(bundleID); }
QString helperService(const std::string& bundleID) { return QString::fromStdString(bundleID) + ".hotkey"; }

}  // namespace

HotkeyHelper::HotkeyHelper(Options options) : mOptions(std::move(options)) { setObjectName("HotkeyHelper"); }

HotkeyHelper::~HotkeyHelper() = default;

bool HotkeyHelper::IsFileManagerClass(const QString& wmClass) {
  static const QStringList kClasses = {
      "nautilus", "org.gnome.nautilus", "dolphin", "org.kde.dolphin", "thunar",         "nemo", "caja",
      "pcmanfm",  "pcmanfm-qt",         "spacefm", "konqueror",       "org.gnome.files"};
  return kClasses.contains(wmClass.toLower());
}

QString HotkeyHelper::FindAppExecutable(const QString& helperExecutable) {
  const QString beside = App::ExecutableNear(helperExecutable, {"../../bin/zelvane", "../app/zelvane"});
  return beside.isEmpty() ? QStandardPaths::findExecutable("zelvane") : beside;
}

int HotkeyHelper::Start() {
  // The key, read once. The store is only read: it never writes here.
  {
    SmartPreferences prefs(mOptions.bundleID);
    mKey = Hotkeys::ReadStoredHotkey(prefs);
  }
  if (!mKey.Valid()) {
    errorLine("*** Error: No hotkey defined in prefs ***");
    return 0;
  }

  // One helper per session. A start by the application leaves a running one
  // in place; any other start asks it to go and ends too (opening a running
  // helper again makes it quit).
  QDBusConnection bus = QDBusConnection::sessionBus();
  const QString name = helperService(mOptions.bundleID);
  if (bus.isConnected() && bus.interface()->isServiceRegistered(name)) {
    if (mOptions.leaveRunningHelper) return 0;
    QDBusMessage m = QDBusMessage::createMethodCall(name, kHelperPath, name, "Reopen");
    bus.call(m, QDBus::Block, 2000);
    return 0;
  }

  mSignals = new QuitSignals([this](int) { Quit(); }, this);

  mX11 = std::make_unique<X11Hotkey>();
  if (!mX11->Connect()) {
    // No X display: a Wayland session, where the portal holds global keys.
    mX11.reset();
    registerWithPortal();
  } else {
    // The session's display is gone: so is the session, and the key with it.
    connect(mX11.get(), &X11Hotkey::displayLost, this, [this] {
      errorLine("*** The X display closed: the hot-key helper ends ***");
      Quit();
    });
    connect(mX11.get(), &X11Hotkey::pressed, this, &HotkeyHelper::hotKeyPressed);
    if (mKey.finderOnly) {
      connect(mX11.get(), &X11Hotkey::activeWindowChanged, this, &HotkeyHelper::frontChanged);
      mX11->WatchActiveWindow();
      if (IsFileManagerClass(mX11->ActiveWindowClass())) registerHotKey();
    } else {
      registerHotKey();
    }
  }

  // Published once the key is in place, so what RegisteredHotkey answers is
  // settled from the first call.
  if (bus.isConnected()) {
    bus.registerObject(kHelperPath, this, QDBusConnection::ExportAllSlots);
    if (!bus.registerService(name)) return 0;  // lost a race with another start: that one runs
  }
  return -1;
}

void HotkeyHelper::registerHotKey() {
  if (mX11->Grab(mKey.code, mKey.modifiers)) return;
  // A key that follows the active window needs the grab; a global one may
  // still be had from the portal.
  if (mKey.finderOnly)
    registrationFailed();
  else
    registerWithPortal();
}

void HotkeyHelper::registerWithPortal() {
  if (mPortal) return;  // one session for the life of the helper
  mPortal = std::make_unique<PortalHotkey>(QDBusConnection::sessionBus());
  connect(mPortal.get(), &PortalHotkey::pressed, this, &HotkeyHelper::hotKeyPressed);
  connect(mPortal.get(), &PortalHotkey::failed, this, &HotkeyHelper::registrationFailed);
  mPortal->Bind(PortalHotkey::TriggerFor(mKey.code, mKey.modifiers), QStringLiteral(ZV_APP_NAME " hot key"));
}

void HotkeyHelper::registrationFailed() {
  errorLine(QByteArray("*** Error: Could not register hotkey ") + QByteArray::number(mKey.code) + ", " +
            QByteArray::number(mKey.modifiers, 16).rightJustified(4, '0') + " ***");
}

void HotkeyHelper::frontChanged() {
  if (IsFileManagerClass(mX11->ActiveWindowClass())) {
    if (!mX11->Grabbed()) registerHotKey();
  } else {
    mX11->Ungrab();
  }
}

void HotkeyHelper::hotKeyPressed() { callApplication(); }

void HotkeyHelper::callApplication() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  const QString app = appService(mOptions.bundleID);
  if (bus.isConnected() && bus.interface()->isServiceRegistered(app)) {
    bus.asyncCall(QDBusMessage::createMethodCall(app, kAppPath, kAppInterface, "HotKey"));
    return;
  }
  if (mWaitingForApp) return;  // a start is under way; its HotKey comes when it is up

  // Start the application, then hand it the key once its name appears.
  const QString exe = mOptions.appExecutable;
  if (exe.isEmpty()) {
    errorLine("*** Error: Could not locate app with creator 'ZvNl' (Zelvane) ***");
    return;
  }
  if (bus.isConnected()) {
    auto* watcher = new QDBusServiceWatcher(app, bus, QDBusServiceWatcher::WatchForRegistration, this);
    auto* timeout = new QTimer(watcher);
    timeout->setSingleShot(true);
    mWaitingForApp = true;
    auto done = [this, watcher] {
      mWaitingForApp = false;
      watcher->deleteLater();
    };
    connect(watcher, &QDBusServiceWatcher::serviceRegistered, this, [app, done] {
      QDBusConnection::sessionBus().asyncCall(QDBusMessage::createMethodCall(app, kAppPath, kAppInterface, "HotKey"));
      done();
    });
    connect(timeout, &QTimer::timeout, this, done);
    timeout->start(kAppStartWaitMs);
  }
  qint64 pid = 0;
  if (!QProcess::startDetached(exe, {}, QString(), &pid)) {
    errorLine("*** Error: Could not launch app with creator 'ZvNl' (Zelvane): -1 ***");
    mWaitingForApp = false;
  }
}

void HotkeyHelper::Quit() {
  QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
}

void HotkeyHelper::Reopen() { Quit(); }

QVariantMap HotkeyHelper::RegisteredHotkey() {
  const bool grabbed = mX11 && mX11->Grabbed();
  const bool bound = mPortal && mPortal->Bound();
  return {{"code", mKey.code},
          {"modifiers", mKey.modifiers},
          {"finderOnly", mKey.finderOnly},
          {"registered", grabbed || bound},
          {"via", grabbed ? QStringLiteral("x11")
                  : bound ? QStringLiteral("portal")
                          : QString()},
          {"trigger", bound ? mPortal->TriggerDescription() : QString()}};
}
