#pragma once
// The copy running as root opens no web page and no mail program: a browser
// started from it would run as root, and what it would open comes from the
// user's settings or from a server those settings name. Every address the
// program opens goes through QDesktopServices::openUrl, so the gate is a
// handler there for each scheme a link can carry; it opens nothing and notes
// the refusal in the debug log. Installed at start by the root copy only.
//
// Threads: the event loop.
#include <QObject>
#include <QUrl>

#include "core/TestPeer.h"

class RootCopyURLGate : public QObject {
  Q_OBJECT
 public:
  /// Makes the gate the handler of every scheme it knows (once).
  static void Install();

 public slots:
  void refuse(const QUrl& url);

 private:
  friend struct TestPeer<RootCopyURLGate>;
  using QObject::QObject;
  // How many addresses were refused so far.
  static int RefusedCount();
};
