#include "platform/FileManager1.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusReply>
#include <QStringList>

namespace FileManager1 {
namespace {

const char* const kService = "org.freedesktop.FileManager1";
const char* const kPath = "/org/freedesktop/FileManager1";

bool call(const char* method, const std::vector<std::string>& uris, const std::string& startupId, int timeoutMs) {
  if (uris.empty() || !Available()) return false;
  QStringList list;
  for (const std::string& u : uris) list << QString::fromUtf8(u.c_str());
  QDBusMessage msg = QDBusMessage::createMethodCall(kService, kPath, kService, method);
  msg << list << QString::fromUtf8(startupId.c_str());
  QDBusMessage reply = QDBusConnection::sessionBus().call(msg, QDBus::Block, timeoutMs);
  if (reply.type() == QDBusMessage::ReplyMessage) return true;
  // A file manager the bus had to start first often answers later than we
  // wait, yet it has the request and shows the items once it is up: only a
  // refusal counts as not shown, or the caller's fallback opens a second
  // window beside the one still coming.
  const QDBusError::ErrorType error = QDBusError(reply).type();
  return error == QDBusError::NoReply || error == QDBusError::Timeout;
}

}  // namespace

bool Available() {
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected() || !bus.interface()) return false;
  QDBusConnectionInterface* iface = bus.interface();
  QDBusReply<bool> registered = iface->isServiceRegistered(kService);
  if (registered.isValid() && registered.value()) return true;
  QDBusReply<QStringList> activatable = bus.call(QDBusMessage::createMethodCall(
      "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListActivatableNames"));
  return activatable.isValid() && activatable.value().contains(kService);
}

bool ShowItems(const std::vector<std::string>& uris, const std::string& startupId, int timeoutMs) {
  return call("ShowItems", uris, startupId, timeoutMs);
}

bool ShowItemProperties(const std::vector<std::string>& uris, const std::string& startupId, int timeoutMs) {
  return call("ShowItemProperties", uris, startupId, timeoutMs);
}

}  // namespace FileManager1
