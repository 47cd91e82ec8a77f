// The results controller: the tree build (RecreateTree).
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
#include "results/ResultsController.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/Exceptions.h"
#include "fs/FoundItemFs.h"
#include "platform/Syscalls.h"
#include "results/ColumnAccessors.h"
#include "results/IntermediateItem.h"
#include "results/ResultsControllerIndex.h"
#include "results/ResultsControllerInternal.h"
#include "results/TextFold.h"

using namespace ResultsControllerDetail;

namespace {

/// i / (n - 1), which is 1 for a single item rather than 0 / 0.
double fraction(size_t i, size_t n) { return n > 1 ? double(i) / double(n - 1) : 1.0; }

}  // namespace

// ---------------------------------------------------------------- tree build

void ResultsController::addRoot(const FoundItem::Ptr& item) {
  if (mRootSet.insert(item.get()).second) mRootItems.push_back(item);
}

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
    // The vanished items come last: one whose file is back returns.
    const size_t firstVanished = entries.size();
    for (FoundItem::Ptr& p : vanished()) entries.push_back(std::move(p));
    std::vector<FoundItem::Ptr> returned;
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
      if (i >= firstVanished) {
        if (item->HasRef()) returned.push_back(item);
      } else if (!item->HasRef()) {
        lost.push_back(item);
      } else if (isRenamed && mShownItems->holds(oldID, item.get()))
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
    {
      std::lock_guard<std::mutex> g(mVanishedMutex);
      for (const FoundItem::Ptr& item : lost)
        if (!item->IsIntermediate()) mVanished.push_back(item);
      if (!returned.empty()) {
        std::unordered_set<const FoundItem*> back;
        for (const FoundItem::Ptr& item : returned) back.insert(item.get());
        std::erase_if(mVanished, [&](const FoundItem::Ptr& p) { return back.count(p.get()) != 0; });
      }
    }
    for (const FoundItem::Ptr& item : returned) {
      mFound->AddItem(item);
      if (Index::registers(*item) && item->HasID()) mShownItems->putOwn(item);
    }
    if (!lost.empty() || !returned.empty()) snap = snapshot();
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
          parent = IntermediateItem::Make(*parentRef, cur->IsOnNetwork(), parentPath, cur.get());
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
