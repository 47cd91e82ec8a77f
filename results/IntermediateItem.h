#pragma once
// IntermediateItem: a parent folder that did not match the search but that
// the results tree needs so that every found item hangs below its volume.
// The tree build makes one per missing folder; it is a full FoundItem whose
// facts are all read from the file system at construction. Other code tells
// it apart with `FoundItem::IsIntermediate` (an intermediate folder is shown
// only while it holds something to show, and selections skip it).
#include <string>

#include "results/FoundItem.h"

class IntermediateItem : public FoundItem {
 public:
  /// The folder with reference `ref` at `path`; `isOnNetwork` as its child's.
  /// The ID is `path` itself. When the folder cannot be read the item is
  /// disappeared at once. Any thread.
  static FoundItem::Ptr Make(const MacFS::Ref& ref, bool isOnNetwork, const std::string& path);

 protected:
  IntermediateItem() = default;
  friend class FoundItem;
};
