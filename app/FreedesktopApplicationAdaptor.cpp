/*
 * Passes Activate and Open from the bus to the service's handler; URIs that PathsOf leaves out are
 * dropped unreported, as no list is given for them.
 */
#include "app/FreedesktopApplicationAdaptor.h"

#include "app/DBusService.h"

FreedesktopApplicationAdaptor::FreedesktopApplicationAdaptor(DBusService* service)
    : QDBusAbstractAdaptor(service), mService(service) {}

void FreedesktopApplicationAdaptor::Activate(const QVariantMap&) { mService->handler()->ActivateRequest(); }

void FreedesktopApplicationAdaptor::Open(const QStringList& uris, const QVariantMap&) {
  mService->handler()->OpenDocuments(DBusService::PathsOf(uris));
}

void FreedesktopApplicationAdaptor::ActivateAction(const QString&, const QVariantList&, const QVariantMap&) {}
