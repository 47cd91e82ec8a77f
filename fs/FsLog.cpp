/*
 * Passes a message to syslog, then to the observer if one is set.
 */
#include "fs/FsLog.h"

#include <syslog.h>

#include <mutex>

namespace MacFS {

namespace {
std::mutex gMu;
std::function<void(const std::string&)> gObserver;
}  // namespace

void SystemLog(const std::string& message) {
  ::syslog(LOG_DEBUG, "%s", message.c_str());
  // Held during the call too, so an observer must not log or replace itself.
  std::lock_guard lk(gMu);
  if (gObserver) gObserver(message);
}

void SetSystemLogObserverForTesting(std::function<void(const std::string&)> observer) {
  std::lock_guard lk(gMu);
  gObserver = std::move(observer);
}

}  // namespace MacFS
