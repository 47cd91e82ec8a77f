/*
 * Passes each D-Bus call straight to the service's handler; findInside first has PathsOf turn the
 * URIs into paths, and hands on the refused ones so that they can be named to the user.
 */
#include "app/ZelvaneAdaptor.h"

#include "app/DBusService.h"

ZelvaneAdaptor::ZelvaneAdaptor(DBusService* service) : QDBusAbstractAdaptor(service), mService(service) {}

void ZelvaneAdaptor::HotKey() { mService->handler()->HotKey(); }
void ZelvaneAdaptor::findByName(const QString& text) { mService->handler()->FindByName(text); }
void ZelvaneAdaptor::findInside(const QStringList& uris) {
  QStringList refused;
  std::vector<std::string> folders = DBusService::PathsOf(uris, &refused);
  mService->handler()->FindInside(folders, refused);
}
void ZelvaneAdaptor::Quit() { mService->handler()->QuitRequest(); }
