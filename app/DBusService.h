#pragma once
// The application's D-Bus service on the session bus (the contract is in
// docs/platform.md): bus name org.zelvane.Zelvane, object /org/zelvane/Zelvane,
// interfaces org.freedesktop.Application (Activate, Open, ActivateAction) and
// org.zelvane.Zelvane (HotKey, findByName, findInside, Quit). It stands in
// for the Apple events, the open-document events and the Services requests,
// and tells a second start that the application already runs. Each
// interface is an adaptor of its own (FreedesktopApplicationAdaptor.h,
// ZelvaneAdaptor.h) that the service makes.
//
// Every request is handed to the Handler on the event loop; URIs that are not
// file:// URIs are dropped, file URIs become raw byte paths.
//
// GUI thread only.
#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <string>
#include <vector>

#include "zv/Version.h"

class DBusService : public QObject {
  Q_OBJECT
 public:
  static constexpr const char* kServiceName = ZV_BUNDLE_ID;
  static constexpr const char* kObjectPath = "/org/zelvane/Zelvane";
  static constexpr const char* kInterface = "org.zelvane.Zelvane";

  class Handler {
   public:
    virtual ~Handler() = default;
    /// Activate: to the front; decides a pending first window.
    virtual void ActivateRequest() = 0;
    /// Open: saved searches to open (raw paths).
    virtual void OpenDocuments(const std::vector<std::string>& paths) = 0;
    virtual void HotKey() = 0;
    virtual void FindByName(const QString& text) = 0;
    /// findInside: the local places asked for, and the URIs given that were
    /// refused (not file://, a NUL in the path), as given.
    virtual void FindInside(const std::vector<std::string>& folders, const QStringList& refused) = 0;
    virtual void QuitRequest() = 0;
  };

  enum class Claim {
    Owner,        ///< this process now owns the name: it is the running application
    AnotherRuns,  ///< another process owns it
    NoBus,        ///< no session bus (the root copy): run without the service
  };

  DBusService(const QDBusConnection& bus, Handler* handler, QObject* parent = nullptr);
  ~DBusService() override;

  /// Exports the object and asks for the name (without queueing).
  Claim Register();

  /// A second start: hands `paths` (Open) or, without any, an Activate to
  /// the copy that owns the name. False when it could not be reached.
  static bool HandOver(const QDBusConnection& bus, const std::vector<std::string>& paths);
  /// A second start with a Services request: findByName(text) or
  /// findInside(the paths as file:// URIs) on the copy that owns the name.
  static bool HandOverServicesRequest(const QDBusConnection& bus, const QString& name, const QString& text,
                                      const std::vector<std::string>& paths);

  /// file:// URIs of raw paths (percent-encoded bytes), and back.
  static QStringList UrisOf(const std::vector<std::string>& paths);
  /// Each URI that is not a local file's (or names no usable path) is left
  /// out, and added to `refused` as given when that is asked for.
  static std::vector<std::string> PathsOf(const QStringList& uris, QStringList* refused = nullptr);

  Handler* handler() const { return mHandler; }

 private:
  QDBusConnection mBus;
  Handler* mHandler;
  bool mRegistered = false;
};
