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
  ///
  /// With `below` (the item the tree hangs below it) the folder is the one
  /// that holds that very item: its identity is that of the folder at `path`
  /// only while that folder holds, under the item's name, the object the
  /// item is (its identity as the search read it, or the number its listing
  /// gave). So the chain of folders above a found item, up to the volume's
  /// top, stands on the identity the search resolved, never on whatever the
  /// path names. Where the folder holds something else, the copy relaunched
  /// as root (FoundItemBase::gKeepFoundIdentity) makes the folder gone; a
  /// normal copy takes the folder the path names.
  static FoundItem::Ptr Make(const MacFS::Ref& ref, bool isOnNetwork, const std::string& path,
                             const FoundItem* below = nullptr);

 protected:
  IntermediateItem() = default;
  friend class FoundItem;
};
