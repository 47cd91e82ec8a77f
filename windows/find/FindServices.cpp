#include "windows/find/FindServices.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>
#include <QApplication>
#include <QCoreApplication>

#include "results/FindResults.h"
#include "search/SaveableSearchInfo.h"

namespace FindServices {
namespace {
OpenResultsHook gOpenResults;
PassResultsHook gPassResults;
RelaunchAsRootHook gRelaunch;
NotifyHook gNotify;
std::function<void()> gCheckToQuit;
PositionWindowHook gPosition;
std::function<void()> gBeep;

// The desktop notification service (freedesktop Notifications); the action
// button becomes the "default" action. Asynchronous: the answer, or its
// absence, arrives on the event loop.
void NotifyOverDBus(const Notice& n, std::function<void(bool)> done) {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    done(false);
    return;
  }
  QDBusMessage call = QDBusMessage::createMethodCall("org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                                     "org.freedesktop.Notifications", "Notify");
  QString body = n.subtitle.isEmpty() ? n.informativeText : n.subtitle + "\n" + n.informativeText;
  QStringList actions;
  if (!n.actionButtonTitle.isEmpty()) actions << "default" << n.actionButtonTitle;
  if (!n.otherButtonTitle.isEmpty()) actions << "other" << n.otherButtonTitle;
  QVariantMap hints;
  if (!n.soundName.isEmpty()) hints.insert("sound-name", n.soundName);
  call << QCoreApplication::applicationName() << uint(0) << QString() << n.title << body << actions << hints
       << int(-1);
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
  QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, done](QDBusPendingCallWatcher*) {
    const bool ok = !watcher->isError();
    watcher->deleteLater();
    done(ok);
  });
}
}  // namespace

void SetOpenResultsHook(OpenResultsHook hook) { gOpenResults = std::move(hook); }
void OpenResults(std::shared_ptr<FindResults> results, std::shared_ptr<SaveableSearchInfo> doc) {
  if (gOpenResults) gOpenResults(std::move(results), std::move(doc));
}

void SetPassResultsHook(PassResultsHook hook) { gPassResults = std::move(hook); }
void PassResults(const std::string& app, const std::vector<std::string>& paths) {
  if (gPassResults) gPassResults(app, paths);
}

void SetRelaunchAsRootHook(RelaunchAsRootHook hook) { gRelaunch = std::move(hook); }
void RelaunchAsRoot(QWidget* window, std::vector<std::string> args, std::function<void(bool)> done) {
  if (gRelaunch) {
    gRelaunch(window, std::move(args), std::move(done));
  } else if (done) {
    done(false);
  }
}

void SetNotifyHook(NotifyHook hook) { gNotify = std::move(hook); }
void Notify(const Notice& notice, std::function<void(bool)> done) {
  if (!done) done = [](bool) {};
  if (gNotify) {
    gNotify(notice, std::move(done));
  } else {
    NotifyOverDBus(notice, std::move(done));
  }
}

void SetCheckToQuitHook(std::function<void()> hook) { gCheckToQuit = std::move(hook); }
void CheckToQuit() {
  if (gCheckToQuit) gCheckToQuit();
}

void SetPositionWindowHook(PositionWindowHook hook) { gPosition = std::move(hook); }
void PositionWindow(QWidget* window, const QString& key, const QString& title) {
  if (gPosition) gPosition(window, key, title);
}

void SetBeepHook(std::function<void()> hook) { gBeep = std::move(hook); }
void Beep() {
  if (gBeep) {
    gBeep();
  } else {
    QApplication::beep();
  }
}

}  // namespace FindServices
