#pragma once
// ItemRowFinder: the rows of a results list that show a set of found items.
//
// A list has no index from item to row, and a million rows are too many for
// one to be built on the event loop each time a selection moves between
// views. So the rows are visited once, and each row's item is first tested
// against a bit filter made from the items sought: a few kilobytes that stay
// in cache, so a row holding none of them costs the read of its item pointer
// and one bit test. Only a row that passes the filter is looked up in the
// set itself: an open-addressed table of the items' addresses (one block,
// nothing allocated per item), so that a finder of a million items is made
// in milliseconds rather than the better part of a second.
//
// A finder holds addresses only and never reads an item: it may be made on
// any thread (a carry makes a large one on a pool thread) and then read by
// many. `RowsIn` reads the list's model: GUI thread.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "results/FoundItem.h"
#include "windows/results/RowRuns.h"

class FileListModel;
class ShownTree;

class ItemRowFinder {
 public:
  explicit ItemRowFinder(const std::vector<FoundItem::Ptr>& items);
  explicit ItemRowFinder(const std::vector<const FoundItem*>& items);

  bool Empty() const { return mCount == 0; }
  size_t Size() const { return mCount; }
  bool Holds(const FoundItem* item) const {
    if (!item) return false;
    const uint64_t h = mix(reinterpret_cast<uintptr_t>(item));
    if (!((mBits[(h >> 6) & mWordMask] >> (h & 63)) & 1)) return false;
    const uintptr_t key = reinterpret_cast<uintptr_t>(item);
    for (size_t at = size_t(h >> 20) & mSlotMask;; at = (at + 1) & mSlotMask) {
      const uintptr_t k = mSlots[at];
      if (k == key) return true;
      if (k == 0) return false;
    }
  }

  /// The rows of `model` that show one of the items, in row order. The walk
  /// ends once every item has a row (an item shows in one row at most).
  std::vector<int> RowsIn(const FileListModel& model) const;
  /// Rows `from` to `to` (exclusive) of `model` that show one of the items,
  /// added to `runs` as runs of neighbouring rows (a run ending at `from` - 1
  /// goes on).
  void RunsIn(const FileListModel& model, int from, int to, RowRuns& runs) const;

 private:
  static uint64_t mix(uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return x;
  }
  void add(const FoundItem* item);
  void size(size_t count);

  std::vector<uint64_t> mBits;
  uint64_t mWordMask = 0;
  std::vector<uintptr_t> mSlots;  // 0: free
  size_t mSlotMask = 0;
  size_t mCount = 0;
};

/// The folders of `tree`'s picture that hold one of `wanted` somewhere below
/// them (the folders to open so that every wanted item has a row), held:
/// they stay valid whatever a refill does meanwhile. Reads the picture
/// only: any thread.
std::vector<FoundItem::Ptr> FoldersLeadingTo(const ShownTree& tree, const ItemRowFinder& wanted);
