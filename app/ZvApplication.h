#pragma once
// ZvApplication: the process's QApplication. Its notify() hands any
// exception that escapes an event handler, slot, timer or D-Bus call to the
// unhandled-exception path, so no exception ever crosses the event loop.
#include <QApplication>

class ZvApplication final : public QApplication {
 public:
  ZvApplication(int& argc, char** argv) : QApplication(argc, argv) {}
  bool notify(QObject* receiver, QEvent* event) override;
};
