#pragma once
// FoundItemBase: the file-system facts of one found item.
//
// An item is made from what the search engine already had in hand when it
// met the match (a `SearchHit`); what the hit lacks is read from the file
// system once, at construction. Slow or rarely needed facts (hidden and
// package flags, the label or tags text, the kind text of the subclass, the
// resource-fork size and Finder flags) are read on first use and cached
// until the item's caches are reset. An item is identified by its ID, its
// POSIX path (raw bytes); the results tree, the sort tie-break and the views
// rely on it.
//
// The file reference. On this system a reference is a path plus the item's
// identity (st_dev, st_ino). The item keeps only the identity and, while it
// differs from the ID, the reference's own path (after a detected move the
// ID lags behind until `UpdateIDFromRef`); otherwise the reference's path is
// the ID. That keeps one copy of the path text per item. A reference does not
// follow its file by itself, so the change check resolves it: the path still
// holds the same inode, or the old folder holds it under a new name (a
// rename), or the reference no longer leads anywhere (see `checkForChanges`).
//
// Volume roots are mount roots: node ID 2 as the catalog reads it
// (STATX_ATTR_MOUNT_ROOT, or a device that differs from the parent folder's),
// never inode 2.
//
// Catalog information: the item keeps only the fields the results read
// (node flags, dates, data and resource sizes, Finder flags), not the whole
// catalog record, because a result set holds a million of these.
//
// Threads: see results/Results.h. Every field is guarded by the item's own
// lock (`ItemLock`) or is atomic; the refreshes of one item (change checks,
// forced re-reads) run one at a time, those of different items never wait
// for each other; no lock is held across a system call.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/Color.h"
#include "fs/CatalogInfo.h"
#include "fs/Ref.h"
#include "results/ItemArena.h"
#include "results/ItemLock.h"

struct SearchHit;

/// The icon state of an item (built beside this class): an object the icon
/// code hangs on the item. The item only drops it (`ClearIcon`) or passes on
/// the two bulk operations.
class FoundItemIconCache {
 public:
  virtual ~FoundItemIconCache() = default;
  /// Forget generic icons (own icons stay).
  virtual void InvalidateDefaultIcon() = 0;
  /// Forget the preview (the next draw asks for it again).
  virtual void InvalidatePreviewIcon() = 0;
  /// A queued icon request was dropped: clear the being-collected marks.
  virtual void CancelCollection() = 0;
};

class FoundItemBase {
 public:
  virtual ~FoundItemBase();
  FoundItemBase(const FoundItemBase&) = delete;
  FoundItemBase& operator=(const FoundItemBase&) = delete;

  // ---- catalog facts (any thread)
  MacFS::UTCDateTime ModDate() const;
  /// Zero when the file system keeps no birth time.
  MacFS::UTCDateTime CreationDate() const;
  int64_t DataLength() const;
  /// The dates, sizes and identity are still unread: the search hands a
  /// match over without them when no criterion needed them (its type it
  /// knows from the listing). The first reader of a date or a size reads
  /// them, on its own thread; a painted cell asks a collector instead.
  bool FactsPending() const { return flag(kFactsPending); }
  /// Reads the pending facts, and the Finder flags and resource-fork size
  /// with them, now. Reads the disk: never on the thread that paints.
  void LoadFacts() const;
  /// A painted cell met pending facts: true for the first such cell only,
  /// which queues their collection (see CollectionRequests).
  bool AskForFacts() { return (mFlags.fetch_or(kFactsAsked, std::memory_order_acq_rel) & kFactsAsked) == 0; }
  /// The queued collection was dropped: the next painted cell asks again.
  void CancelCollectionOfFacts() { setFlag(kFactsAsked, false); }
  /// The Finder flags and the resource-fork size are still unread (they come
  /// with the pending facts, else on first use; a change check forgets them).
  bool FinderFactsPending() const { return !flag(kFinderLoaded) && flag(kHasRef); }
  /// The collector's read for painted cells: the pending facts and the
  /// Finder facts; a cell that finds them unread again asks again.
  void LoadCellFacts() const;
  /// The resource-fork length (the user.com.apple.ResourceFork xattr), read
  /// on first use.
  int64_t RsrcLength() const;
  /// The resource-fork length as last read, without reading: 0 before the
  /// first read.
  int64_t KnownRsrcLength() const;
  /// The Finder flags (label bits, invisible bit), read on first use.
  uint16_t FinderFlags() const;

  // ---- identity
  /// `mID` = id, unless id is empty.
  void SetID(const std::string& id);
  std::string ID() const;
  /// The ID into `out`, reusing its buffer.
  void CopyIDTo(std::string& out) const;
  std::string POSIXPath() const { return ID(); }
  /// Byte comparison of the ID with `path`, without copying it.
  bool IDEquals(std::string_view path) const;
  /// Whether the ID's folder part (up to its last "/"; "/" for an item
  /// right below the root) is `folder`, without copying the ID.
  bool IDFolderIs(std::string_view folder) const;
  /// Hash of the ID (std::hash of its bytes), for the results' path index.
  size_t IDHash() const;
  bool HasID() const;
  std::string ClassicName() const;
  uint32_t NodeID() const;
  bool IsOnNetwork() const { return flag(kOnNetwork); }
  bool IsRootItem() const { return flag(kIsRoot); }
  /// The facts read say the item is neither a folder nor a link: nothing
  /// is ever found below it. False while its type is not known.
  bool IsPlainFile() const { return flag(kPlainFile); }
  /// The parent's reference is known (or the item is a volume root).
  bool HasParentRef() const { return flag(kHasParentRef) || flag(kIsRoot); }

  /// The parent folder's reference; for a volume root sets isRoot and
  /// returns none. None also while the parent was not looked up.
  std::optional<MacFS::Ref> ParentRef(bool& isRoot) const;
  bool HasRef() const { return flag(kHasRef); }
  /// The item's reference; none after the item disappeared.
  std::optional<MacFS::Ref> Ref() const;
  /// The reference an action that changes the item acts on: none when the
  /// item is gone, and with gKeepFoundIdentity none either while the item's
  /// identity is not known (whatever its path names could be acted on).
  std::optional<MacFS::Ref> ActionRef() const;
  /// The file URL text of the reference; empty without one.
  std::string URL() const;
  /// The same text appended to `out`, made in place (a large drag's URL
  /// bytes); false, with nothing appended, without a reference.
  bool AppendURL(std::string& out) const;
  /// The length of that text, counted (0 without a reference).
  size_t URLSize() const;
  /// That text written at `to` when it fits before `limit`: the end of what
  /// was written (`to` without a reference); nullptr when it does not fit.
  char* WriteURL(char* to, const char* limit) const;

  // ---- lazily read facts
  bool IsBundle();
  bool IsHidden();
  /// The stored invisible flag, without reading anything.
  bool StoredIsHidden() const { return flag(kIsHidden); }
  /// The tree build tells a newly linked item whether it is invisible (it
  /// knows the folder's ".hidden" list), so the stored flag that the scope
  /// filters read is valid without asking every item. For a local item
  /// whose reference path is its ID that is all `IsHidden` and `IsBundle`
  /// would read, so both are settled (the folder's list is not read again
  /// for every folder of the tree).
  void NoteInvisible(bool hidden);
  bool IsTrashFolder() const;
  bool CanBeMovedToTrash() const;
  bool CanBeUnhidden() const;
  bool CanBeHidden() const;
  /// The tags of the item joined by ", ", cached until the caches reset;
  /// a stale text is read now. Reads the disk: never on the thread that
  /// paints (a painted cell shows `KnownLabelOrTags` and asks a collector).
  std::string LabelOrTags();
  /// The text as last read (or set), without reading; empty before the
  /// first read.
  std::string KnownLabelOrTags() const;
  /// The text is stale: the caches were reset since it was read.
  bool TagsPending() const { return flag(kLabelDirty) && flag(kHasRef); }
  /// A painted cell met a stale text: true for the first such cell only,
  /// which queues the read (see CollectionRequests).
  bool AskForTags() { return (mFlags.fetch_or(kTagsAsked, std::memory_order_acq_rel) & kTagsAsked) == 0; }
  /// The queued read was dropped: the next painted cell asks again.
  void CancelCollectionOfTags() { setFlag(kTagsAsked, false); }
  /// The collector's read: a stale text is read now, and the next painted
  /// cell that finds it stale again asks again.
  void LoadTags();
  /// The program changed the tags: they are read now, so the label column
  /// shows them at once instead of after a collector's turn. Reads the disk.
  void ReadTagsNow();
  /// The colour of the item's label (1..7); false for no label.
  bool GetLabelColor(Color& c) const;

  // ---- values collectors fill in (any thread)
  void SetFolderSize(int64_t size) { mFolderSize.store(size, std::memory_order_relaxed); }
  int64_t FolderSize() const { return mFolderSize.load(std::memory_order_relaxed); }

  // ---- actions
  /// Sets or clears the invisible state (the folder's ".hidden" list; a
  /// leading "." cannot be undone). True on success.
  bool SetIsHidden(bool hide);
  /// Removes every tag of the file (user.xdg.tags) and reads them again, so
  /// the label column shows what the file holds at once; the outcome of the
  /// write is ignored. Reads the disk.
  void ClearAllTags();

  // ---- change tracking
  int32_t ChangeCount() const;
  /// Whether the item changed since the caller saw `lastCount`; checks the
  /// file system only when the counts still agree. An item that vanished is
  /// looked for again at the path it vanished from: a file there again
  /// (moved back, or made anew) makes it exist again, with that file's facts,
  /// and counts as a change (its count is no longer -2).
  bool HasChanged(int32_t lastCount);
  /// The reference's current path becomes the ID (also when empty).
  void UpdateIDFromRef();
  bool ItemExists() const { return flag(kExists); }

  /// Date text of the columns: short date and short time of the user's
  /// locale, in local time; empty for a zero date (no birth time).
  static std::string dateToString(const MacFS::UTCDateTime& d);
  /// While one lives on a thread, dateToString there reads the local zone
  /// and the locale's format as they were when it was made, once for all
  /// its dates instead of once or twice per date (each a look at
  /// /etc/localtime): made for a batch of dates that ends at once, such as
  /// one paint of a list, so a changed zone shows from the next batch on.
  /// The texts are those of dateToString without one. Nested batches use
  /// the outermost.
  class LocalDates {
   public:
    LocalDates();
    ~LocalDates();
    LocalDates(const LocalDates&) = delete;
    LocalDates& operator=(const LocalDates&) = delete;

   private:
    friend class FoundItemBase;
    struct Held;
    Held* mHeld = nullptr;
  };

  /// Fetch the own icons also for items on network volumes / generic icons
  /// only. The application sets them; the icon code reads them.
  static std::atomic<bool> gCollectIconsOnNetworkVols;
  static std::atomic<bool> gGenericIconsOnly;
  /// An item is the object the search found, never what its path names
  /// later: a path that holds another object (a replaced file, a folder on
  /// the way swapped for a link) makes the item gone, and a vanished item is
  /// not looked for again where it was. Only the item itself, found again by
  /// its identity (a folder above it renamed), is followed. Set by the copy
  /// relaunched as root, whose actions act on what the items say they are;
  /// a normal copy lets an item follow a file saved anew under its name.
  static std::atomic<bool> gKeepFoundIdentity;

 protected:
  FoundItemBase() = default;

  /// The main construction steps; runs after the object is complete, so
  /// the subclass's overrides are reached (the makers call it).
  struct Init {
    const MacFS::Ref* ref = nullptr;
    const MacFS::Ref* parentRef = nullptr;
    std::string_view name;
    std::string_view parentPath;
    /// Where the ID's folder is shared with the items made before it from
    /// the same folder (the ID is then `parentPath` + `name`).
    ItemArena::FolderShare* folders = nullptr;
    const MacFS::FSCatalogInfo* catInfo = nullptr;
    uint32_t nodeID = 0;
    bool isOnNetwork = false;
    uint32_t whichInfo = 0;
    uint32_t devID = 0xFFFFFFFFu;
    /// Facts the catalog information lacks are read on first use, not now.
    bool factsLater = false;
  };
  void construct(const Init& in);

  /// The no-argument initialisation step: resetCache(true), exists.
  virtual void initStep();
  virtual void resetCache(bool moved);
  virtual void reloadCache() {}

  void fetchLSInfo();
  void updateNameCatInfoParent();
  void updateParent();
  bool updateRefFromID();
  /// What Resolve may look for an item without an identity by.
  static uint32_t listedID(uint64_t ino, uint32_t nodeID);
  /// Whether an item without an identity may take that of what its path
  /// holds, `ino`: always, unless gKeepFoundIdentity; then only the number
  /// its listing gave.
  bool mayTakeIdentity(uint64_t ino) const;
  void disappeared();
  /// A vanished item whose path holds a file again becomes that file.
  bool lookBack();
  /// A change check (forced: re-read everything and count a change); runs
  /// now, or by the thread refreshing the item at the moment.
  void checkForChanges(bool force);
  void markDirtyNoMove();
  void checkForChangesStep(bool force);
  bool beginRefresh(bool wait);
  void endRefresh();
  void requestRefresh(uint32_t bit);
  void loadFinderFacts() const;

  // Flag bits of `mFlags` (atomic, so any thread may test one).
  enum : uint32_t {
    kExists = 1u << 0,
    kIsRoot = 1u << 1,
    kIsFolder = 1u << 2,
    kOnNetwork = 1u << 3,
    kIsHidden = 1u << 4,
    kIsBundle = 1u << 5,
    kDirtyLSInfo = 1u << 6,
    kDirtyKind = 1u << 7,
    kLabelDirty = 1u << 8,
    kHasRef = 1u << 9,
    kHasParentRef = 1u << 10,
    kFinderLoaded = 1u << 11,
    kRefreshing = 1u << 12,   // a thread is refreshing the item
    kAgainForced = 1u << 13,  // requests for that thread to serve
    kAgainDirty = 1u << 14,
    kAgainCheck = 1u << 15,
    // bits 16..26 belong to FoundItem
    kTagsAsked = 1u << 27,     // a collector was asked to read the tags
    kFactsPending = 1u << 28,  // dates, sizes and identity not read yet
    kFactsAsked = 1u << 29,    // a collector was asked to read them
    kPlainFile = 1u << 30,     // neither a folder nor a link (the type is known)
    kFollowLink = 1u << 31,    // a folder above found items: a link to a folder is that folder
  };
  bool flag(uint32_t f) const { return (mFlags.load(std::memory_order_acquire) & f) != 0; }
  void setFlag(uint32_t f, bool on) const {
    if (on)
      mFlags.fetch_or(f, std::memory_order_acq_rel);
    else
      mFlags.fetch_and(~f, std::memory_order_acq_rel);
  }

  // Rarely set texts live in one side object, so a plain item pays one
  // pointer for all of them (a result set holds a million items).
  struct Extras {
    std::string refPath;                        ///< the reference's path while it differs from the ID
    std::string parentPath;                     ///< the parent's path when it is not the ID's folder
    std::string label;                          ///< cached label or tags text
    std::string name;                           ///< the name when it is not the ID's last part
    std::unique_ptr<FoundItemIconCache> icons;  ///< the icon state of a shown item
    std::string lastPath;                       ///< a vanished item's ID when it vanished
  };
  enum : uint8_t { kXRefPath = 1, kXParentPath = 2, kXLabel = 4, kXName = 8, kXIcons = 16, kXLastPath = 32 };
  /// The icon slot (made on demand); call `iconSlotDoneLocked` after use.
  std::unique_ptr<FoundItemIconCache>& iconSlotLocked();
  void iconSlotDoneLocked();

  // All of these are called with mLock held.
  std::string refPathLocked() const;
  /// The same in two parts, nothing put together: the ID's shared folder
  /// and the rest, or the whole path and nothing.
  std::pair<std::string_view, std::string_view> refPathPartsLocked() const;
  /// The folder part of the reference's path (what ParentOf gives).
  std::string_view parentOfRefLocked() const;
  void setRefPathLocked(const std::string* path);  ///< null: the ID is the path
  std::string nameLocked() const;
  void setNameLocked(const std::string& name);
  void setIDLocked(std::string id);
  const std::string* extraLocked(uint8_t bit) const;
  void setExtraLocked(uint8_t bit, const std::string* value);
  void setRefLocked(const MacFS::Ref& r);
  void clearRefLocked();

  static uint64_t packDate(const MacFS::UTCDateTime& d) { return (d.Seconds() << 16) | d.fraction; }
  static MacFS::UTCDateTime unpackDate(uint64_t v) { return MacFS::UTCDateTime::FromSeconds(v >> 16, uint16_t(v)); }

  mutable ItemLock mLock;
  mutable uint16_t mFinderFlags = 0;  // with mRsrcSize: read on first use (kFinderLoaded)
  uint16_t mNodeFlags = 0;
  uint8_t mExtraBits = 0;
  mutable std::atomic<uint32_t> mFlags{0};
  int32_t mChangeCount = 0;
  uint32_t mNodeID = 0;
  std::atomic<uint32_t> mDevID{0xFFFFFFFFu};
  ItemArena::Path mID;  // beside the item, in its arena block; its folder shared
  uint64_t mRefDev = 0;
  uint64_t mRefIno = 0;
  uint64_t mCreateDate = 0;  // packDate form
  uint64_t mModDate = 0;
  uint64_t mDataSize = 0;
  mutable uint64_t mRsrcSize = 0;
  const std::string* mKind = nullptr;  // interned kind text; null = empty
  std::unique_ptr<Extras> mExtras;
  std::atomic<int64_t> mFolderSize{-1};
};
