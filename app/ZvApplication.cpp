/*
 * Wraps Qt's event delivery in a catch-all that reports and carries on.
 */
#include "app/ZvApplication.h"

#include <exception>

#include "core/Exceptions.h"

bool ZvApplication::notify(QObject* receiver, QEvent* event) {
  try {
    return QApplication::notify(receiver, event);
  } catch (...) {
    // Must run inside the catch block: outside it, current_exception() returns null.
    Exceptions::HandleUnhandledException(std::current_exception());
    return false;
  }
}
