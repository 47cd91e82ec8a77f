#include "app/DBusService.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusReply>

#include "app/FreedesktopApplicationAdaptor.h"
#include "app/ZelvaneAdaptor.h"
#include "fs/CFURL.h"
#include "platform/PercentEncoding.h"

DBusService::DBusService(const QDBusConnection& bus, Handler* handler, QObject* parent)
    : QObject(parent), mBus(bus), mHandler(handler) {
  // Each adaptor is a child of the service, which deletes it. Both must exist before Register,
  // since ExportAdaptors exports the adaptors found among the object's children.
  new FreedesktopApplicationAdaptor(this);
  new ZelvaneAdaptor(this);
}

DBusService::~DBusService() {
  // A copy that found the name taken has nothing to give back.
  if (mRegistered) {
    mBus.unregisterObject(QString::fromLatin1(kObjectPath));
    mBus.unregisterService(QString::fromLatin1(kServiceName));
  }
}

DBusService::Claim DBusService::Register() {
  if (!mBus.isConnected() || !mBus.interface()) return Claim::NoBus;
  const QString name = QString::fromLatin1(kServiceName);
  // Without queueing, a taken name is answered at once, and refusing replacement keeps a later
  // start from taking it over.
  const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> reply = mBus.interface()->registerService(
      name, QDBusConnectionInterface::DontQueueService, QDBusConnectionInterface::DontAllowReplacement);
  if (!reply.isValid()) return Claim::NoBus;
  if (reply.value() != QDBusConnectionInterface::ServiceRegistered) return Claim::AnotherRuns;
  mRegistered = mBus.registerObject(QString::fromLatin1(kObjectPath), this, QDBusConnection::ExportAdaptors);
  if (!mRegistered) {
    // A name without its object would draw later starts to a copy that cannot answer them, so it
    // is released.
    mBus.interface()->unregisterService(name);
    return Claim::NoBus;
  }
  return Claim::Owner;
}

bool DBusService::HandOver(const QDBusConnection& bus, const std::vector<std::string>& paths) {
  if (!bus.isConnected()) return false;
  QDBusMessage msg =
      QDBusMessage::createMethodCall(QString::fromLatin1(kServiceName), QString::fromLatin1(kObjectPath),
                                     QStringLiteral("org.freedesktop.Application"),
                                     paths.empty() ? QStringLiteral("Activate") : QStringLiteral("Open"));
  if (!paths.empty()) msg << UrisOf(paths);
  // Both methods take a map of platform data as their last argument, sent empty here.
  msg << QVariantMap();
  const QDBusMessage reply = bus.call(msg, QDBus::Block, 10000);
  // An error reply, which is also what a timeout gives, is not a ReplyMessage and yields false.
  return reply.type() == QDBusMessage::ReplyMessage;
}

bool DBusService::HandOverServicesRequest(const QDBusConnection& bus, const QString& name, const QString& text,
                                          const std::vector<std::string>& paths) {
  if (!bus.isConnected()) return false;
  // Any other name is sent as findInside.
  const bool byName = name == QLatin1String("findByName");
  QDBusMessage msg = QDBusMessage::createMethodCall(
      QString::fromLatin1(kServiceName), QString::fromLatin1(kObjectPath), QString::fromLatin1(kInterface),
      byName ? QStringLiteral("findByName") : QStringLiteral("findInside"));
  if (byName)
    msg << text;
  else
    msg << UrisOf(paths);
  const QDBusMessage reply = bus.call(msg, QDBus::Block, 10000);
  return reply.type() == QDBusMessage::ReplyMessage;
}

QStringList DBusService::UrisOf(const std::vector<std::string>& paths) {
  QStringList out;
  for (const std::string& p : paths) out << QString::fromLatin1("file://" + Platform::PercentEncodePath(p));
  return out;
}

std::vector<std::string> DBusService::PathsOf(const QStringList& uris, QStringList* refused) {
  std::vector<std::string> out;
  for (const QString& u : uris) {
    CoreFoundation::CFURL url(u.toStdString());
    // A URI that does not parse, has another scheme or has no path ends as an empty string.
    std::string path = url && url.Scheme() == "file" ? url.Path() : std::string();
    if (!path.empty())
      out.push_back(std::move(path));
    else if (refused)
      refused->push_back(u);
  }
  return out;
}
