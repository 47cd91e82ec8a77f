#pragma once
// ShownTree: an immutable picture of the results tree as one rebuild left it.
//
// The rebuild worker relinks items (children lists, parent links) while the
// views paint; a view that walked the live links could meet a half-linked
// folder. So every rebuild that runs its tree build to the end publishes a
// ShownTree: the roots and, for every folder that has children, its child
// list at that moment. The lists are shared with the live tree copy-on-write
// (FoundChildren): a folder that gets or loses a child after the picture was
// taken changes a copy of its own, so taking a picture costs one reference
// per folder. The views read only this picture (from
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
  /// Takes the links below `roots` as they are now (rebuild worker).
  static std::shared_ptr<const ShownTree> Capture(const std::vector<FoundItem::Ptr>& roots);

  const std::vector<FoundItem::Ptr>& Roots() const { return mRoots; }
  /// The children of `folder` in the picture, in the order they were linked;
  /// empty for an item without children or not in the picture.
  std::span<const FoundItem::Ptr> ChildrenOf(const FoundItem* folder) const;
  bool HasChildren(const FoundItem* folder) const { return !ChildrenOf(folder).empty(); }
  /// Items in the picture (roots and every linked descendant).
  size_t ItemCount() const { return mRoots.size() + mChildCount; }

 private:
  std::vector<FoundItem::Ptr> mRoots;
  std::unordered_map<const FoundItem*, FoundChildren::Shared> mLists;  // folders with children
  size_t mChildCount = 0;
};
