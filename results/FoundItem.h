#pragma once
// FoundItem: a found item as the results views use it.
//
// It adds to the file-system facts of FoundItemBase the links of the results
// tree (children held strongly, the parent weakly, so a child never keeps its
// parent alive), the view state the tree view and the scope filters keep,
// three marks (inside a package, inside an invisible folder, inside a trash
// folder), the kind text with its background collection for items on network
// volumes, the device number that picks the item's collector, and the column
// functions (sort keys and cell texts) of the results views.
//
// Items are shared objects (std::shared_ptr): the result set, the tree, the
// displayed rows and the collection queues hold them. Make them with
// `FoundItem::Make` (or `IntermediateItem::Make`) only.
//
// Filter state is kept twice. The tree build writes the working state
// (`View_IsHidden`, `View_ContainsVisible`) and, when it has run to its end,
// publishes it into the shown state (`Shown_IsHidden`,
// `Shown_ContainsVisible`) that the views read. A build that is stopped half
// way leaves what the views show untouched.
//
// Threads: see results/Results.h. The links are guarded by the item's lock;
// `Children` hands out a copy, `SharedChildren` the list itself, which is
// shared copy-on-write (see FoundChildren). Marks and view flags are atomic
// bits.
#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "core/TestPeer.h"
#include "fs/FolderItem.h"
#include "results/FoundItemBase.h"

struct SearchHit;
class ListCellRef;
class FoundItem;

/// The children of one folder of the results tree, shared copy-on-write
/// between the live tree and the pictures of it that the views read
/// (ShownTree). A folder changes its list in place only while nobody else
/// holds it; otherwise it makes its own copy first, so a list that a picture
/// holds never changes. A picture therefore costs one reference per folder,
/// not one per item.
class FoundChildren {
 public:
  using Item = std::shared_ptr<FoundItem>;

  /// A counted reference to a list (null: no children).
  class Shared {
   public:
    Shared() = default;
    Shared(const Shared& o) noexcept : mList(o.mList) {
      if (mList) mList->mRefs.fetch_add(1, std::memory_order_relaxed);
    }
    Shared(Shared&& o) noexcept : mList(o.mList) { o.mList = nullptr; }
    Shared& operator=(Shared o) noexcept {
      std::swap(mList, o.mList);
      return *this;
    }
    ~Shared() {
      // The last reference frees the list; the acquire makes every earlier
      // holder's reads happen before.
      if (mList && mList->mRefs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete mList;
    }
    std::span<const Item> Items() const {
      return mList ? std::span<const Item>(mList->mItems) : std::span<const Item>();
    }
    size_t size() const { return mList ? mList->mItems.size() : 0; }
    bool empty() const { return size() == 0; }

   private:
    friend class FoundItem;
    FoundChildren* mList = nullptr;
  };

 private:
  friend class FoundItem;
  std::atomic<uint32_t> mRefs{1};
  std::vector<Item> mItems;
};

class FoundItem : public FoundItemBase, public std::enable_shared_from_this<FoundItem> {
 public:
  using Ptr = std::shared_ptr<FoundItem>;

  /// A found item from one match of the search engine. Reads from the file
  /// system what the hit lacks. Any thread. With `folders`, the item's path
  /// shares its folder with the items made just before from that share.
  static Ptr Make(const SearchHit& hit, ItemArena::FolderShare* folders = nullptr);

  // ---- tree links
  /// nullptr clears the link; the item itself changes nothing.
  void SetParent(const Ptr& parent);
  /// The linked parent; nullptr when none or when it no longer exists.
  Ptr Parent() const;
  bool HasParent() const;
  /// Appends; no test for duplicates.
  void AddChild(const Ptr& child);
  /// A copy of the children, in the order they were added.
  std::vector<Ptr> Children() const;
  /// The children as they are now, without copying them: the list is never
  /// changed while it is held (the folder copies it first).
  FoundChildren::Shared SharedChildren() const;
  bool HasChildren() const { return flag(kHasChildren); }
  int32_t ChildCount() const;
  /// The volume root above the item (the item itself for a root); nullptr
  /// when no linked ancestor is a volume root.
  Ptr Root();

  // ---- marks
  void MarkInsideBundle();
  void MarkInsideHidden();
  void MarkInsideTrash();
  bool IsInsideBundle() const { return flag(kInsideBundle); }
  bool IsInsideHidden() const { return flag(kInsideHidden); }
  bool IsInTrash() const { return flag(kInTrash); }

  // ---- view state
  /// 1 expanded, -1 collapsed, 0 never set; 9, 10 and 11 (the user's own
  /// -1, 0 or 1 plus 10): opened only because everything was being opened,
  /// so a normal refill gives the user's state back. Values outside -1 to
  /// 11 are kept at the nearest end.
  int32_t View_ExpandState() const { return mExpandState.load(std::memory_order_relaxed); }
  void SetView_ExpandState(int32_t s) { mExpandState.store(int8_t(std::clamp(s, -1, 11)), std::memory_order_relaxed); }
  void CollapseAllChildren();
  void ExpandAllChildren();
  /// Working filter state of the tree build.
  bool View_IsHidden() const { return flag(kViewIsHidden); }
  void SetView_IsHidden(bool h) { setFlag(kViewIsHidden, h); }
  bool View_ContainsVisible() const { return flag(kViewContainsVisible); }
  /// Setting true also sets it on every ancestor that lacks it.
  void SetView_ContainsVisible(bool v);
  /// The filter state of the last build that ran to its end (what views show).
  bool Shown_IsHidden() const { return flag(kShownIsHidden); }
  bool Shown_ContainsVisible() const { return flag(kShownContainsVisible); }
  /// Copies the working filter state into the shown state (writes only
  /// what changed).
  void PublishViewState();
  /// Clears the working filter state (a build's start).
  void ResetViewState();
  /// Whether the scope filters would show some descendant. Each mode:
  /// 0 leave such items out, 1 include them, 2 show only them.
  bool HasItemsToShow(int32_t hiddenMode, int32_t packageMode, int32_t trashMode) const;

  /// The change count the results controller last accepted.
  int32_t LastChangeCount() const { return mLastChangeCount.load(std::memory_order_relaxed); }
  void SetLastChangeCount(int32_t c) { mLastChangeCount.store(c, std::memory_order_relaxed); }

  // ---- facts
  /// An intermediate item on a network volume counts as a folder.
  bool IsFolder() const;
  bool IsIntermediate() const { return flag(kIntermediate); }
  /// The results controller's path index holds the item (kept by the index).
  bool InPathIndex() const { return flag(kInPathIndex); }
  void SetInPathIndex(bool in) { setFlag(kInPathIndex, in); }
  /// The kind text. With a cell that names a view (a row painting, the
  /// tree's sort): the cached text, or "…" and a background request, never
  /// a file read; without a collector to ask it is read now.
  std::string Kind(ListCellRef* cell);
  void CancelCollectionOfIcon();
  void CancelCollectionOfKind();
  void CancelCollectionOfSize();
  /// The device number of the item's volume (see results/Results.h).
  uint32_t DevID();
  bool Exists() const { return ItemExists() && HasRef(); }
  /// The item's file item; null when it has no reference.
  FolderItem GetFolderItem() const;
  /// The program moved the item to the trash / deleted it: forced re-check.
  void MarkMoved();
  void MarkDeleted();
  /// The program changed the item (its label): refresh without counting.
  void MarkDirty();

  // ---- icons (the icon code of the results views fills this in)
  void SetIconCache(std::unique_ptr<FoundItemIconCache> cache);
  /// Runs `fn` with the icon cache (may be null) under the item's lock.
  template <class Fn>
  auto WithIconCache(Fn&& fn) {
    std::lock_guard<ItemLock> g(mLock);
    struct Done {
      FoundItem* self;
      ~Done() { self->iconSlotDoneLocked(); }
    } done{this};
    return fn(iconSlotLocked());
  }
  void InvalidateDefaultIcon();
  void InvalidatePreviewIcon();
  void ClearIcon();

  // ---- column values (results/FoundItemColumns.cpp)
  /// A sort key: a number for "modified", "created", "size", a text else.
  /// With a cell that names a view (the tree sorts its rows on the event
  /// loop) a key never reads the disk: a value not read yet sorts as last
  /// known (a date or a size never read as 0, a kind as empty), the
  /// collector of the item's device is asked for it once, as a painted cell
  /// asks, and the value comes in with a re-sort mark. Without such a cell
  /// (the rebuild worker's flat sort, tools), or without a collector, the
  /// key reads what it needs.
  using SortValue = std::variant<int64_t, std::string>;
  using SortableResult = SortValue (*)(FoundItem& item, ListCellRef* cell);
  using TextualResult = std::string (*)(FoundItem& item, ListCellRef* cell);

  static SortValue SortableModificationDate(FoundItem& item, ListCellRef* cell);
  static SortValue SortableCreationDate(FoundItem& item, ListCellRef* cell);
  static SortValue SortableTotalSize(FoundItem& item, ListCellRef* cell);
  static SortValue SortableName(FoundItem& item, ListCellRef* cell);
  static SortValue SortableKind(FoundItem& item, ListCellRef* cell);
  static SortValue SortableParentName(FoundItem& item, ListCellRef* cell);
  static SortValue SortablePath(FoundItem& item, ListCellRef* cell);
  static SortValue SortableLabelTitle(FoundItem& item, ListCellRef* cell);

  static std::string TextualModificationDate(FoundItem& item, ListCellRef* cell);
  static std::string TextualCreationDate(FoundItem& item, ListCellRef* cell);
  static std::string TextualTotalSize(FoundItem& item, ListCellRef* cell);
  static std::string TextualName(FoundItem& item, ListCellRef* cell);
  static std::string TextualKind(FoundItem& item, ListCellRef* cell);
  static std::string TextualParentName(FoundItem& item, ListCellRef* cell);
  static std::string TextualPath(FoundItem& item, ListCellRef* cell);
  static std::string TextualLabelTitle(FoundItem& item, ListCellRef* cell);

  /// The label colour behind the name in a row (GetLabelColor); with a cell
  /// that names a view, false while the Finder flags are unread, which a
  /// collector is asked for.
  static bool CellLabelColor(FoundItem& item, ListCellRef* cell, Color& c);

  /// The total size as a number: data + resource fork; for an empty item
  /// the collected folder size (0 while unknown).
  int64_t TotalSize() const;

  /// "CalculateBundleSizes" (default true), read at most every half second.
  static bool CalculateBundlesSizes();

 protected:
  FoundItem() = default;
  friend class IntermediateItem;
  template <class T>
  static std::shared_ptr<T> allocate();
  void resetCache(bool moved) override;

  enum : uint32_t {
    kInsideBundle = 1u << 16,
    kInsideHidden = 1u << 17,
    kInTrash = 1u << 18,
    kViewIsHidden = 1u << 19,
    kViewContainsVisible = 1u << 20,
    kShownIsHidden = 1u << 21,
    kShownContainsVisible = 1u << 22,
    kIntermediate = 1u << 23,
    kInPathIndex = 1u << 24,
    kHasChildren = 1u << 25,  // the child list is not empty (changed under mLock)
  };

 private:
  friend struct TestPeer<FoundItem>;
  void markWalk(uint32_t bit);
  void expandWalk(int8_t state);
  void detachFromTree();

  /// The list to change in place, copied first while anybody else holds it
  /// (mLock held).
  std::vector<Ptr>& ownChildrenLocked(size_t extra);

  FoundChildren::Shared mChildren;   // guarded by mLock; made for the first child
  std::weak_ptr<FoundItem> mParent;  // guarded by mLock
  std::atomic<int32_t> mLastChangeCount{0};
  std::atomic<int8_t> mExpandState{0};
};
