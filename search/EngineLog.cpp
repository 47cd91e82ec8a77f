/*
 * Passes each note to the system log first, then to an optional observer kept behind a mutex.
 */
#include "search/EngineLog.h"

#include "core/Exceptions.h"

#include <memory>
#include <mutex>

namespace EngineLog {
namespace {
std::mutex gMutex;
std::shared_ptr<const std::function<void(const std::string&)>> gObserver;
}  // namespace

void SystemLog(std::string_view message) {
  std::string line(message);
  Exceptions::SystemDebugLog(line);
  std::shared_ptr<const std::function<void(const std::string&)>> obs;
  {
    // Only the pointer is copied under the lock; the observer runs after it, so it may replace
    // itself without deadlock.
    std::lock_guard<std::mutex> lock(gMutex);
    obs = gObserver;
  }
  if (obs) (*obs)(line);
}

void SetObserverForTesting(std::function<void(const std::string&)> observer) {
  // An empty function is stored as null, which SystemLog skips.
  auto p = observer ? std::make_shared<const std::function<void(const std::string&)>>(std::move(observer)) : nullptr;
  std::lock_guard<std::mutex> lock(gMutex);
  gObserver = std::move(p);
}

}  // namespace EngineLog
