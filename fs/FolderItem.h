#pragma once
// FolderItem — the small file item over a raw byte path that stands where a
// framework file item stood. It holds a path and, for an item that was found
// earlier, which item that was (device and inode), so that an action taken on
// it later can refuse a path that names another item by now; every query is a
// system call made when asked. Equality is byte-exact on the path.
//
// Threads: a value; any thread.
#include <cstdint>
#include <string>

class FolderItem {
 public:
  FolderItem() = default;
  explicit FolderItem(std::string path) : mPath(std::move(path)) {}

  const std::string& NativePath() const { return mPath; }
  /// The same path, known to have named the item (dev, ino) when it was found.
  FolderItem WithIdentity(uint64_t dev, uint64_t ino) const {
    FolderItem f(mPath);
    f.mDev = dev;
    f.mIno = ino;
    return f;
  }
  bool HasIdentity() const { return mIno != 0; }
  uint64_t Device() const { return mDev; }
  uint64_t Inode() const { return mIno; }
  bool IsNull() const { return mPath.empty(); }
  /// The last component ("/" for the root).
  std::string Name() const;
  /// The parent folder ("/" has none: a null item).
  FolderItem Parent() const;
  /// A child by raw name.
  FolderItem Child(const std::string& name) const;
  /// The item exists (lstat: a dangling link exists).
  bool Exists() const;
  /// A folder (following a final link, as a file manager shows it).
  bool Directory() const;
  bool IsSymlink() const;

  friend bool operator==(const FolderItem& a, const FolderItem& b) { return a.mPath == b.mPath; }

 private:
  std::string mPath;
  uint64_t mDev = 0;
  uint64_t mIno = 0;
};
