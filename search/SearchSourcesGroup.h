#pragma once
// The ordered list of folders one search covers when the user chose folders
// (or the volumes a whole-volume entry stands for). A file stands for the
// folder that holds it, and an item already in the list is not added twice.
// Items are raw POSIX paths. Built and changed on the event loop only; a
// search receives a list made for it alone and only reads it.
#include <cstdint>
#include <string>
#include <vector>

class SearchSourcesGroup {
 public:
  SearchSourcesGroup() = default;
  /// A group of exactly this item, appended unchanged (no parent, no test).
  explicit SearchSourcesGroup(const std::string& item);
  /// AddItem for each path, in order.
  explicit SearchSourcesGroup(const std::vector<std::string>& items);

  SearchSourcesGroup Clone() const { return *this; }
  int32_t ItemCount() const { return int32_t(mItems.size()); }
  const std::vector<std::string>& Items() const { return mItems; }
  /// The first item; throws std::out_of_range on an empty group.
  const std::string& SingleItem() const;
  /// Adds a folder; a file (anything not a folder) is replaced by its parent
  /// folder; nothing is added when the same item (same device and inode, or
  /// the same path when it cannot be stat'ed) is already there.
  void AddItem(const std::string& path);
  /// AddItem for each item of the other group; nullptr adds nothing.
  void AddGroup(const SearchSourcesGroup* other);

  /// Whether two paths name the same item (the same device and inode, or,
  /// when either cannot be stat'ed, the same bytes).
  static bool SameAs(const std::string& a, const std::string& b);

 private:
  std::vector<std::string> mItems;
};
