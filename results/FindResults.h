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
// Threads: every operation takes the set's lock, so the search thread may
// append while the event loop reads `Count`. `AllItems` hands out a copy
// (a snapshot of the shared items), never the set's own array: a real thread
// must not walk an array another thread appends to.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "fs/FolderItem.h"
#include "results/FoundItem.h"

class SearchOptions;
struct SearchHit;

class FindResults {
 public:
  FindResults() = default;

  /// The search had exactly one source and that source has a parent folder.
  std::atomic<bool> didSearchSubFolder{false};

  void AddItem(FoundItem::Ptr item);
  /// Makes a found item of every hit and appends them, in order, as one step.
  void AddHits(std::vector<SearchHit>&& hits);
  /// Keeps the first `count` items when there are more; never adds.
  void SetCount(int32_t count);
  int32_t Count() const;
  /// The file items of all items, in set order; items without one skipped.
  std::vector<FolderItem> AllFolderItems() const;
  /// The item at `index`; throws std::out_of_range outside 0..Count-1.
  FoundItem::Ptr Item(int32_t index) const;
  /// A snapshot of all items.
  std::vector<FoundItem::Ptr> AllItems() const;
  /// Removes the item at `index` (std::out_of_range outside).
  void Remove(int32_t index);
  /// Index of that very object, -1 when it is not in the set.
  int32_t IndexOf(const FoundItem* item) const;
  /// Removes every item of `items` (by identity), as one step.
  void RemoveItems(const std::vector<FoundItem::Ptr>& items);
  /// Items on network volumes.
  int32_t CountNetworked() const;

  /// The options of the search (stored while it prepares), or null.
  std::shared_ptr<const SearchOptions> Options() const;
  void SetOptions(std::shared_ptr<const SearchOptions> options);

 private:
  mutable std::mutex mMutex;
  std::vector<FoundItem::Ptr> mItems;
  std::shared_ptr<const SearchOptions> mOptions;
};
