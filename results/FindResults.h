#pragma once
// FindResults: the result set of one search.
//
// The found items in the order the search delivered them, the search's
// options, and whether the search covered a single folder below a volume
// root. The find window makes one per search; the search hands it batches of
// hits (through `FindResultsSink`), which become found items and are appended
// under the set's lock; when the search has ended the set may be cut down
// and goes to a results window, whose controller keeps it.
//
// Hand-over. The engine's producers (walkers, the search thread) first make
// each batch's items themselves, in parallel, with `PrepareHits` (outside
// the engine's hand-over lock); `AddHits` (under that lock) then appends the
// made items as one step. A batch whose hits were not prepared is only
// queued: the set's own thread ("zv-results") turns queued batches into
// found items, in arrival order, and appends each under the set's lock as one
// step; a prepared batch that arrives while others are queued joins the
// queue, so the order of arrival is kept. `Count` includes the hits still
// queued (the status line's count); every reader of items first makes what
// is still queued on the calling thread (cheap: making an item reads nothing
// from the disk), so it sees every hit handed over before it was called.
//
// Threads: every operation takes the set's lock, so the search thread may
// append while the event loop reads `Count`. `Snapshot` hands out the set's
// array as an immutable, shared one: readers between two changes of the set
// share one array, and a change copies the array first when a snapshot of
// it was handed out (so a finished search's set is never copied, however
// many readers take one). `AllItems` hands out a copy of its own.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "fs/FolderItem.h"
#include "results/FoundItem.h"

class SearchOptions;
struct SearchHit;

class FindResults {
 public:
  FindResults();
  ~FindResults();
  FindResults(const FindResults&) = delete;
  FindResults& operator=(const FindResults&) = delete;

  /// The search had exactly one source and that source has a parent folder.
  std::atomic<bool> didSearchSubFolder{false};

  void AddItem(FoundItem::Ptr item);
  /// Makes the found item of every hit into the hit's `prepared`, on the
  /// calling thread; any thread, several at once.
  void PrepareHits(std::vector<SearchHit>& hits);
  /// Appends a batch of hits as found items, in order, as one step: at once
  /// when they were prepared and nothing is queued, else queued. Returns
  /// without making an item. Any thread.
  void AddHits(std::vector<SearchHit>&& hits);
  /// Makes every queued hit into an item now, on the calling thread.
  void MakeQueued();
  /// Hits handed over but not yet made into items.
  int32_t QueuedCount() const { return mQueuedCount.load(std::memory_order_acquire); }
  /// Tests: runs before each queued batch is made (on whichever thread makes it).
  void SetBeforeMakeHookForTesting(std::function<void()> hook);
  /// Tests: runs before each batch is prepared, on the producing thread.
  void SetBeforePrepareHookForTesting(std::function<void()> hook);
  /// Keeps the first `count` items when there are more; never adds.
  void SetCount(int32_t count);
  /// Items plus hits still queued.
  int32_t Count() const;
  /// The file items of all items, in set order; items without one skipped.
  std::vector<FolderItem> AllFolderItems() const;
  /// The item at `index`; throws std::out_of_range outside 0..Count-1.
  FoundItem::Ptr Item(int32_t index) const;
  /// A snapshot of all items, as a vector of the caller's own.
  std::vector<FoundItem::Ptr> AllItems() const;
  /// All items as an immutable array shared with the set's other readers
  /// (see above). Never null.
  using ItemsSnapshot = std::shared_ptr<const std::vector<FoundItem::Ptr>>;
  ItemsSnapshot Snapshot() const;
  /// Removes the item at `index` (std::out_of_range outside).
  void Remove(int32_t index);
  /// Index of that very object, -1 when it is not in the set.
  int32_t IndexOf(const FoundItem* item) const;
  /// Removes every item of `items` (by identity), as one step.
  void RemoveItems(const std::vector<FoundItem::Ptr>& items);
  /// Counts the changes that took items out of the set (Remove,
  /// RemoveItems, a SetCount that cut), so a reader can tell whether a
  /// snapshot it took still holds only items of the set.
  uint64_t Removals() const { return mRemovals.load(std::memory_order_acquire); }
  /// Items on network volumes.
  int32_t CountNetworked() const;

  /// The options of the search (stored while it prepares), or null.
  std::shared_ptr<const SearchOptions> Options() const;
  void SetOptions(std::shared_ptr<const SearchOptions> options);

 private:
  void makerMain();
  /// Makes queued batches until none is left (holds mMakeMutex).
  void makeQueuedLocked();

  /// The array to change: a copy when the present one was handed out.
  std::vector<FoundItem::Ptr>& itemsToChangeLocked();

  mutable std::mutex mMutex;  // mItems, mShared, mOptions
  std::shared_ptr<std::vector<FoundItem::Ptr>> mItems = std::make_shared<std::vector<FoundItem::Ptr>>();
  mutable bool mShared = false;  // mItems went out in a snapshot
  std::shared_ptr<const SearchOptions> mOptions;
  std::atomic<uint64_t> mRemovals{0};

  // The queue of batches (mQueueMutex); mMakeMutex makes one maker at a time,
  // so batches become items in the order they arrived.
  mutable std::mutex mQueueMutex;
  std::condition_variable mQueueCv;
  std::deque<std::vector<SearchHit>> mQueue;
  std::atomic<int32_t> mQueuedCount{0};
  bool mQuit = false;
  std::mutex mMakeMutex;
  std::function<void()> mBeforeMake;     // mMakeMutex
  std::function<void()> mBeforePrepare;  // mQueueMutex
  std::thread mMaker;
};
