#pragma once
// ShownTree: an immutable picture of the results tree as one rebuild left it.
//
// The rebuild worker relinks items (children lists, parent links) while the
// views paint; a view that walked the live links could meet a half-linked
// folder. So every rebuild that runs its tree build to the end publishes a
// ShownTree: the roots and, for every folder that has children, a copy of
// its child list at that moment. The views read only this picture (from
// `ResultsController::RebuildResult::tree` or `ResultsController::Tree()`)
// and never the live `FoundItem::Children()`; the picture holds its items,
// so a row stays valid as long as the view keeps the picture.
//
// Threads: made on the rebuild worker, then never changed; any thread may
// read it.
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include "results/FoundItem.h"

class ShownTree {
 public:
  /// Copies the links below `roots` as they are now (rebuild worker).
  static std::shared_ptr<const ShownTree> Capture(const std::vector<FoundItem::Ptr>& roots);

  const std::vector<FoundItem::Ptr>& Roots() const { return mRoots; }
  /// The children of `folder` in the picture, in the order they were linked;
  /// empty for an item without children or not in the picture.
  std::span<const FoundItem::Ptr> ChildrenOf(const FoundItem* folder) const;
  bool HasChildren(const FoundItem* folder) const { return !ChildrenOf(folder).empty(); }
  /// Items in the picture (roots and every linked descendant).
  size_t ItemCount() const { return mRoots.size() + mChildren.size(); }

 private:
  std::vector<FoundItem::Ptr> mRoots;
  std::vector<FoundItem::Ptr> mChildren;                                        // every child list, one after another
  std::unordered_map<const FoundItem*, std::pair<uint32_t, uint32_t>> mRanges;  // offset, count
};
