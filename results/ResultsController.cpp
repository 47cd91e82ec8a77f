// The results controller: tree build, flat list, sort and change checks.
//
// Tree build. Pass A (first build only) registers every found item in the
// path index. Pass B (later builds, unless only the filter changed) re-checks
// the registered items when asked, drops items that no longer exist from the
// result set and the index, and re-keys renamed ones. Pass C links: every
// found item is filtered, then walked up its folders; a folder that is not
// in the index becomes an intermediate item; the walk ends at a volume root
// (a mount root) or "/", which becomes a root item, or at the first folder
// that is registered and already linked, to which it only hands its
// visibility. The items met on the way up are then linked from the top
// down, so a folder has its marks (inside a package, inside an invisible
// folder, inside a trash folder) and its own invisible flag settled before
// what is linked below it inherits them. Whether an item is invisible needs
// its folder's ".hidden" list: before the link pass the lists of every
// folder that gets new children are read on a few helper threads
// ("zv-hiddenlists"; mostly one failed look-up each, which is what a large
// tree build used to spend most of its time on), once per build.
//
// The index is keyed by the hash of the path and compares the item's own
// ID on look-up, so the path text is not held twice per item. An entry of
// an item whose ID changed outside a re-check simply no longer matches its
// old key; the next re-check with requiresUpdateOfItems re-keys it.
//
// The flat list is filtered here and sorted by FlatSort (FlatSort.h).
#include "results/ResultsController.h"

#include <pthread.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <functional>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "core/Exceptions.h"
#include "platform/Allocator.h"
#include "results/ColumnAccessors.h"
#include "results/FlatSort.h"
#include "fs/FoundItemFs.h"
#include "results/IntermediateItem.h"
#include "results/TextFold.h"
#include "search/SearchTaskFinisher.h"
#include "platform/Ascii.h"
#include "platform/Syscalls.h"
#include "platform/ThreadPriority.h"

// ---------------------------------------------------------------- path index

// Open addressing with linear probing over shared item pointers, with each
// entry's key hash kept beside it: a look-up compares an entry's ID (under
// its lock, in its own cache lines) only when the whole hash matches, and a
// rehash needs no item at all. 24 bytes a slot at a load of at most 0.7, no
// node per entry.
//
// Only what can hold found items is registered: folders, links, and items
// whose type is not known. A plain file is never anybody's parent, and
// leaving the files out keeps the index at about a tenth of the result set.
struct ResultsController::Index {
  std::vector<FoundItem::Ptr> table;  // power of two; null = empty; tomb() = removed
  std::vector<size_t> hashes;         // the key hash of each entry
  size_t used = 0;                    // live entries and tombstones
  size_t live = 0;

  static size_t hashOf(std::string_view path) { return std::hash<std::string_view>()(path); }
  static FoundItem* tombPtr() {
    static char marker;
    return reinterpret_cast<FoundItem*>(&marker);
  }
  static bool isTomb(const FoundItem::Ptr& p) { return p.get() == tombPtr(); }
  static FoundItem::Ptr tomb() { return FoundItem::Ptr(FoundItem::Ptr(), tombPtr()); }
  /// Whether the index keeps `item` (see above).
  static bool registers(const FoundItem& item) { return !item.IsPlainFile(); }

  bool full() const { return (used + 1) * 10 > table.size() * 7; }
  void rehash(size_t cap) {
    std::vector<FoundItem::Ptr> old;
    std::vector<size_t> oldHashes;
    old.swap(table);
    oldHashes.swap(hashes);
    table.resize(cap);
    hashes.resize(cap);
    used = live = 0;
    for (size_t i = 0; i < old.size(); ++i)
      if (old[i] && !isTomb(old[i])) place(oldHashes[i], std::move(old[i]));
  }
  void grow() {
    if (full()) rehash(std::max<size_t>(16, table.size() * 2));
  }
  void place(size_t h, FoundItem::Ptr item) {
    size_t mask = table.size() - 1;
    for (size_t i = h & mask;; i = (i + 1) & mask) {
      if (!table[i] || isTomb(table[i])) {
        if (!table[i]) ++used;
        ++live;
        table[i] = std::move(item);
        hashes[i] = h;
        return;
      }
    }
  }
  void insertNew(size_t h, FoundItem::Ptr item) {
    item->SetInPathIndex(true);
    place(h, std::move(item));
  }
  /// Calls fn(slot) for every live entry whose key hash is `h`, until fn
  /// returns true.
  template <class Fn>
  void probe(size_t h, Fn&& fn) const {
    if (table.empty()) return;
    size_t mask = table.size() - 1;
    for (size_t i = h & mask; table[i]; i = (i + 1) & mask)
      if (hashes[i] == h && !isTomb(table[i]) && fn(i)) return;
  }

  FoundItem::Ptr find(std::string_view path) const {
    FoundItem::Ptr found;
    probe(hashOf(path), [&](size_t i) {
      if (!table[i]->IDEquals(path)) return false;
      found = table[i];
      return true;
    });
    return found;
  }
  /// Stores `item` under `path`, replacing an entry under the same path.
  void put(std::string_view path, const FoundItem::Ptr& item) {
    const size_t h = hashOf(path);
    bool replaced = false;
    probe(h, [&](size_t i) {
      if (!table[i]->IDEquals(path)) return false;
      if (table[i] != item) table[i]->SetInPathIndex(false);
      item->SetInPathIndex(true);
      const_cast<FoundItem::Ptr&>(table[i]) = item;
      replaced = true;
      return true;
    });
    if (replaced) return;
    grow();
    insertNew(h, item);
  }
  /// `put` under the item's own ID, copying the ID only when the probe
  /// meets another entry of the same hash.
  void putOwn(const FoundItem::Ptr& item) {
    grow();
    const size_t h = item->IDHash();
    std::string id;
    bool replaced = false;
    probe(h, [&](size_t i) {
      if (table[i] != item) {
        if (id.empty()) id = item->ID();
        if (!table[i]->IDEquals(id)) return false;
        table[i]->SetInPathIndex(false);
      }
      item->SetInPathIndex(true);
      const_cast<FoundItem::Ptr&>(table[i]) = item;
      replaced = true;
      return true;
    });
    if (!replaced) insertNew(h, item);
  }
  /// Removes the entry of `item` under the key of `path`; false when none.
  bool erase(std::string_view path, const FoundItem* item) {
    bool done = false;
    probe(hashOf(path), [&](size_t i) {
      if (table[i].get() != item) return false;
      table[i]->SetInPathIndex(false);
      const_cast<FoundItem::Ptr&>(table[i]) = tomb();
      --live;
      done = true;
      return true;
    });
    return done;
  }
  bool holds(std::string_view path, const FoundItem* item) const {
    bool found = false;
    probe(hashOf(path), [&](size_t i) { return found = table[i].get() == item; });
    return found;
  }
  template <class Fn>
  void forEach(Fn&& fn) const {
    for (const FoundItem::Ptr& p : table)
      if (p && !isTomb(p)) fn(p);
  }
};

namespace {

/// i / (n - 1), which is 1 for a single item rather than 0 / 0.
double fraction(size_t i, size_t n) { return n > 1 ? double(i) / double(n - 1) : 1.0; }

void report(ProgressIndicator* p, double f) {
  if (p) p->UpdateProgress(f);
}

}  // namespace

// ---------------------------------------------------------------- basics

ResultsController::ResultsController() : mShownItems(nullptr) {}

ResultsController::~ResultsController() { CancelRebuild(); }

void ResultsController::SetFindResults(std::shared_ptr<FindResults> results) { mFound = std::move(results); }

int32_t ResultsController::FoundItemCount() const { return mFound ? mFound->Count() : 0; }

std::vector<FoundItem::Ptr> ResultsController::RootItems() const {
  std::lock_guard<std::mutex> g(mPublishedMutex);
  return mPublishedRoots;
}

bool ResultsController::DidSearchSubFolder() const { return mFound && mFound->didSearchSubFolder.load(); }

std::shared_ptr<const ::SearchOptions> ResultsController::SearchOptions() const {
  return mFound ? mFound->Options() : nullptr;
}

void ResultsController::addRoot(const FoundItem::Ptr& item) {
  if (mRootSet.insert(item.get()).second) mRootItems.push_back(item);
}

// ---------------------------------------------------------------- tree build

bool ResultsController::RecreateTree(ProgressIndicator* progress, bool requiresUpdateOfItems, bool updatingFilter,
                                     const std::string& filterText, const std::string& filterColumn) {
  return recreateTree(progress, requiresUpdateOfItems, updatingFilter, filterText, filterColumn, true);
}

bool ResultsController::recreateTree(ProgressIndicator* progress, bool requiresUpdateOfItems, bool updatingFilter,
                                     const std::string& filterText, const std::string& filterColumn,
                                     bool clearStopAtEnd) {
  FoundItem::TextualResult text = nullptr;
  if (!filterText.empty() && !filterColumn.empty()) text = ColumnAccessors::ColumnTextAccessor(filterColumn);
  // The stop flag is not cleared here: a stop that came before this build
  // began is meant for it. It is cleared when the build ends.
  bool done = false;
  try {
    done = createTree1(progress, requiresUpdateOfItems, updatingFilter, filterText, text);
  } catch (...) {
    if (clearStopAtEnd) mStopThread.store(false, std::memory_order_release);
    throw;
  }
  if (clearStopAtEnd) mStopThread.store(false, std::memory_order_release);
  return done;
}

namespace {

/// Runs `work(i)` for i in [0, count) on up to `threads` threads named
/// `name` (the calling thread is one of them), handing out indices one at
/// a time. Every thread is joined before this returns.
void forEachIndexInParallel(size_t count, unsigned threads, const char* name, const std::function<void(size_t)>& work) {
  std::atomic<size_t> next{0};
  auto run = [&] {
    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < count;) work(i);
  };
  std::vector<std::thread> helpers;
  for (unsigned t = 1; t < threads; ++t)
    helpers.emplace_back([&, name] {
      pthread_setname_np(pthread_self(), name);
      run();
      Allocator::GiveBackThreadArena();  // the arena outlives the thread
    });
  run();
  for (std::thread& t : helpers) t.join();
}

}  // namespace

bool ResultsController::readHiddenListsAhead(const std::vector<FoundItem::Ptr>& found,
                                             std::unordered_map<std::string, std::vector<std::string>>& lists) {
  // The folders that new links go into: the folder of every local item
  // not linked yet, and above a folder that is not registered (it will be
  // made as an intermediate item) its own folder, and so on up.
  std::string id, folder;
  std::string lastFolder;
  for (size_t i = 0; i < found.size(); ++i) {
    if ((i & 1023) == 0 && stopped()) return false;
    const FoundItem::Ptr& item = found[i];
    if (!item || !item->HasRef() || item->IsOnNetwork() || item->IsRootItem() || item->HasParent()) continue;
    if (!lastFolder.empty() && item->IDFolderIs(lastFolder)) continue;  // siblings come one after another
    item->CopyIDTo(id);
    size_t slash = id.rfind('/');
    if (slash == std::string::npos) continue;
    folder.assign(id, 0, slash == 0 ? 1 : slash);
    if (folder == lastFolder) continue;  // siblings come one after another
    lastFolder = folder;
    while (lists.try_emplace(folder).second && !mShownItems->find(folder)) {
      slash = folder.rfind('/');
      if (slash == std::string::npos || folder == "/") break;
      folder.resize(slash == 0 ? 1 : slash);
    }
  }
  if (lists.empty()) return true;
  std::vector<std::pair<const std::string*, std::vector<std::string>*>> work;
  work.reserve(lists.size());
  for (auto& [path, names] : lists) work.emplace_back(&path, &names);
  // Each thread fills in its own entries; the map itself is not changed.
  const unsigned threads = work.size() < 256 ? 1 : unsigned(std::clamp(Platform::UsableCores(), 1, 4));
  std::atomic<bool> halted{false};
  forEachIndexInParallel(work.size(), threads, "zv-hiddenlists", [&](size_t i) {
    if ((i & 255) == 0 && stopped()) halted.store(true, std::memory_order_relaxed);
    if (halted.load(std::memory_order_relaxed)) return;
    try {
      *work[i].second = FoundItemFs::HiddenList(*work[i].first);
    } catch (...) {
      // Unreadable: nothing is listed, as for a folder without a list.
    }
  });
  return !halted.load(std::memory_order_relaxed);
}

bool ResultsController::createTree1(ProgressIndicator* progress, bool requiresUpdateOfItems, bool updatingFilter,
                                    const std::string& filterText, FoundItem::TextualResult textAccessor) {
  if (stopped()) return false;
  const bool firstBuild = !mHaveCollectedShown.load(std::memory_order_acquire);
  // The set's items as one shared array (a flat list made beside this
  // build reads the same one).
  FindResults::ItemsSnapshot snap = snapshot();

  if (firstBuild) {
    const std::vector<FoundItem::Ptr>& found = *snap;
    // Pass A: collect. Every found item's working filter state starts clear
    // here (its cache line is read anyway).
    Exceptions::Assert(mFound != nullptr, "mFound = nil!");
    if (mShownItems) mShownItems->forEach([](const FoundItem::Ptr& p) { p->SetInPathIndex(false); });
    auto index = std::make_unique<Index>();
    const size_t n = found.size();
    for (size_t i = 0; i < n; ++i) {
      if ((i & 1023) == 0) {
        if (stopped()) return false;
        report(progress, fraction(i, n) / 3);
      }
      FoundItem& item = *found[i];
      item.ResetViewState();
      if (Index::registers(item) && item.HasID()) index->putOwn(found[i]);
      // (A later item with the same ID replaces the earlier entry.)
    }
    mShownItems = std::move(index);
  } else {
    for (const FoundItem::Ptr& item : *snap) item->ResetViewState();
  }
  if (!firstBuild && !updatingFilter) {
    // Pass B: re-check the found items and the folders made for them.
    std::vector<FoundItem::Ptr> entries = *snap;
    mShownItems->forEach([&](const FoundItem::Ptr& p) {
      if (p->IsIntermediate()) entries.push_back(p);
    });
    std::vector<FoundItem::Ptr> lost;
    std::vector<std::pair<std::string, FoundItem::Ptr>> renamed;  // old ID, item
    std::vector<FoundItem::Ptr> becameFolders;
    const size_t n = entries.size();
    for (size_t i = 0; i < n; ++i) {
      if (stopped()) return false;
      if ((i & 255) == 0) report(progress, n ? double(i) / double(n) / 3 : 0);
      const FoundItem::Ptr& item = entries[i];
      bool isRenamed = false, changed = false;
      std::string oldID;
      if (requiresUpdateOfItems) {
        oldID = item->ID();
        if (item->HasChanged(item->LastChangeCount())) {
          changed = true;
          item->SetLastChangeCount(item->ChangeCount());
          item->UpdateIDFromRef();
          isRenamed = item->ID() != oldID;
        }
      }
      if (!item->HasRef())
        lost.push_back(item);
      else if (isRenamed && mShownItems->holds(oldID, item.get()))
        renamed.emplace_back(std::move(oldID), item);
      else if (changed && !item->InPathIndex() && Index::registers(*item) && item->HasID())
        becameFolders.push_back(item);  // a file replaced by a folder of its name
    }
    if (!lost.empty()) mFound->RemoveItems(lost);
    if (!lost.empty()) {
      std::unordered_set<const FoundItem*> gone;
      for (const FoundItem::Ptr& item : lost) gone.insert(item.get());
      for (FoundItem::Ptr& p : mShownItems->table)
        if (p && !Index::isTomb(p) && gone.count(p.get())) {
          p->SetInPathIndex(false);
          p = Index::tomb();
          --mShownItems->live;
        }
    }
    for (auto& [oldID, item] : renamed) {
      mShownItems->erase(oldID, item.get());
      std::string id = item->ID();
      if (!id.empty()) mShownItems->put(id, item);
    }
    for (const FoundItem::Ptr& item : becameFolders) mShownItems->putOwn(item);
    if (!lost.empty()) snap = snapshot();
  }

  // Pass C: link.
  const std::vector<FoundItem::Ptr>& found = *snap;
  // The filter's answers when the pass tested these very items already.
  const std::vector<uint8_t>* answers = mPassFilter.items == snap.get() ? mPassFilter.passes : nullptr;
  const double base = 1.0 / 3;
  mShownItems->forEach([](const FoundItem::Ptr& item) { item->ResetViewState(); });  // the folders made
  // The ".hidden" lists of the folders met in this build, read once each:
  // those of the folders that will get new children are read ahead, in
  // parallel (a failed look-up each, mostly), the rest when first needed.
  std::unordered_map<std::string, std::vector<std::string>> listsByPath;
  if (!readHiddenListsAhead(found, listsByPath)) return false;
  std::unordered_map<const FoundItem*, const std::vector<std::string>*> hiddenLists;
  std::vector<std::unique_ptr<std::vector<std::string>>> readLater;
  const FoundItem* lastListOf = nullptr;
  const std::vector<std::string>* lastList = nullptr;
  auto invisible = [&](const FoundItem& item, const std::string& id, const FoundItem::Ptr& folder,
                       const std::string& folderPath) {
    size_t slash = id.rfind('/');
    std::string_view name = slash == std::string::npos ? std::string_view(id) : std::string_view(id).substr(slash + 1);
    if (!name.empty() && name[0] == '.') return true;
    if (item.IsOnNetwork()) return false;
    if (folder.get() != lastListOf) {
      auto it = hiddenLists.find(folder.get());
      if (it == hiddenLists.end()) {
        const std::vector<std::string>* list;
        auto ahead = listsByPath.find(folderPath);
        if (ahead != listsByPath.end()) {
          list = &ahead->second;
        } else {
          readLater.push_back(std::make_unique<std::vector<std::string>>(FoundItemFs::HiddenList(folderPath)));
          list = readLater.back().get();
        }
        it = hiddenLists.emplace(folder.get(), list).first;
      }
      lastListOf = folder.get();
      lastList = it->second;
    }
    return !lastList->empty() && std::find(lastList->begin(), lastList->end(), name) != lastList->end();
  };
  // Siblings come one after another: the last parent found is tried first.
  std::string lastParentPath;
  FoundItem::Ptr lastParent;
  // The marks a parent hands to what is linked below it, for the parent
  // met last (a folder's children come one after another).
  const FoundItem* marksOf = nullptr;
  bool parentBundle = false, parentHidden = false, parentTrash = false;
  // One walk up from a found item: the unlinked items met, each with the
  // folder it goes into. The steps are kept between items so their path
  // buffers are reused (no allocation per level).
  struct Step {
    FoundItem::Ptr item, parent;
    std::string id, parentPath;
  };
  std::vector<Step> chain;
  size_t depth = 0;
  std::optional<TextFold::NoCaseNeedle> needle;
  if (textAccessor) needle.emplace(filterText);
  const size_t n = found.size();
  for (size_t i = 0; i < n; ++i) {
    if (stopped()) return false;
    const FoundItem::Ptr& h = found[i];
    if (!h) continue;
    if (textAccessor && !(answers ? (*answers)[i] != 0 : needle->FoundIn(textAccessor(*h, nullptr))))
      h->SetView_IsHidden(true);
    if ((i & 1023) == 0) report(progress, base + fraction(i, n) / 3);
    // Up: collect the items that are not linked yet, up to the first one
    // that is (or a volume root), making the missing folders on the way.
    // Then down: link them from the top, so every folder has its own marks
    // and its invisible flag settled before its contents inherit them.
    depth = 0;
    FoundItem::Ptr endItem, linkedAbove;  // the first linked item met, and its parent
    bool failed = false;
    try {
      FoundItem::Ptr cur = h;
      for (;;) {
        if (!cur->HasRef()) break;
        if (stopped()) return false;
        if (cur->IsRootItem()) {
          addRoot(cur);
          break;
        }
        // An item that is linked already ends the walk: it only hands its
        // visibility up (no path needed). That holds also for an item the
        // index no longer names (a later item with the same ID took its
        // entry): linking it again would add it to its parent twice.
        if (FoundItem::Ptr linked = cur->Parent()) {
          linkedAbove = std::move(linked);
          endItem = std::move(cur);
          break;
        }
        if (depth == chain.size()) chain.emplace_back();
        Step& step = chain[depth];
        std::string& id = step.id;
        std::string& parentPath = step.parentPath;
        cur->CopyIDTo(id);
        if (id.empty()) break;
        const bool hasParentRef = cur->HasParentRef();
        if (!hasParentRef) {
          FolderItem f = cur->GetFolderItem();
          if (f.IsNull() || !f.Directory()) break;
        }
        {
          size_t slash = id.rfind('/');
          if (slash == std::string::npos || slash == 0)
            parentPath.assign("/");
          else
            parentPath.assign(id, 0, slash);
        }
        if (parentPath == id) {
          addRoot(cur);
          break;
        }
        FoundItem::Ptr parent;
        if (lastParent && parentPath == lastParentPath && lastParent->IDEquals(parentPath) && lastParent->InPathIndex())
          parent = lastParent;
        else
          parent = mShownItems->find(parentPath);
        if (!parent) {
          bool isRoot = false;
          std::optional<MacFS::Ref> parentRef = hasParentRef ? cur->ParentRef(isRoot) : std::nullopt;
          if (!parentRef) throw std::runtime_error("no parent reference");
          parent = IntermediateItem::Make(*parentRef, cur->IsOnNetwork(), parentPath);
          mShownItems->put(parentPath, parent);
          if (!firstBuild) parent->SetView_ExpandState(1);
          parent->SetView_IsHidden(true);
        }
        if (parent != lastParent) {
          lastParent = parent;
          lastParentPath = parentPath;
        }
        step.item = std::move(cur);
        step.parent = parent;
        ++depth;
        cur = std::move(parent);
      }
    } catch (const std::exception&) {
      // One item's walk failed (its folder could not be made): the steps
      // below the failure are still linked, and the build goes on with the
      // next item.
      failed = true;
    }
    for (size_t d = depth; d-- > 0;) {
      Step& step = chain[d];
      FoundItem& cur = *step.item;
      FoundItem& parent = *step.parent;
      // The parent's ID is the parent path already: the index matched it
      // byte for byte, or the intermediate item was made with it.
      if (marksOf != &parent) {
        marksOf = &parent;
        parentBundle = parent.IsInsideBundle() || parent.IsBundle();
        parentHidden = parent.IsInsideHidden() || parent.IsHidden();
        parentTrash = parent.IsInTrash() || parent.IsTrashFolder();
      }
      // A mark passes down to whatever is linked below the item already,
      // which may be the parent met last: its marks are read again.
      if (parentBundle || parentHidden || parentTrash) marksOf = nullptr;
      if (parentBundle) cur.MarkInsideBundle();
      if (parentHidden) cur.MarkInsideHidden();
      if (parentTrash) cur.MarkInsideTrash();
      cur.NoteInvisible(invisible(cur, step.id, step.parent, step.parentPath));
      cur.SetParent(step.parent);
      parent.AddChild(step.item);
      if (!cur.View_IsHidden() || cur.View_ContainsVisible()) parent.SetView_ContainsVisible(true);
      step.item.reset();
      step.parent.reset();
    }
    if (linkedAbove && (!endItem->View_IsHidden() || endItem->View_ContainsVisible()))
      linkedAbove->SetView_ContainsVisible(true);
    if (failed) Exceptions::SystemDebugLog("createTree1-exception for '" + h->ClassicName() + "'");
  }
  if (stopped()) return false;
  // The lists are spent: let go of them before the picture is taken.
  decltype(listsByPath)().swap(listsByPath);
  decltype(hiddenLists)().swap(hiddenLists);
  decltype(readLater)().swap(readLater);
  publish(found);
  mHaveCollectedShown.store(true, std::memory_order_release);
  return true;
}

void ResultsController::publish(const std::vector<FoundItem::Ptr>& found) {
  // Only a build that ran to its end changes what the views show.
  mShownItems->forEach([](const FoundItem::Ptr& item) { item->PublishViewState(); });
  for (const FoundItem::Ptr& item : found) item->PublishViewState();
  std::shared_ptr<const ShownTree> tree = ShownTree::Capture(mRootItems);
  mBuildCount.fetch_add(1, std::memory_order_relaxed);
  std::lock_guard<std::mutex> g(mPublishedMutex);
  mPublishedRoots = mRootItems;
  mTree = std::move(tree);
}

// ---------------------------------------------------------------- flat list

std::optional<std::vector<FoundItem::Ptr>> ResultsController::FoundItemsSortedBy(
    ProgressIndicator* progress, const std::vector<std::string>& sortColumns, bool doSort,
    const std::string& filterText, const std::string& filterColumn) {
  return flatList(snapshot(), nullptr, progress, sortColumns, doSort, filterText, filterColumn);
}

FindResults::ItemsSnapshot ResultsController::snapshot() const {
  static const FindResults::ItemsSnapshot none = std::make_shared<const std::vector<FoundItem::Ptr>>();
  return mFound ? mFound->Snapshot() : none;
}

std::optional<std::vector<FoundItem::Ptr>> ResultsController::flatList(const FindResults::ItemsSnapshot& items,
                                                                       const std::vector<uint8_t>* passes,
                                                                       ProgressIndicator* progress,
                                                                       const std::vector<std::string>& sortColumns,
                                                                       bool doSort, const std::string& filterText,
                                                                       const std::string& filterColumn) {
  const std::vector<FoundItem::Ptr>& all = *items;
  FoundItem::TextualResult text = nullptr;
  if (!filterText.empty() && !filterColumn.empty()) text = ColumnAccessors::ColumnTextAccessor(filterColumn);

  // The entries that pass the filter, as indices into the items: the
  // answers given (the tree build's), or tested here.
  std::optional<std::vector<uint32_t>> selection;
  if (text) {
    selection.emplace();
    selection->reserve(all.size());
    if (passes && passes->size() == all.size()) {
      for (uint32_t i = 0; i < all.size(); ++i)
        if ((*passes)[i]) selection->push_back(i);
    } else {
      TextFold::NoCaseNeedle needle(filterText);
      for (uint32_t i = 0; i < all.size(); ++i) {
        if ((i & 1023) == 0 && stopped()) return std::nullopt;
        if (needle.FoundIn(text(*all[i], nullptr))) selection->push_back(i);
      }
    }
  }
  const std::vector<uint32_t>* sel = selection ? &*selection : nullptr;
  std::vector<FoundItem::Ptr> list;
  if (doSort && (sel ? sel->size() : all.size()) > 1) {
    // The sort takes the last third of the pass's progress.
    std::optional<std::vector<uint32_t>> order =
        FlatSort::Order(all, sel, sortColumns, mStopThread, progress, 2.0 / 3, 1.0);
    if (!order) return std::nullopt;
    list.reserve(order->size());
    for (uint32_t i : *order) list.push_back(all[i]);
  } else if (sel) {
    list.reserve(sel->size());
    for (uint32_t i : *sel) list.push_back(all[i]);
  } else {
    list = all;
  }
  return list;
}

// ---------------------------------------------------------------- change checks and icons

bool ResultsController::HaveItemsChanged(const std::vector<FoundItem::Ptr>* items, bool checkAll) {
  FindResults::ItemsSnapshot own;
  if (items) {
    checkAll = true;
  } else {
    own = snapshot();
    items = own.get();
  }
  bool changed = false;
  for (const FoundItem::Ptr& item : *items) {
    if (Closing()) return false;
    if (item->HasChanged(item->LastChangeCount())) {
      changed = true;
      if (!checkAll) break;
    }
  }
  return changed;
}

bool ResultsController::HaveNetworkItems(const std::vector<FoundItem::Ptr>* items) const {
  FindResults::ItemsSnapshot own;
  if (!items) {
    own = snapshot();
    items = own.get();
  }
  for (const FoundItem::Ptr& item : *items)
    if (item->IsOnNetwork()) return true;
  return false;
}

void ResultsController::InvalidateDefaultIcons() {
  if (!mFound) return;
  for (const FoundItem::Ptr& item : *mFound->Snapshot()) item->InvalidateDefaultIcon();
}

void ResultsController::InvalidatePreviewIcons() {
  if (!mFound) return;
  for (const FoundItem::Ptr& item : *mFound->Snapshot()) item->InvalidatePreviewIcon();
}

std::shared_ptr<const ShownTree> ResultsController::Tree() const {
  std::lock_guard<std::mutex> g(mPublishedMutex);
  return mTree;
}

// ---------------------------------------------------------------- the rebuild worker

ResultsController::RebuildRequest ResultsController::merged(const RebuildRequest& older, const RebuildRequest& newer) {
  // The newer request's texts, columns and progress; the needs of both: an
  // item re-check asked by either happens, the tree is rebuilt unless both
  // only sorted, and only the filter changed only if that is all either did.
  RebuildRequest m = newer;
  m.requiresUpdateOfItems = older.requiresUpdateOfItems || newer.requiresUpdateOfItems;
  m.updatingFilter = older.updatingFilter && newer.updatingFilter && !m.requiresUpdateOfItems;
  m.sortOnly = older.sortOnly && newer.sortOnly;
  m.doSort = older.doSort || newer.doSort;
  m.expandAllOnFirstBuild = older.expandAllOnFirstBuild || newer.expandAllOnFirstBuild;
  return m;
}

uint64_t ResultsController::StartRebuild(RebuildRequest request, QObject* context,
                                         std::function<void(RebuildResult)> done) {
  EngineMailbox::Prepare();  // made on the event loop, before the worker posts to it
  std::unique_lock<std::mutex> lock(mQueueMutex);
  const uint64_t generation = mGeneration->fetch_add(1, std::memory_order_acq_rel) + 1;
  // What the stopped pass or the request already waiting needed is not lost.
  if (mWaiting)
    request = merged(mWaiting->request, request);
  else if (mRunning)
    request = merged(*mRunning, request);
  Pending job;
  job.request = std::move(request);
  job.generation = generation;
  job.context = context;
  job.done = std::move(done);
  mWaiting = std::move(job);
  mRebuilding.store(true, std::memory_order_release);
  if (mRunning) mStopThread.store(true, std::memory_order_release);  // its result would be stale
  if (!mWorker.joinable()) {
    mQuit = false;
    mWorker = std::thread([this] { workerMain(); });
  }
  lock.unlock();
  mQueueCv.notify_one();
  return generation;
}

void ResultsController::workerMain() {
  pthread_setname_np(pthread_self(), "zv-rebuild");
  // Background work: its sort and filter helpers inherit the weight.
  ThreadPriority::Background();
  std::unique_lock<std::mutex> lock(mQueueMutex);
  for (;;) {
    mQueueCv.wait(lock, [this] { return mQuit || mWaiting.has_value(); });
    if (mQuit) break;
    Pending job = std::move(*mWaiting);
    mWaiting.reset();
    mRunning = job.request;
    // A stop meant for the pass before this one is spent.
    mStopThread.store(false, std::memory_order_release);
    lock.unlock();
    RebuildResult result;
    try {
      result = runPass(job.request);
    } catch (const std::exception& e) {
      Exceptions::LogError(std::string("Exc in ResultsController rebuild: ") + e.what());
      result = RebuildResult();
    } catch (...) {
      Exceptions::LogError("Exc in ResultsController rebuild");
      result = RebuildResult();
    }
    result.generation = job.generation;
    // What the pass let go of sits free at the top of this thread's arena
    // until the next pass: given back now, the process idles without it.
    Allocator::GiveBackThreadArena();
    lock.lock();
    mRunning.reset();
    if (!mWaiting) mRebuilding.store(false, std::memory_order_release);
    lock.unlock();
    post(std::move(job), std::move(result));
    lock.lock();
  }
  mRunning.reset();
  mRebuilding.store(false, std::memory_order_release);
}

namespace {

// The progress of a pass whose tree build and sort run at once. Each part
// reports as it would in a pass that runs them one after the other (the
// tree 0..2/3, the sort 2/3..1); the pass reports the sum of what each has
// done, rising only, from whichever thread reported last.
class SplitProgress {
 public:
  explicit SplitProgress(ProgressIndicator* out) : mOut(out), mTree(this, 0), mSort(this, 2.0 / 3) {}
  ProgressIndicator* Tree() { return mOut ? &mTree : nullptr; }
  ProgressIndicator* Sort() { return mOut ? &mSort : nullptr; }

 private:
  struct Part : ProgressIndicator {
    Part(SplitProgress* o, double b) : owner(o), base(b) {}
    void UpdateProgress(double f) override { owner->update(*this, f); }
    SplitProgress* owner;
    double base;
    double done = 0;  // owner->mMutex
  };
  void update(Part& part, double f) {
    std::lock_guard<std::mutex> g(mMutex);
    part.done = std::max(part.done, f - part.base);
    double total = mTree.done + mSort.done;
    if (total > 1 - 1e-9) total = 1;
    if (total <= mLast) return;
    mLast = total;
    mOut->UpdateProgress(total);
  }
  ProgressIndicator* mOut;
  std::mutex mMutex;
  Part mTree, mSort;
  double mLast = 0;
};

}  // namespace

bool ResultsController::filterAnswers(const std::vector<FoundItem::Ptr>& items, const std::string& filterText,
                                      const std::string& filterColumn, std::vector<uint8_t>& passes) {
  FoundItem::TextualResult text = ColumnAccessors::ColumnTextAccessor(filterColumn);
  passes.assign(items.size(), 1);
  if (!text) return true;
  constexpr size_t kChunk = 4096;
  const size_t chunks = (items.size() + kChunk - 1) / kChunk;
  const unsigned threads = chunks < 16 ? 1 : unsigned(std::clamp(Platform::UsableCores(), 1, 4));
  std::atomic<bool> halted{false};
  // Each thread writes the answers of its own chunks only.
  forEachIndexInParallel(chunks, threads, "zv-filter", [&](size_t c) {
    if (halted.load(std::memory_order_relaxed)) return;
    if (stopped()) {
      halted.store(true, std::memory_order_relaxed);
      return;
    }
    TextFold::NoCaseNeedle needle(filterText);
    for (size_t i = c * kChunk, end = std::min(items.size(), i + kChunk); i < end; ++i)
      passes[i] = needle.FoundIn(text(*items[i], nullptr)) ? 1 : 0;
  });
  return !halted.load(std::memory_order_relaxed);
}

void ResultsController::SetPassHookForTesting(std::function<void(PassStep)> hook) { mPassHook = std::move(hook); }

ResultsController::RebuildResult ResultsController::RunPass(const RebuildRequest& request) {
  RebuildResult result = runPass(request);
  mStopThread.store(false, std::memory_order_release);
  return result;
}

ResultsController::RebuildResult ResultsController::runPass(const RebuildRequest& request) {
  RebuildResult result;
  ProgressIndicator* progress = request.progress.get();
  const bool firstBuild = !mHaveCollectedShown.load(std::memory_order_acquire);
  const bool sortOnly = request.sortOnly && !firstBuild;
  auto hook = [this](PassStep step) {
    if (mPassHook) mPassHook(step);
  };
  std::optional<std::vector<FoundItem::Ptr>> flat;
  bool sorted = false;
  FindResults::ItemsSnapshot items;
  std::vector<uint8_t> passes;  // the filter's answers for `items`, when tested up front
  if (!sortOnly) {
    // The flat list is made beside the tree build when the build changes
    // nothing it reads: the sort keys and the filter column read no tree
    // links, and the build does not re-check the items (which may rename
    // them). Items the build drops from the set are taken out of the list
    // afterwards.
    const bool filtering = !request.filterText.empty() && !request.filterColumn.empty();
    const bool rechecks = !firstBuild && !request.updatingFilter && request.requiresUpdateOfItems;
    const bool beside = !rechecks && !FlatSort::ReadsTreeLinks(request.sortColumns) &&
                        !(filtering && FlatSort::ReadsTreeLinks(request.filterColumn));
    // An own column's filter is tested once per item, here, on a few
    // threads; the tree build and the flat list both take the answers
    // (unless the items change meanwhile: a re-check may rename them, and
    // the answers are for the array they were made of).
    items = snapshot();
    if (filtering && !rechecks && !FlatSort::ReadsTreeLinks(request.filterColumn)) {
      if (!filterAnswers(*items, request.filterText, request.filterColumn, passes)) return result;
      mPassFilter = PassFilter{items.get(), &passes};
    }
    struct ForgetAnswers {
      PassFilter& filter;
      ~ForgetAnswers() { filter = PassFilter(); }
    } forget{mPassFilter};
    SplitProgress split(progress);
    const uint64_t removalsBefore = mFound ? mFound->Removals() : 0;
    std::thread sorter;
    if (beside) {
      sorted = true;
      sorter = std::thread([&] {
        pthread_setname_np(pthread_self(), "zv-passsort");
        hook(PassStep::SortStarts);
        try {
          flat = flatList(items, passes.empty() ? nullptr : &passes, split.Sort(), request.sortColumns, request.doSort,
                          request.filterText, request.filterColumn);
          if (flat) report(split.Sort(), 1.0);
        } catch (const std::exception& e) {
          Exceptions::LogError(std::string("Exc in ResultsController sort: ") + e.what());
          flat.reset();
        }
        hook(PassStep::SortDone);
        Allocator::GiveBackThreadArena();  // the arena outlives the thread
      });
    }
    // The sorter is joined on every way out; a build that throws stops it
    // first (the worker clears the flag before the next pass).
    struct Joiner {
      std::thread& t;
      std::atomic<bool>& stop;
      ~Joiner() {
        if (!t.joinable()) return;
        if (std::uncaught_exceptions()) stop.store(true, std::memory_order_release);
        t.join();
      }
    } joiner{sorter, mStopThread};
    // The flag stays as it is between the build and the sort, so a stop that
    // comes in between still stops the sort.
    hook(PassStep::TreeStarts);
    const bool built = recreateTree(beside ? split.Tree() : progress, request.requiresUpdateOfItems,
                                    request.updatingFilter, request.filterText, request.filterColumn, false);
    hook(PassStep::TreeDone);
    if (!built) return result;
    if (beside) report(split.Tree(), 2.0 / 3);
    result.treeRebuilt = true;
    if (firstBuild && request.expandAllOnFirstBuild && DidSearchSubFolder()) {
      for (const FoundItem::Ptr& root : RootItems()) {
        if (stopped()) return result;
        root->SetView_ExpandState(1);
        root->ExpandAllChildren();
      }
      result.expandedAll = true;
    }
    if (sorter.joinable()) sorter.join();
    if (sorted && flat && mFound && mFound->Removals() != removalsBefore) {
      // The build dropped vanished items from the set: not from the list.
      std::unordered_set<const FoundItem*> kept;
      for (const FoundItem::Ptr& item : *snapshot()) kept.insert(item.get());
      std::erase_if(*flat, [&](const FoundItem::Ptr& item) { return !kept.count(item.get()); });
    }
  }
  if (!sorted) {
    hook(PassStep::SortStarts);
    FindResults::ItemsSnapshot now = snapshot();
    const bool answered = !passes.empty() && now.get() == items.get();
    flat = flatList(now, answered ? &passes : nullptr, progress, request.sortColumns, request.doSort,
                    request.filterText, request.filterColumn);
    hook(PassStep::SortDone);
  }
  if (!flat || stopped()) return RebuildResult();
  result.completed = true;
  result.flatList = std::move(*flat);
  std::lock_guard<std::mutex> g(mPublishedMutex);
  result.roots = mPublishedRoots;
  result.tree = mTree;
  return result;
}

void ResultsController::post(Pending&& job, RebuildResult&& result) {
  if (!QCoreApplication::instance() || !job.done) return;
  // Already stale: let go of it here rather than on the event loop (a
  // million items' references cost the loop tens of milliseconds).
  if (result.generation != mGeneration->load(std::memory_order_acquire)) return;
  // Through the engine's mailbox: the call is queued under a mutex and the
  // event loop is woken by a by-name queued call, so nothing this thread
  // makes (the call, its captures, the result) reaches the event loop
  // through Qt's event queue, whose locks the thread checker cannot see.
  // On the event loop the call checks that the window still exists and
  // that no newer request was made since (the generation counter is shared
  // with the call, so it may arrive after the controller is gone).
  EngineMailbox::Post([latest = mGeneration, job = std::move(job), result = std::move(result)]() mutable {
    if (!job.context) return;
    if (result.generation != latest->load(std::memory_order_acquire)) return;
    try {
      job.done(std::move(result));
    } catch (...) {
      Exceptions::LogError("Exc in ResultsController rebuild hand-over");
    }
  });
}

void ResultsController::AbandonRebuilds() {
  std::lock_guard<std::mutex> lock(mQueueMutex);
  mGeneration->fetch_add(1, std::memory_order_acq_rel);
  mWaiting.reset();
  if (mRunning)
    mStopThread.store(true, std::memory_order_release);
  else
    mRebuilding.store(false, std::memory_order_release);
}

void ResultsController::CancelRebuild() {
  {
    std::lock_guard<std::mutex> lock(mQueueMutex);
    mGeneration->fetch_add(1, std::memory_order_acq_rel);
    mWaiting.reset();
    mQuit = true;
    if (mRunning) mStopThread.store(true, std::memory_order_release);
  }
  mQueueCv.notify_all();
  if (mWorker.joinable()) mWorker.join();
  std::lock_guard<std::mutex> lock(mQueueMutex);
  mQuit = false;
  mRebuilding.store(false, std::memory_order_release);
  mStopThread.store(false, std::memory_order_release);
}
