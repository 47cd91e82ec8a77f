#pragma once
// FreedesktopApplicationAdaptor: the interface org.freedesktop.Application of
// the application's D-Bus service (app/DBusService.h). Activate and Open go
// to the service's handler; ActivateAction does nothing.
//
// GUI thread only.
#include <QDBusAbstractAdaptor>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

class DBusService;

/// org.freedesktop.Application
class FreedesktopApplicationAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Application")
 public:
  explicit FreedesktopApplicationAdaptor(DBusService* service);
 public Q_SLOTS:
  void Activate(const QVariantMap& platformData);
  void Open(const QStringList& uris, const QVariantMap& platformData);
  void ActivateAction(const QString& name, const QVariantList& parameter, const QVariantMap& platformData);

 private:
  DBusService* mService;
};
