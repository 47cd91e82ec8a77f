#include "results/FoundItem.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <type_traits>

#include "core/AppServices.h"
#include "core/PrefKeys.h"
#include "core/SmartPreferences.h"
#include "fs/CFURL.h"
#include "results/CollectionRequests.h"
#include "fs/FoundItemFs.h"
#include "results/IntermediateItem.h"
#include "results/ListCellRef.h"
#include "search/SearchHit.h"

namespace {

/// "…" (U+2026): the kind text while its collection is pending.
const std::string kPendingKind = "\xE2\x80\xA6";

// Kind texts are few (one per MIME type): each item points at one shared
// copy instead of holding its own.
const std::string* internKind(const std::string& kind) {
  if (kind.empty()) return nullptr;
  static std::mutex m;
  static std::set<std::string, std::less<>> texts;
  std::lock_guard<std::mutex> g(m);
  return &*texts.insert(kind).first;
}

}  // namespace

// ---------------------------------------------------------------- makers

namespace {
// allocate_shared needs a public constructor: these open it up for the
// makers only, so an item and its reference counts are one allocation, cut
// from the arena of found items.
struct MadeFoundItem final : FoundItem {};
struct MadeIntermediateItem final : IntermediateItem {};
}  // namespace

template <class T>
std::shared_ptr<T> FoundItem::allocate() {
  if constexpr (std::is_same_v<T, IntermediateItem>)
    return std::allocate_shared<MadeIntermediateItem>(ItemArena::Allocator<MadeIntermediateItem>());
  else
    return std::allocate_shared<MadeFoundItem>(ItemArena::Allocator<MadeFoundItem>());
}

FoundItem::Ptr FoundItem::Make(const SearchHit& hit, ItemArena::FolderShare* folders) {
  Ptr item = allocate<FoundItem>();
  Init in;
  in.ref = &hit.item;
  if (hit.parent) in.parentRef = &*hit.parent;
  std::string nameFromRef;
  if (hit.catalogName.empty()) nameFromRef = hit.item.Name();
  in.name = hit.catalogName.empty() ? std::string_view(nameFromRef) : std::string_view(hit.catalogName);
  in.parentPath = hit.parentPath;
  in.folders = folders;
  in.catInfo = &hit.catInfo;
  in.nodeID = hit.nodeID;
  in.isOnNetwork = hit.onNetwork;
  in.whichInfo = hit.whichInfo;
  in.devID = hit.deviceID;
  in.factsLater = hit.factsLater;
  item->construct(in);
  return item;
}

FoundItem::Ptr IntermediateItem::Make(const MacFS::Ref& ref, bool isOnNetwork, const std::string& path,
                                      const FoundItem* below) {
  Ptr item = allocate<IntermediateItem>();
  item->setFlag(kIntermediate, true);
  // Found items below it were reached through it: a link to a folder stands
  // for that folder here.
  item->setFlag(kFollowLink, true);
  std::optional<FoundItemFs::Facts> f;
  MacFS::Ref held = ref;
  if (below) {
    // The folder is the one that holds the item below: known by that item's
    // identity (or listed number), not by the path alone.
    uint64_t dev = 0, ino = 0;
    if (auto r = below->Ref()) {
      dev = r->Device();
      ino = r->Inode();
    }
    const std::string id = below->ID();
    const size_t slash = id.rfind('/');
    if (slash != std::string::npos && !path.empty()) {
      f = FoundItemFs::ReadHolder(path, id.substr(slash + 1), dev, ino, listedID(ino, below->NodeID()),
                                  below->IsIntermediate());
      if (f) held = MacFS::Ref::FromKnown(path, f->dev, f->ino);
    }
    // Another object there: in the root copy the folder the item was found
    // in is gone from this path (no identity, nothing it may take).
    if (!f && gKeepFoundIdentity.load(std::memory_order_relaxed)) held = MacFS::Ref::FromKnown(path, 0, 0);
  }
  if (!f && !(below && gKeepFoundIdentity.load(std::memory_order_relaxed)))
    f = FoundItemFs::Read(ref.Path().empty() ? path : ref.Path(), true);
  Init in;
  in.ref = &held;
  in.parentPath = path;  // with the empty name: the ID is the path itself
  in.nodeID = f ? f->nodeID : 0;
  in.isOnNetwork = isOnNetwork;
  in.whichInfo = 0;  // everything is read at construction
  item->construct(in);
  return item;
}

// ---------------------------------------------------------------- links

void FoundItem::SetParent(const Ptr& parent) {
  if (parent.get() == this) return;
  std::lock_guard<ItemLock> g(mLock);
  mParent = parent;
}

FoundItem::Ptr FoundItem::Parent() const {
  std::lock_guard<ItemLock> g(mLock);
  Ptr p = mParent.lock();
  return p.get() == this ? nullptr : p;
}

bool FoundItem::HasParent() const { return Parent() != nullptr; }

std::vector<FoundItem::Ptr>& FoundItem::ownChildrenLocked(size_t extra) {
  FoundChildren* list = mChildren.mList;
  // Acquire: a picture that let go of the list has finished reading it.
  if (list && list->mRefs.load(std::memory_order_acquire) == 1) return list->mItems;
  auto* own = new FoundChildren;
  if (list) {
    own->mItems.reserve(list->mItems.size() + extra);
    own->mItems = list->mItems;
  }
  FoundChildren::Shared fresh;
  fresh.mList = own;
  // The old list is only given up here: whoever still holds it keeps it as
  // it was. (Its last holder may be a picture on another thread; the items
  // it holds are ours as well, so nothing is freed under this lock.)
  mChildren = std::move(fresh);
  return own->mItems;
}

void FoundItem::AddChild(const Ptr& child) {
  std::lock_guard<ItemLock> g(mLock);
  ownChildrenLocked(1).push_back(child);
  setFlag(kHasChildren, true);
}

std::vector<FoundItem::Ptr> FoundItem::Children() const {
  FoundChildren::Shared list = SharedChildren();
  return std::vector<Ptr>(list.Items().begin(), list.Items().end());
}

FoundChildren::Shared FoundItem::SharedChildren() const {
  std::lock_guard<ItemLock> g(mLock);
  return mChildren;
}

int32_t FoundItem::ChildCount() const {
  std::lock_guard<ItemLock> g(mLock);
  return int32_t(mChildren.size());
}

FoundItem::Ptr FoundItem::Root() {
  Ptr cur = shared_from_this();
  // Walk up iteratively (deep trees), guarding against a link cycle.
  for (int guard = 0; cur && guard < 4096; ++guard) {
    if (cur->IsRootItem()) return cur;
    cur = cur->Parent();
  }
  return nullptr;
}

// ---------------------------------------------------------------- marks and expansion

void FoundItem::markWalk(uint32_t bit) {
  // Set the bit; walk into children that lack it. The bit is set before the
  // walk so that a link cycle cannot recurse forever.
  uint32_t before = mFlags.fetch_or(bit, std::memory_order_acq_rel);
  if (before & bit) return;
  FoundChildren::Shared children = SharedChildren();
  for (const Ptr& child : children.Items())
    if (!child->flag(bit)) child->markWalk(bit);
}

void FoundItem::MarkInsideBundle() { markWalk(kInsideBundle); }
void FoundItem::MarkInsideHidden() { markWalk(kInsideHidden); }
void FoundItem::MarkInsideTrash() { markWalk(kInTrash); }

void FoundItem::expandWalk(int8_t state) {
  // The lists are held (not the items copied) while the walk is below them.
  std::vector<FoundChildren::Shared> stack;
  stack.push_back(SharedChildren());
  size_t guard = 0;
  while (!stack.empty() && ++guard < (size_t(1) << 32)) {
    FoundChildren::Shared list = std::move(stack.back());
    stack.pop_back();
    for (const Ptr& c : list.Items()) {
      c->mExpandState.store(state, std::memory_order_relaxed);
      if (c->HasChildren()) stack.push_back(c->SharedChildren());
    }
  }
}

void FoundItem::CollapseAllChildren() { expandWalk(-1); }
void FoundItem::ExpandAllChildren() { expandWalk(1); }

void FoundItem::SetView_ContainsVisible(bool v) {
  if (!v) {
    setFlag(kViewContainsVisible, false);
    return;
  }
  // Upwards until the first ancestor that already has it.
  uint32_t before = mFlags.fetch_or(kViewContainsVisible, std::memory_order_acq_rel);
  if (before & kViewContainsVisible) return;
  Ptr p = Parent();
  for (int guard = 0; p && guard < 4096; ++guard) {
    uint32_t b = p->mFlags.fetch_or(kViewContainsVisible, std::memory_order_acq_rel);
    if (b & kViewContainsVisible) break;
    p = p->Parent();
  }
}

void FoundItem::ResetViewState() {
  constexpr uint32_t kWorking = kViewIsHidden | kViewContainsVisible;
  if (mFlags.load(std::memory_order_relaxed) & kWorking) mFlags.fetch_and(~kWorking, std::memory_order_acq_rel);
}

void FoundItem::PublishViewState() {
  // Only the rebuild worker writes the working state; a state that did not
  // change since the last build costs one load, no write.
  uint32_t f = mFlags.load(std::memory_order_acquire);
  const bool hidden = (f & kViewIsHidden) != 0, containsVisible = (f & kViewContainsVisible) != 0;
  if (((f & kShownIsHidden) != 0) != hidden) setFlag(kShownIsHidden, hidden);
  if (((f & kShownContainsVisible) != 0) != containsVisible) setFlag(kShownContainsVisible, containsVisible);
}

bool FoundItem::HasItemsToShow(int32_t hiddenMode, int32_t packageMode, int32_t trashMode) const {
  FoundChildren::Shared children = SharedChildren();
  for (const Ptr& child : children.Items()) {
    if (child->IsFolder() && child->HasItemsToShow(hiddenMode, packageMode, trashMode)) return true;
    uint32_t f = child->mFlags.load(std::memory_order_acquire);
    if ((f & kIsHidden) || (f & kInsideHidden)) {
      if (hiddenMode == 0) continue;
      if (hiddenMode == 2) return true;
    }
    if (f & kInsideBundle) {
      if (packageMode == 0) continue;
      if (packageMode == 2) return true;
    }
    if (f & kInTrash) {
      if (trashMode == 0) continue;
      if (trashMode == 2) return true;
    }
    if (hiddenMode != 2 && packageMode != 2 && trashMode != 2) return true;
  }
  return false;
}

// ---------------------------------------------------------------- facts

bool FoundItem::IsFolder() const {
  if (IsIntermediate() && IsOnNetwork()) return true;
  return flag(kIsFolder);
}

std::string FoundItem::Kind(ListCellRef* cell) {
  std::string path;
  bool isFolder = false;
  bool ask = false;
  {
    std::lock_guard<ItemLock> g(mLock);
    if (!flag(kDirtyKind) || !flag(kHasRef)) return mKind ? *mKind : std::string();
    if (cell && cell->HasList()) {
      // Never read a kind while a cell paints (it sniffs the file's
      // content, or waits on a network volume): queue it once.
      if (mKind && *mKind == kPendingKind) return kPendingKind;
      mKind = internKind(kPendingKind);
      ask = true;
    }
    path = refPathLocked();
    isFolder = flag(kIsFolder);
  }
  if (ask) {
    if (CollectionRequests::Queue(shared_from_this(), cell->Clone(false, 0, false),
                                  CollectionRequests::CollectionType::Kind))
      return kPendingKind;
    // No collector (a tool without the results window): read here.
    CancelCollectionOfKind();
  }
  // An item whose URL cannot be made (it vanished) gets an empty kind.
  std::string kind = CoreFoundation::CFURL::CreateFromPOSIXPath(path, isFolder).Kind();
  std::lock_guard<ItemLock> g(mLock);
  mKind = internKind(kind);
  setFlag(kDirtyKind, false);
  return kind;
}

void FoundItem::CancelCollectionOfIcon() {
  std::lock_guard<ItemLock> g(mLock);
  if (mExtras && mExtras->icons) mExtras->icons->CancelCollection();
}

void FoundItem::CancelCollectionOfKind() {
  std::lock_guard<ItemLock> g(mLock);
  mKind = nullptr;
}

void FoundItem::CancelCollectionOfSize() {
  int64_t pending = -2;
  mFolderSize.compare_exchange_strong(pending, -1, std::memory_order_relaxed);
}

uint32_t FoundItem::DevID() {
  constexpr uint32_t kUnknown = 0xFFFFFFFFu;
  uint32_t d = mDevID.load(std::memory_order_relaxed);
  if (d != kUnknown) return d;
  // Up to the nearest folder that knows its device, or to the root, which
  // reads it; the answer is then kept by every folder on the way, so the
  // other items of these folders stop at their parent. A walk that finds no
  // root (an item taken out of its tree, a link cycle) answers "no device".
  std::vector<Ptr> chain;
  Ptr cur = shared_from_this();
  d = 0xFFFFFFFDu;
  for (int guard = 0; cur && guard < 4096; ++guard) {
    const uint32_t known = cur->mDevID.load(std::memory_order_relaxed);
    if (known != kUnknown) {
      d = known;
      break;
    }
    chain.push_back(cur);
    if (cur->IsRootItem()) {
      std::string path;
      {
        std::lock_guard<ItemLock> g(cur->mLock);
        if (cur->flag(kHasRef)) path = cur->refPathLocked();
      }
      std::optional<FoundItemFs::Facts> f = FoundItemFs::Read(path);
      d = f ? uint32_t(f->dev) : 0xFFFFFFFEu;
      break;
    }
    cur = cur->Parent();
  }
  // Determined at most once: the first answer stays, from the top down.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    uint32_t expected = kUnknown;
    if (!(*it)->mDevID.compare_exchange_strong(expected, d, std::memory_order_relaxed)) d = expected;
  }
  return d;
}

FolderItem FoundItem::GetFolderItem() const {
  std::lock_guard<ItemLock> g(mLock);
  if (!flag(kHasRef)) return FolderItem();
  return FolderItem(std::string(refPathLocked()));
}

void FoundItem::MarkMoved() { checkForChanges(true); }
void FoundItem::MarkDeleted() { checkForChanges(true); }
void FoundItem::MarkDirty() { markDirtyNoMove(); }

void FoundItem::detachFromTree() {
  // Take the item out of the tree: only this item leaves its parent's
  // children, and its former children no longer point at it. (Emptying the
  // whole parent, or leaving children linked to an item that no longer lists
  // them, would corrupt the tree the next build relies on.)
  FoundChildren::Shared children;
  Ptr parent;
  {
    std::lock_guard<ItemLock> g(mLock);
    std::swap(children, mChildren);
    setFlag(kHasChildren, false);
    parent = mParent.lock();
    mParent.reset();
  }
  mFlags.fetch_and(~(kInsideBundle | kInsideHidden | kInTrash), std::memory_order_acq_rel);
  for (const Ptr& c : children.Items()) {
    std::lock_guard<ItemLock> g(c->mLock);
    if (c->mParent.lock().get() == this) c->mParent.reset();
  }
  if (parent && parent.get() != this) {
    std::lock_guard<ItemLock> g(parent->mLock);
    auto items = parent->mChildren.Items();
    auto it = std::find_if(items.begin(), items.end(), [this](const Ptr& p) { return p.get() == this; });
    if (it != items.end()) {
      const size_t at = size_t(it - items.begin());
      std::vector<Ptr>& own = parent->ownChildrenLocked(0);
      own.erase(own.begin() + ptrdiff_t(at));
      if (own.empty()) parent->setFlag(kHasChildren, false);
    }
  }
}

void FoundItem::resetCache(bool moved) {
  FoundItemBase::resetCache(moved);
  if (moved) detachFromTree();
  ClearIcon();
}

// ---------------------------------------------------------------- icons

void FoundItem::SetIconCache(std::unique_ptr<FoundItemIconCache> cache) {
  std::unique_ptr<FoundItemIconCache> old;
  std::lock_guard<ItemLock> g(mLock);
  old.swap(iconSlotLocked());
  iconSlotLocked() = std::move(cache);
  iconSlotDoneLocked();
}

void FoundItem::InvalidateDefaultIcon() {
  std::lock_guard<ItemLock> g(mLock);
  if (mExtras && mExtras->icons) mExtras->icons->InvalidateDefaultIcon();
}

void FoundItem::InvalidatePreviewIcon() {
  std::lock_guard<ItemLock> g(mLock);
  if (mExtras && mExtras->icons) mExtras->icons->InvalidatePreviewIcon();
}

void FoundItem::ClearIcon() {
  std::unique_ptr<FoundItemIconCache> old;
  {
    std::lock_guard<ItemLock> g(mLock);
    if (!mExtras || !mExtras->icons) return;
    old.swap(mExtras->icons);
    iconSlotDoneLocked();
  }
  // `old` (pictures) is freed here, outside the lock.
}

// ---------------------------------------------------------------- settings

bool FoundItem::CalculateBundlesSizes() {
  using Clock = std::chrono::steady_clock;
  static std::mutex m;
  static Clock::time_point last;
  static bool value = true;
  static bool read = false;
  std::lock_guard<std::mutex> g(m);
  Clock::time_point now = Clock::now();
  if (!read || now - last >= std::chrono::milliseconds(500)) {
    value = App::Prefs().GetBool(PrefKey::CalculateBundleSizes, true);
    last = now;
    read = true;
  }
  return value;
}
