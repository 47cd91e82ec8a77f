// The results controller: its result set, the flat list, the change checks
// and the icons. The tree build is in ResultsControllerTree.cpp, the path
// index it keeps in ResultsControllerIndex.h, the rebuild worker and its
// passes in ResultsControllerWorker.cpp.
//
// The flat list is filtered here and sorted by FlatSort (FlatSort.h).
#include "results/ResultsController.h"

#include <memory>
#include <mutex>
#include <optional>

#include "results/ColumnAccessors.h"
#include "results/FlatSort.h"
#include "results/ResultsControllerIndex.h"
#include "results/TextFold.h"

// ---------------------------------------------------------------- basics

ResultsController::ResultsController() : mShownItems(nullptr) {}

// Defined in this file because `mShownItems` is a unique_ptr to `Index`, whose full type comes
// from ResultsControllerIndex.h; deleting it needs the complete type.
ResultsController::~ResultsController() { CancelRebuild(); }

void ResultsController::SetFindResults(std::shared_ptr<FindResults> results) {
  mFound = std::move(results);
  // The items set aside belong to the set being replaced. Left in the list, they would still be
  // looked at by `HaveItemsChanged` and could report a change for the new set.
  std::lock_guard<std::mutex> g(mVanishedMutex);
  mVanished.clear();
}

std::vector<FoundItem::Ptr> ResultsController::vanished() const {
  // The copy lets `HaveItemsChanged` read the disk for each item after the lock is released.
  std::lock_guard<std::mutex> g(mVanishedMutex);
  return mVanished;
}

int32_t ResultsController::FoundItemCount() const { return mFound ? mFound->Count() : 0; }

std::vector<FoundItem::Ptr> ResultsController::RootItems() const {
  // Reads the published copy, not `mRootItems`, which belongs to the rebuild worker and may be
  // changing during a build.
  std::lock_guard<std::mutex> g(mPublishedMutex);
  return mPublishedRoots;
}

bool ResultsController::DidSearchSubFolder() const { return mFound && mFound->didSearchSubFolder.load(); }

std::shared_ptr<const ::SearchOptions> ResultsController::SearchOptions() const {
  return mFound ? mFound->Options() : nullptr;
}

// ---------------------------------------------------------------- flat list

std::optional<std::vector<FoundItem::Ptr>> ResultsController::FoundItemsSortedBy(
    ProgressIndicator* progress, const std::vector<std::string>& sortColumns, bool doSort,
    const std::string& filterText, const std::string& filterColumn) {
  // No ready-made filter answers are passed, so `flatList` tests each item itself.
  return flatList(snapshot(), nullptr, progress, sortColumns, doSort, filterText, filterColumn);
}

FindResults::ItemsSnapshot ResultsController::snapshot() const {
  // One shared empty array stands in for a missing set, so callers can dereference the snapshot
  // without a null check.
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
  // With either filter string empty the accessor stays null and no selection is made, which means
  // every item passes.
  if (!filterText.empty() && !filterColumn.empty()) text = ColumnAccessors::ColumnTextAccessor(filterColumn);

  // The entries that pass the filter, as indices into the items: the
  // answers given (the tree build's), or tested here.
  std::optional<std::vector<uint32_t>> selection;
  if (text) {
    selection.emplace();
    selection->reserve(all.size());
    // The answers are matched to items by index, so they are used only when there is exactly one
    // per item; otherwise each item is tested below.
    if (passes && passes->size() == all.size()) {
      for (uint32_t i = 0; i < all.size(); ++i)
        if ((*passes)[i]) selection->push_back(i);
    } else {
      TextFold::NoCaseNeedle needle(filterText);
      for (uint32_t i = 0; i < all.size(); ++i) {
        // Looks at the stop flag at items 0, 1024, 2048 and so on. A stop gives up the whole list
        // instead of returning a partial one.
        if ((i & 1023) == 0 && stopped()) return std::nullopt;
        if (needle.FoundIn(text(*all[i], nullptr))) selection->push_back(i);
      }
    }
  }
  // Null means no filter, while an empty selection means that nothing matched. With 5 items and no
  // match, `sel` points to an empty vector and the result is empty, not all 5.
  const std::vector<uint32_t>* sel = selection ? &*selection : nullptr;
  std::vector<FoundItem::Ptr> list;
  if (doSort && (sel ? sel->size() : all.size()) > 1) {
    // The sort takes the last third of the pass's progress.
    std::optional<std::vector<uint32_t>> order =
        FlatSort::Order(all, sel, sortColumns, mStopThread, progress, 2.0 / 3, 1.0);
    if (!order) return std::nullopt;
    list.reserve(order->size());
    // The order holds indices into `all`, not positions in the selection: for a selection {1, 4}
    // sorted as {4, 1}, the list is all[4], all[1].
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
  // Keeps the snapshot alive while `items` points into it, and being set also marks that the
  // caller gave no list.
  FindResults::ItemsSnapshot own;
  if (items) {
    checkAll = true;
  } else {
    own = snapshot();
    items = own.get();
  }
  bool changed = false;
  // The return value only says whether the check may go on (false: closing); a change found is
  // recorded in `changed`.
  auto check = [&](const std::vector<FoundItem::Ptr>& list) {
    for (const FoundItem::Ptr& item : list) {
      if (Closing()) return false;
      if (item->HasChanged(item->LastChangeCount())) {
        changed = true;
        if (!checkAll) break;
      }
    }
    return true;
  };
  if (!check(*items)) return false;
  // Vanished items are looked at only when the whole set was asked for, and are skipped when a
  // quick check has already found a change.
  if (own && (checkAll || !changed) && !check(vanished())) return false;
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
  // The lock covers only the copying of the pointer; the picture is const, so callers read it
  // after the lock is gone.
  std::lock_guard<std::mutex> g(mPublishedMutex);
  return mTree;
}
