#pragma once
// SystemServices — the application as a provider of the desktop's services:
// "findByName" (a text becomes the name criterion of a find window) and
// "findInside" (files and folders become the places a find window searches).
// Both then start the search unless Alt (Option) is held; for "findInside",
// Shift adds the places to the window's own and does not start.
//
// Requests arrive over the application's D-Bus service (the methods
// findByName and findInside; see docs/platform.md), from a second start
// (`zelvane --find-inside PATH...`, `zelvane --find-by-name TEXT`, which the
// .desktop action, the KDE service menu and the Nautilus script run), and
// are carried out here on the event loop.
//
// The other direction — the selection of a results view offered to other
// programs — is App::SetSelectionProvider (ui/AppShell.h), which keeps its
// view in a QPointer.
//
// GUI thread only.
#include <QString>
#include <QStringList>
#include <string>
#include <vector>

namespace SystemServices {

/// One request: its message name (compared without regard to letter case),
/// its text ("findByName") or paths ("findInside"), and the modifier keys
/// held when it is carried out.
struct Request {
  QString name;
  QString text;
  std::vector<std::string> paths;
  QStringList refused;  ///< "findInside": places given but refused (not local files), as given
  Qt::KeyboardModifiers modifiers = Qt::NoModifier;
};

/// The answers a requester may get besides "".
QString UnknownMessage();  ///< "Unknown message"
QString InternalError();   ///< "An unexpected internal error occured."

/// Carries out a request with the frontmost find window (or a new one):
/// fills its search as the request says and hands it back to the window,
/// which shows it and starts it when asked to. The caller has already ended
/// the first-window decision of start-up. Returns "" or the error text; an
/// unknown message name also shows a message naming it.
QString HandleServicesRequest(const Request& request);

}  // namespace SystemServices
