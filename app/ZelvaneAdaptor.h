#pragma once
// ZelvaneAdaptor: the application's own interface org.zelvane.Zelvane of its
// D-Bus service (app/DBusService.h): the hot key, the Services requests and
// Quit, each handed to the service's handler.
//
// GUI thread only.
#include <QDBusAbstractAdaptor>
#include <QString>
#include <QStringList>

class DBusService;

/// org.zelvane.Zelvane
class ZelvaneAdaptor : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.zelvane.Zelvane")
 public:
  explicit ZelvaneAdaptor(DBusService* service);
 public Q_SLOTS:
  void HotKey();
  void findByName(const QString& text);
  void findInside(const QStringList& uris);
  void Quit();

 private:
  DBusService* mService;
};
