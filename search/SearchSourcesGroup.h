#pragma once
// The ordered list of folders one search covers when the user chose folders
// (or the volumes a whole-volume entry stands for). A file stands for the
// folder that holds it, and an item already in the list is not added twice.
// Items are raw POSIX paths, each with the identity (device and inode) read
// when it was added, where one was read. Built and changed on the event loop
// only; a search receives a list made for it alone and only reads it.
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class SearchSourcesGroup {
 public:
  /// A folder's identity as read once: its device and inode.
  struct Identity {
    dev_t dev = 0;
    ino_t ino = 0;
    bool operator==(const Identity&) const = default;
  };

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
  /// Adds the folder `path` whose status the caller has read (`st`, a
  /// folder's): taken as it is, never replaced by its parent and not read
  /// again, so that a folder the caller could read only with a right it has
  /// given back since stays what it read; nothing is added when an item of
  /// the same identity is there.
  void AddFolder(const std::string& path, const struct stat& st);
  /// The items of the other group, in its order: each with the identity it
  /// was added with as AddFolder would take it, an item without one through
  /// AddItem; nullptr adds nothing.
  void AddGroup(const SearchSourcesGroup* other);

  /// Whether two paths name the same item (the same device and inode, or,
  /// when either cannot be stat'ed, the same bytes).
  static bool SameAs(const std::string& a, const std::string& b);

 private:
  // Whether an item of the group is `path` of identity `id` (none: unknown).
  bool has(const std::string& path, const std::optional<Identity>& id) const;

  std::vector<std::string> mItems;
  std::vector<std::optional<Identity>> mIds;  // one per item; none where none was read
};
