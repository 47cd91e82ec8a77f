#include "search/EngineHooks.h"

#include <memory>
#include <mutex>

namespace EngineHooks {
namespace {

// Hooks are copied out under the mutex and called outside it, so a hook may
// itself register hooks or block without stalling other searches.
std::mutex gMutex;
std::shared_ptr<const MarkBusyFn> gMarkBusy;
std::shared_ptr<const DiskProbeFn> gDiskProbe;

}  // namespace

void SetMarkBusy(MarkBusyFn fn) {
  auto p = fn ? std::make_shared<const MarkBusyFn>(std::move(fn)) : nullptr;
  std::lock_guard<std::mutex> lock(gMutex);
  gMarkBusy = std::move(p);
}

void SetDiskProbe(DiskProbeFn fn) {
  auto p = fn ? std::make_shared<const DiskProbeFn>(std::move(fn)) : nullptr;
  std::lock_guard<std::mutex> lock(gMutex);
  gDiskProbe = std::move(p);
}

void MarkBusy(uint32_t device, bool busy) {
  if (device == 0xFFFFFFFFu) return;
  std::shared_ptr<const MarkBusyFn> fn;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    fn = gMarkBusy;
  }
  if (fn) (*fn)(device, busy);
}

bool IsSolidState(uint32_t device) {
  std::shared_ptr<const DiskProbeFn> fn;
  {
    std::lock_guard<std::mutex> lock(gMutex);
    fn = gDiskProbe;
  }
  return fn ? (*fn)(device) : false;
}

}  // namespace EngineHooks
