#include "app/ZelvaneAdaptor.h"

#include "app/DBusService.h"

ZelvaneAdaptor::ZelvaneAdaptor(DBusService* service) : QDBusAbstractAdaptor(service), mService(service) {}

void ZelvaneAdaptor::HotKey() { mService->handler()->HotKey(); }
void ZelvaneAdaptor::findByName(const QString& text) { mService->handler()->FindByName(text); }
void ZelvaneAdaptor::findInside(const QStringList& uris) {
  mService->handler()->FindInside(DBusService::PathsOf(uris));
}
void ZelvaneAdaptor::Quit() { mService->handler()->QuitRequest(); }
