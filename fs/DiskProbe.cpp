#include "fs/DiskProbe.h"

#include <chrono>
#include <mutex>
#include <unordered_map>
#include <sys/sysmacros.h>

#include "platform/SysBlock.h"

namespace MacIORegistry {
namespace {

using Steady = std::chrono::steady_clock;
constexpr auto kMaxAge = std::chrono::seconds(1);

struct Entry {
  bool solid = false;
  Steady::time_point at;
};

// The search threads of several find windows may ask at once; the lock is
// held across the sysfs read too, which costs a few small reads and keeps
// two threads from reading the same device twice in the same second.
std::mutex gMutex;
std::unordered_map<uint64_t, Entry> gCache;
std::string gSysRoot = "/sys";
uint64_t gLookups = 0;

}  // namespace

void GetMediaInfo(uint64_t dev, bool& solidState) {
  solidState = false;
  std::lock_guard<std::mutex> lock(gMutex);
  Steady::time_point now = Steady::now();
  auto it = gCache.find(dev);
  if (it != gCache.end() && now - it->second.at <= kMaxAge) {
    solidState = it->second.solid;
    return;
  }
  ++gLookups;
  bool solid = SysBlock::IsSolidState(major(dev), minor(dev), gSysRoot);
  gCache[dev] = Entry{solid, Steady::now()};
  solidState = solid;
}

void RefreshDiskPropertiesIfOld(bool force) {
  std::lock_guard<std::mutex> lock(gMutex);
  Steady::time_point now = Steady::now();
  for (auto it = gCache.begin(); it != gCache.end();) {
    if (force || now - it->second.at > kMaxAge)
      it = gCache.erase(it);
    else
      ++it;
  }
}

void SetSysRootForTesting(const std::string& root) {
  std::lock_guard<std::mutex> lock(gMutex);
  gSysRoot = root.empty() ? std::string("/sys") : root;
  gCache.clear();
}

uint64_t LookupCountForTesting() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gLookups;
}

}  // namespace MacIORegistry
