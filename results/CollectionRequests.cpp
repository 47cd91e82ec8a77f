/*
 * Holds the installed collector function in a mutex-guarded shared pointer and forwards requests
 * to it.
 */
#include "results/CollectionRequests.h"

#include <mutex>

namespace CollectionRequests {
namespace {
std::mutex gMutex;
std::shared_ptr<const CollectDataFn> gFn;
}  // namespace

void SetCollectData(CollectDataFn fn) {
  auto p = fn ? std::make_shared<const CollectDataFn>(std::move(fn)) : nullptr;
  std::lock_guard<std::mutex> g(gMutex);
  gFn = std::move(p);
}

bool Queue(const std::shared_ptr<FoundItem>& item, std::shared_ptr<ListCellRef> cell, CollectionType type) {
  std::shared_ptr<const CollectDataFn> fn;
  {
    std::lock_guard<std::mutex> g(gMutex);
    // The copy keeps the function alive if it is replaced mid-call, and calling it unlocked lets
    // it re-enter Queue.
    fn = gFn;
  }
  if (!fn) return false;
  (*fn)(item, std::move(cell), type);
  return true;
}

}  // namespace CollectionRequests
