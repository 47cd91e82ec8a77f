#pragma once
// FindVolumes — the list of mounted volumes that every find window offers in
// its where pop-up, shared by all of them.
//
// The list is read from the mount table at most once per 2 seconds (counted
// from the end of the last scan), however many windows ask. A change counter,
// the seed, grows by one whenever a scan finds a different list (a volume
// added, gone or renamed, letter case included) and on every call of
// RaiseSeed; a window rebuilds its volume rows only when the seed differs
// from the one it last showed. RaiseSeed does not clear the 2-second cache.
//
// Hidden volumes are listed only when their device string is itself a mount
// point and the hidden-volume rule (SourceChoice::UseHiddenVol) admits them.
// A refusal that took 0.3 s or more is logged; one of a remote volume that
// took 3 s or more makes the rule refuse every hidden remote volume for the
// rest of the run.
//
// Threads: Retrieve on the GUI thread; Seed and RaiseSeed from any thread
// (the search thread raises it when a target vanished).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace FindVolumes {

struct Entry {
  int32_t vRefNum = 0;     ///< the mount id
  std::string name;        ///< the volume's name
  std::string mountPoint;  ///< its root folder (raw path)
};
using List = std::vector<Entry>;

/// The current list (the shared object itself: never changed, replaced on a
/// change) and the current seed.
void Retrieve(std::shared_ptr<const List>& list, int32_t& seed);
int32_t Seed();
void RaiseSeed();

/// Tests: the cache lifetime in milliseconds (2000 by default; 0 scans on
/// every call), and a fresh start (empty cache, seed 1).
void SetCacheLifetimeForTesting(int ms);
void ResetForTesting();

}  // namespace FindVolumes
