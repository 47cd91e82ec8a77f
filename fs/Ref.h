#pragma once
// MacFS::Ref — the file reference every layer holds.
//
// A reference is a raw byte path (std::string; Linux names are bytes, not
// necessarily UTF-8) plus the item's identity (st_dev, st_ino) as statx gave
// it when the reference was made. Equals() compares identity, so two paths to
// one item (a hard link, a path through a symlinked folder) compare equal,
// and a path whose item was replaced does not. Paths are kept as given by the
// maker; the From* makers canonicalise the parent part with realpath(3).
//
// Failures are data: every operation answers with a result code (MacFS
// OSErr), an empty string, std::nullopt, 0 or false, and the operations that
// record one leave it in LastErrCode() with the errno in LastErrno(). A
// vanished item is one such failure (fnfErr), never an exception.
//
// Threads: a Ref is a value. Copies are independent. The const queries may
// be called from several threads on one object at once (the last-error
// fields are relaxed atomics); Rename() and the setters are for one thread
// at a time. No call uses a shared buffer.
//
// On the GUI thread the makers (From*) and MakePath() do not touch items on
// network volumes at all (a hung server would freeze the window): such a
// reference carries the lexically absolute path and no identity. The other
// queries are system calls on the item: run them off the GUI thread for
// network items (Volumes.h answers volume questions from mountinfo).
#include <atomic>
#include <cstdint>
#include <memory>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fs/CatalogInfo.h"
#include "fs/FolderItem.h"
#include "fs/MacFSErrors.h"

namespace MacFS {

/// True for a name with a package extension (".app", ".bundle",
/// ".framework", ... compared without regard to ASCII case). Pure,
/// allocation-free, any thread: the walk asks it for folder entries.
bool IsPackageName(std::string_view name);

/// The names a folder's ".hidden" file lists (the file-manager convention
/// for invisible items). Load once per folder, then ask per entry. The one
/// reader of every list (the walk, the found items, hiding): the list is
/// read with the calling thread's right to read (in the root copy a reader
/// thread's, never the user's alone: what root's list hides stays hidden),
/// never through a link, only when it is a regular file, and at most
/// kMaxBytes of it.
class HiddenList {
 public:
  static constexpr size_t kMaxBytes = size_t(1) << 20;
  /// Reads <dirfd>/.hidden (one openat; a missing file gives an empty list).
  static HiddenList Load(int dirfd);
  /// The same by the folder's path (the folder's path followed, the list not).
  static HiddenList LoadPath(const std::string& folder);
  /// How many lists the calling thread has asked the disk for: the rows a
  /// list paints must read none (tests count them around a paint).
  static unsigned LoadsOnThisThread();
  bool empty() const { return mNames.empty(); }
  bool Contains(std::string_view name) const;
  /// The listed names in file order.
  const std::vector<std::string>& names() const { return mNames; }

 private:
  std::vector<std::string> mNames;
};

class Iterator;
class CatalogBulkInfo;

class Ref {
 public:
  /// An empty reference: no path, no identity. IsValid() is false.
  Ref() = default;
  Ref(const Ref& o);
  Ref& operator=(const Ref& o);
  Ref(Ref&& o) noexcept;
  Ref& operator=(Ref&& o) noexcept;

  /// A reference from parts already known (the walk and the catalog search
  /// make them from a folder path, a name and statx results; no system call).
  /// `path` must be absolute. dev 0 or ino 0 mean "identity unknown": the
  /// path decides (entries the walk did not stat: their d_ino need not equal
  /// st_ino on overlayfs, and a btrfs subvolume has its own st_dev). Pass
  /// statx's st_ino, not d_ino, together with its st_dev.
  static Ref FromKnown(std::string path, uint64_t dev, uint64_t ino);

  /// The item at `path`, a final symbolic link followed (the reference denotes
  /// the target; its path is the canonical path). nullopt when it cannot be
  /// found; `status` (optional) receives the code and errno.
  static std::optional<Ref> FromPOSIXPathWithFollowingSymlinks(const std::string& path, Status* status = nullptr);
  /// The item at `path` without following a final symbolic link (a link
  /// yields a reference to the link itself); links in the parent path are
  /// followed. nullopt for "", for a missing item, or when the parent is not
  /// a folder.
  static std::optional<Ref> FromPOSIXPathNotFollowingSymlink(const std::string& path, Status* status = nullptr);

  /// True when the reference has a path (it need not exist any more).
  bool IsValid() const { return !mPath.empty(); }
  /// True when the item still exists with the same identity (one lstat).
  bool Exists() const;

  /// The raw byte path (no trailing "/" except for "/").
  const std::string& Path() const { return mPath; }
  /// The POSIX path; empty for an empty reference. Records fnfErr for an
  /// item that no longer exists (it checks with one statx).
  std::string MakePath() const;
  std::string POSIXPath() const { return MakePath(); }
  /// The last component of the path ("/" for the root).
  std::string Name() const;
  /// "file://" URL with percent escapes (RFC 3986 unreserved bytes and "/"
  /// kept); empty for an empty reference.
  std::string MakeURL() const;

  uint64_t Device() const { return mDev; }
  uint64_t Inode() const { return mIno; }

  /// A flat iterator over this folder (subtree false) or a catalog-search
  /// iterator over everything below it (subtree true). nullptr when it cannot
  /// be opened; Iterator::LastConstructorErrorCode() then tells why.
  std::unique_ptr<Iterator> NewIterator(bool subtree) const;

  /// The catalog information of this item with its parent. wants 0 and
  /// whichInfo 0: only `parent` is filled, `records` is left as it was.
  /// Otherwise `records` becomes a one-entry batch (wants bits as for
  /// CatalogBulkInfo). Returns the result code (also in LastErrCode).
  OSErr GetCatalogInfo(int32_t wants, uint32_t whichInfo, std::unique_ptr<CatalogBulkInfo>& records,
                       std::optional<Ref>& parent) const;
  /// Re-reads this item's catalog information into entry `entry` (from 1) of
  /// `records` (may be null: nothing is filled) and, when `parent` is given,
  /// its parent. Does not touch LastErrCode.
  OSErr UpdateCatalogInfo(uint32_t whichInfo, CatalogBulkInfo* records, int32_t entry,
                          std::optional<Ref>* parent) const;
  /// Convenience: the catalog information of this item, or nullopt (LastErrCode set).
  std::optional<FSCatalogInfo> CatalogInfo(uint32_t whichInfo) const;

  /// The parent folder; nullopt for a volume's root folder (LastErrCode 0) and on error.
  std::optional<Ref> Parent2() const;

  /// Same item (device and inode). Two empty references are equal; an empty
  /// and a non-empty one are not. When either identity is unknown the paths
  /// are compared.
  bool Equals(const Ref& other) const;

  int32_t VRefNum() const;   ///< the mount id of the item's volume; 0 on error
  uint32_t NodeID() const;   ///< low 32 bits of the inode, 2 for a volume root; 0 on error
  int32_t ParentID() const;  ///< the parent's NodeID, 1 for a volume root; 0 on error
  bool IsFolder() const;     ///< false on error; a symlink to a folder is not a folder
  bool IsRootDir() const { return ParentID() == 1; }
  bool IsAliasFile() const;  ///< a symbolic link (no error recorded)

  /// Renames the item within its folder. Never replaces an existing item
  /// (renameat2 RENAME_NOREPLACE): an existing name gives dupFNErr. A name
  /// with "/" or NUL, "", "." or ".." gives bdNamErr. On success the
  /// reference denotes the item under its new name. Failures other than
  /// fnfErr and bdNamErr are logged as "Renaming error: <code>".
  bool Rename(const std::string& newName);

  /// Launch-Services-like item flags, computed locally.
  struct LSItemInfoRecord {
    uint32_t flags = 0;
    uint32_t filetype = 0;
    uint32_t creator = 0;
  };
  static constexpr uint32_t kLSItemInfoIsPackage = 0x2;
  static constexpr uint32_t kLSItemInfoIsAliasFile = 0x10;
  static constexpr uint32_t kLSItemInfoIsSymlink = 0x20;
  static constexpr uint32_t kLSItemInfoIsInvisible = 0x40;
  /// Fills flags (package by extension for folders, alias/symlink, invisible
  /// by a leading "." or the folder's .hidden file) and type/creator from
  /// FinderInfo. Returns the result code.
  OSErr GetLaunchServicesInfo(uint32_t which, LSItemInfoRecord& info) const;
  static bool IsBundle(const LSItemInfoRecord& r) { return r.flags & kLSItemInfoIsPackage; }
  static bool IsAliasFile(const LSItemInfoRecord& r) { return r.flags & kLSItemInfoIsAliasFile; }
  static bool IsSymlink(const LSItemInfoRecord& r) { return r.flags & kLSItemInfoIsSymlink; }
  static bool IsInvisible(const LSItemInfoRecord& r) { return r.flags & kLSItemInfoIsInvisible; }

  /// The item's kind as the MIME database describes it ("PDF document");
  /// "Folder" text of the database for folders; empty on error.
  std::string GetKindText() const;
  /// The file item the reference denotes.
  FolderItem AsFolderItem() const { return FolderItem(mPath); }

  /// The Finder label 0..7 (tag colour wins over FinderInfo bits); 0 on error.
  int Label() const;
  /// Sets the label (only the low three bits count): rewrites the colour tag
  /// in user.xdg.tags (removing other colour tags; 0 removes it). Records the
  /// code; true on success.
  bool SetLabel(int label);
  /// Replaces the item's tags (an empty list removes them). Read and written
  /// on the item opened in its held folder, never by its path again. Records
  /// the code; true on success.
  bool WriteTags(const std::vector<std::string>& tags);
  /// Invisible: a leading "." or listed in the folder's ".hidden". Records the code.
  bool Invisible() const;
  /// Adds or removes the name in the folder's ".hidden" file (a leading "."
  /// cannot be undone: that gives errFSOperationNotSupported). Writes only
  /// when the value changes; LastErrCode is 0 exactly when it now has the value.
  void SetInvisible(bool invisible);

  OSErr LastErrCode() const { return mLastErrCode.load(std::memory_order_relaxed); }
  void SetLastErrCode(OSErr c) { mLastErrCode.store(c, std::memory_order_relaxed); }
  int LastErrno() const { return mLastErrno.load(std::memory_order_relaxed); }

 private:
  static int32_t VolumeRefNumFromStatx(const std::string& path);
  bool sameItem(uint64_t dev, uint64_t ino) const;
  /// sameItem for an action that changes the item: in the root copy an
  /// unknown identity is no match.
  bool actsOn(uint64_t dev, uint64_t ino) const;
  void record(const Status& s) const;
  /// The item's folder (O_PATH), held for a change made in it, once the
  /// item's name there is still the item found; -1 with `err` otherwise.
  int openFolderForChange(int& err) const;
  bool changeTags(const std::function<std::vector<std::string>(std::vector<std::string>)>& change);
  std::string mPath;
  uint64_t mDev = 0;
  uint64_t mIno = 0;
  mutable std::atomic<OSErr> mLastErrCode{0};
  mutable std::atomic<int> mLastErrno{0};
};

}  // namespace MacFS
