/*
 * Registers one object as the handler for a list of URL schemes, so that QDesktopServices hands it
 * those addresses, which it counts and logs instead of opening.
 */
#include "app/RootCopyURLGate.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <atomic>

#include "core/Exceptions.h"

namespace {

std::atomic<int> gRefused{0};

}  // namespace

void RootCopyURLGate::Install() {
  static RootCopyURLGate* gate = nullptr;
  if (gate) return;
  // The application object must already exist, as it becomes the parent. The handler is called by
  // its name "refuse", which must remain a slot.
  gate = new RootCopyURLGate(QCoreApplication::instance());
  // An address without a scheme would go to the desktop's opener as well.
  for (const char* scheme :
       {"",    "http", "https", "mailto", "file", "ftp", "ftps", "sftp",       "smb",  "nfs",    "ssh",   "telnet",
        "irc", "ircs", "news",  "nntp",   "tel",  "sms", "data", "javascript", "ldap", "webcal", "magnet"})
    QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), gate, "refuse");
}

int RootCopyURLGate::RefusedCount() { return gRefused.load(); }

void RootCopyURLGate::refuse(const QUrl& url) {
  ++gRefused;
  Exceptions::SystemDebugLog("Running as root: not opening " + url.toDisplayString().toStdString());
}
