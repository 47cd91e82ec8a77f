#pragma once
// Batched catalog access: MacFS::Iterator, which hands out its entries in
// batches (MacFS::CatalogBulkInfo, fs/CatalogBulkInfo.h).
//
// A flat iterator (Ref::NewIterator(false)) reads one folder with getdents64
// on its own directory fd and its own buffer, GetCatalogInfo() delivering up
// to maxCount entries a call (callers use 400). statx is called per entry only
// when whichInfo needs more than the name and the entry type.
//
// A subtree iterator (Ref::NewIterator(true)) runs the catalog search: on the
// first CatalogSearch() call it starts a ParallelWalk of the folder's mount
// below the folder on worker threads; the workers test every entry against
// the SearchParams (name on the raw d_name first, statx only when a range
// needs it) and fill a bounded queue. Each CatalogSearch() call returns up to
// maxCount matches: when it has maxCount, or after about 16 ms with at least
// one, or after the parameter block's Timeout (ms) with none (an empty batch,
// done false), or at the end (done true, the last matches included). When the
// caller does not call, the queue fills and the workers wait: a search can be
// paused between batches for any time and resumed. Destroying the iterator
// (or Cancel()) stops the walk within milliseconds.
//
// Entry numbers of a batch run from 1 to Count(), as callers expect.
//
// Threads: an iterator and its batches belong to one thread at a time;
// Cancel() may be called from any thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fs/CatalogBulkInfo.h"
#include "fs/CatalogInfo.h"
#include "fs/MacFSErrors.h"
#include "fs/Ref.h"

namespace ParallelWalk {
class Entry;
}

namespace MacFS {

class SearchParams;

class Iterator {
 public:
  /// Opens an iterator on the folder `ref` denotes. flags 0: its direct
  /// entries; 1: the catalog search over the subtree (on the folder's mount).
  /// nullptr on failure; LastConstructorErrorCode() then holds the code.
  static std::unique_ptr<Iterator> Open(const Ref& ref, int32_t flags);
  ~Iterator();
  Iterator(const Iterator&) = delete;
  Iterator& operator=(const Iterator&) = delete;

  /// One batch of the catalog search (subtree iterators only; a flat one
  /// answers errFSOperationNotSupported). params null: an empty block (every
  /// entry matches). The block and whichInfo of the first call hold for the
  /// whole search (the walk starts then); wants may differ per call. The batch on success or at the end (done true, last
  /// entries included); nullptr on an error (done true; LastErrorCode).
  /// A failure other than errFSOperationNotSupported is logged as
  /// "CatalogSearch error: <code>".
  std::unique_ptr<CatalogBulkInfo> CatalogSearch(int32_t maxCount, const SearchParams* params, int32_t wants,
                                                 uint32_t whichInfo, bool& containerChanged, bool& done);
  /// The next up to maxCount entries of the folder (flat iterators). The last
  /// batch comes with done true (code errFSNoMoreItems); nullptr on an error.
  std::unique_ptr<CatalogBulkInfo> GetCatalogInfo(int32_t maxCount, int32_t wants, uint32_t whichInfo,
                                                  bool& containerChanged, bool& done);
  /// Same as GetCatalogInfo (there is no cooperative scheduler to yield to).
  std::unique_ptr<CatalogBulkInfo> GetCatalogInfoAsync(int32_t maxCount, int32_t wants, uint32_t whichInfo,
                                                       bool& containerChanged, bool& done) {
    return GetCatalogInfo(maxCount, wants, whichInfo, containerChanged, done);
  }

  OSErr LastErrorCode() const { return mLastError; }
  int LastErrno() const { return mLastErrno; }
  /// The code of the last failed Open on this thread (0 when none failed).
  static OSErr LastConstructorErrorCode();

  /// Stops a running catalog search (any thread); later calls answer done.
  void Cancel();
  /// A test of the caller's own that the catalog search runs on its worker
  /// for every entry the block lets through, while it holds the entry's
  /// folder open: what the test reads of the entry (its content) is read
  /// where the entry was listed, not later by a path that a rename may by
  /// then have given to another item. An entry it refuses is no match.
  /// `statMask`: what the test reads with Entry::Stat; an entry is then read
  /// once, with that and what the block and the records need, so the record
  /// names the item the test read. Set before the first CatalogSearch()
  /// call; called on many workers at once.
  using EntryTest = std::function<bool(ParallelWalk::Entry&)>;
  void SetEntryTest(EntryTest test, unsigned statMask);
  /// Worker threads of the catalog search (before its first call): 0 the
  /// default, 1 a deterministic walk on one thread.
  void SetThreads(int threads);
  /// Folders and entries the catalog search has looked at so far.
  uint64_t FoldersSearched() const;
  uint64_t EntriesSearched() const;
  /// Folders the catalog search could not open or read (it went on without them).
  uint64_t FoldersNotRead() const;

  struct Impl;

 private:
  Iterator();
  std::unique_ptr<Impl> d;
  OSErr mLastError = 0;
  int mLastErrno = 0;
};

}  // namespace MacFS
