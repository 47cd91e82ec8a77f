#pragma once
// The fast searches a target may take, behind one small interface.
//
// `SearchTask::searchOneVol` picks, per target, the volume's searchfs
// search, our catalog search over the whole mount, or the walk. The choice
// and its log lines live in VolumeStrategy.cpp; the facilities it asks
// (whether a target is a volume root, whether its volume offers either fast
// search, opening them) come through `VolumeStrategy::Backends`, so tests can
// stand fakes in for both fast searches. The system backends answer from
// mountinfo (a local block-device volume root offers the catalog search),
// SearchFS (which Linux never supports) and MacFS::Iterator (the catalog
// search that runs the parallel walk over the mount).
//
// Threads: a Backends object is shared by the tasks that use it and must be
// thread-safe; a CatalogSearch belongs to the search thread that opened it,
// except Cancel(), which any thread may call.
#include <cstdint>
#include <memory>
#include <string>

#include "fs/Iterator.h"
#include "fs/SearchFS.h"

namespace MacFS {
class SearchParams;
}

namespace VolumeStrategy {

/// One running catalog search over everything below a volume's root.
class CatalogSearch {
 public:
  virtual ~CatalogSearch() = default;
  /// One pass (`MacFS::Iterator::CatalogSearch`): at most maxCount hits; the
  /// batch also at the end (done true), nullptr on an error (done true).
  virtual std::unique_ptr<MacFS::CatalogBulkInfo> Next(int32_t maxCount, const MacFS::SearchParams& params,
                                                       int32_t wants, uint32_t whichInfo, bool& changed,
                                                       bool& done) = 0;
  /// The code of the last failed pass.
  virtual int32_t LastErrorCode() const = 0;
  /// Ends the search from any thread; later passes answer done.
  virtual void Cancel() = 0;
  /// Hands the search a test of its own to run on the entry of every hit
  /// its block lets through, on its worker while it holds the entry's folder
  /// open (MacFS::Iterator::SetEntryTest, with the statx mask the test
  /// reads), before the first pass. False when this search cannot: its hits
  /// are then tested again later, by path.
  virtual bool TestOnWorker(MacFS::Iterator::EntryTest test, unsigned statMask) {
    (void)test;
    (void)statMask;
    return false;
  }
  /// Entries looked at so far, and folders that could not be read (the
  /// search went on without them); 0 when the search does not tell.
  virtual uint64_t EntriesSearched() const { return 0; }
  virtual uint64_t FoldersNotRead() const { return 0; }
};

class Backends {
 public:
  virtual ~Backends() = default;
  /// The target is the root folder of its volume (its node ID is 2).
  virtual bool IsVolumeRoot(const std::string& target);
  /// The root folder of the target's volume (its mount point): where the walk
  /// starts when a fast search failed in its first pass.
  virtual std::string VolumeRootOf(const std::string& target);
  /// The volume's name (its label, else the last part of its mount point)
  /// when the target is a volume's root folder; empty otherwise. The rules
  /// "search slowly" name volumes this way.
  virtual std::string VolumeNameOf(const std::string& target);
  /// `MacFS.VolSupportsCatalogSearch` of the target's volume.
  virtual bool CatalogSearchSupported(const std::string& target);
  /// `SearchFS.Supported` of the target's path.
  virtual bool SearchFSSupported(const std::string& target);
  /// `SearchFS.Get`: an object for the volume, nullptr when there is none.
  virtual std::unique_ptr<SearchFS> GetSearchFS(const std::string& target);
  /// A subtree iterator on the target (`MacFS.Ref.NewIterator(true)`);
  /// nullptr with `error` (the iterator's constructor error) when it
  /// cannot be opened.
  virtual std::unique_ptr<CatalogSearch> OpenCatalogSearch(const std::string& target, int32_t& error);
};

/// The system's backends (one shared object).
std::shared_ptr<Backends> SystemBackends();

}  // namespace VolumeStrategy
