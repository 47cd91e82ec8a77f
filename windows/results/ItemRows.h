#pragma once
// ItemRowFinder: the rows of a results list that show a set of found items.
//
// A list has no index from item to row, and a million rows are too many for
// one to be built on the event loop each time a selection moves between
// views (a hash map of every row costs a third of a second there). So the
// rows are visited once, and each row's item is first tested against a bit
// filter made from the items sought: a few kilobytes that stay in cache, so
// a row holding none of them costs the read of its item pointer and one bit
// test. Only a row that passes the filter is looked up in the set itself.
//
// GUI thread (it reads the list's model).
#include <cstddef>
#include <cstdint>
#include <unordered_set>
#include <vector>

#include "results/FoundItem.h"

class FileListModel;

class ItemRowFinder {
 public:
  explicit ItemRowFinder(const std::vector<FoundItem::Ptr>& items);
  explicit ItemRowFinder(const std::vector<const FoundItem*>& items);

  bool Empty() const { return mSet.empty(); }
  size_t Size() const { return mSet.size(); }
  bool Holds(const FoundItem* item) const {
    if (!item) return false;
    const uint64_t h = mix(reinterpret_cast<uintptr_t>(item));
    if (!((mBits[(h >> 6) & mWordMask] >> (h & 63)) & 1)) return false;
    return mSet.count(item) != 0;
  }

  /// The rows of `model` that show one of the items, in row order. The walk
  /// ends once every item has a row (an item shows in one row at most).
  std::vector<int> RowsIn(const FileListModel& model) const;

 private:
  static uint64_t mix(uint64_t x) {
    x ^= x >> 33;
    x *= 0xff51afd7ed558ccdULL;
    x ^= x >> 33;
    return x;
  }
  void add(const FoundItem* item);
  void sizeFilter(size_t count);

  std::unordered_set<const FoundItem*> mSet;
  std::vector<uint64_t> mBits;
  uint64_t mWordMask = 0;
};
