/*
 * Turns the mount table into a shared list and a change number. Retrieve rescans once the cache
 * has expired, filters hidden volumes and swaps in the new list only if it differs, so callers can
 * go on reading a list they already hold without the lock. The mutex guards the cache, while the
 * seed is atomic.
 */
#include "windows/find/FindVolumes.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <set>

#include "core/Exceptions.h"
#include "fs/Volumes.h"
#include "search/SourceChoice.h"

namespace FindVolumes {
namespace {
using SteadyClock = std::chrono::steady_clock;

std::atomic<int32_t> gSeed{1};
std::mutex gMutex;  // the cache below (GUI thread in practice; cheap)
std::shared_ptr<const List> gLastList = std::make_shared<List>();
SteadyClock::time_point gLastUpdate{};
bool gScanned = false;
int gLifetimeMs = 2000;

// Order counts: the same volumes in another sequence make a different list.
bool SameList(const List& a, const List& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].vRefNum != b[i].vRefNum || a[i].name != b[i].name || a[i].mountPoint != b[i].mountPoint) return false;
  }
  return true;
}
}  // namespace

void Retrieve(std::shared_ptr<const List>& list, int32_t& seed) {
  std::lock_guard<std::mutex> lock(gMutex);
  const auto now = SteadyClock::now();
  if (!gScanned || now - gLastUpdate >= std::chrono::milliseconds(gLifetimeMs)) {
    gScanned = true;
    const MacFS::VolumeList volumes = MacFS::VolumeList::Current();
    std::set<std::string> mountPoints;
    // Gathered before the filtering loop, so a hidden volume's device can match a mount point
    // listed after it.
    for (const MacFS::Volume& v : volumes.volumes()) mountPoints.insert(v.mountPoint);
    auto fresh = std::make_shared<List>();
    for (const MacFS::Volume& v : volumes.volumes()) {
      if (v.hidden()) {
        const auto t0 = SteadyClock::now();
        const bool admitted = mountPoints.count(v.device) && SourceChoice::UseHiddenVol(v.device, v.name, v.network());
        if (!admitted) {
          const double elapsed = std::chrono::duration<double>(SteadyClock::now() - t0).count();
          if (elapsed >= 0.3) {
            char buf[32];
            std::snprintf(buf, sizeof buf, "%.1f", elapsed);
            Exceptions::SystemDebugLog("Slow response (" + std::string(buf) + "s) on " + v.device);
            if (elapsed >= 3.0 && v.network()) {
              Exceptions::SystemDebugLog(
                  "Now ignoring hidden remote volumes until restart of ZVN to avoid further delays");
              SourceChoice::SetIgnoringHiddenRemoteVols(true);
            }
          }
          continue;
        }
      }
      fresh->push_back(Entry{v.vRefNum, v.name, v.mountPoint});
    }
    if (!SameList(*fresh, *gLastList)) {
      gLastList = fresh;
      gSeed.fetch_add(1);
    }
    gLastUpdate = SteadyClock::now();
  }
  list = gLastList;
  seed = gSeed.load();
}

int32_t Seed() { return gSeed.load(); }
// Takes no lock, so a search thread need not wait while Retrieve holds the mutex through a slow
// scan.
void RaiseSeed() { gSeed.fetch_add(1); }

void SetCacheLifetimeForTesting(int ms) {
  std::lock_guard<std::mutex> lock(gMutex);
  gLifetimeMs = ms;
}

void ResetForTesting() {
  std::lock_guard<std::mutex> lock(gMutex);
  gLastList = std::make_shared<List>();
  // This alone forces the next scan, whatever gLastUpdate holds; a lifetime set for testing stays
  // in force.
  gScanned = false;
  gSeed.store(1);
}

}  // namespace FindVolumes
