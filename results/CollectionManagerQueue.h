#pragma once
// CollectionManager::CollectorQueue — the pending background requests of one
// disk device.
//
// A results view asks for a slow attribute (a package's total size, the
// kind of an item on a network volume, an icon) while it paints a cell; the
// request lands here, one entry per item, listing the attributes still to
// collect and the cell to refresh. The device's collector thread takes one
// attribute at a time from the front.
//
// Order. Requests are served first in, first out by item: a new item goes
// to the end, an item asked for again moves to the end, the front item is
// served first. When the visible rows of a view change, the view empties
// every queue (`RestartAtFront`), so the rows it paints next are the first
// ones requested and served: visible rows first, the way a file manager's
// directory counter serves the rows on screen before the rest. Within one
// item the attribute requested last is served first.
//
// A restart never leaves a cell waiting for nothing. A cell that asked shows
// its placeholder until its value comes, and the cells a restart drops may
// still be on show: a keyboard step scrolls by one row and paints only the
// row it exposes, so the rows painted by the steps before stay on screen, and
// another view (the path list under the results, another window) may empty
// the queues after this view painted. So a restart cancels each dropped
// attribute on its item (the next painted cell asks again) and then asks the
// dropped request's cell to refresh, which repaints its view: the cells still
// on show ask again, at the front, and those that scrolled away ask nothing.
//
// Lasting requests. A request made with a lasting cell (ListCellRef::Lasting:
// the tree's sort, which needs the values of every row, not of the rows on
// show) is kept by a restart. Such items wait in a second list behind every
// other request; a later request for one from a painted cell moves it to
// the end of the first list, and a restart puts it back at the front of the
// second. Only the removal by owner (a window that closes) drops them.
//
// The historical form of this queue kept an explicit insertion index; every
// operation left it equal to the number of queued items, so it is the queue's
// size here (`InsertionIndex`) and the order is a linked list with an index
// by item, which makes "move to the end" O(1) for views that re-request
// thousands of cells on every paint.
//
// Locking. `mLock` guards the list, the index and the entries and is held
// only while they change: a collector never holds it while it reads the
// disk, and dropped requests are cancelled on their items (which take their
// own locks) after it has been released, so no item lock is ever taken
// under a queue lock.
//
// `Item` needs `CancelCollectionOfIcon()`, `CancelCollectionOfKind()`,
// `CancelCollectionOfSize()`, `CancelCollectionOfFacts()` and
// `CancelCollectionOfTags()`; it is `FoundItem` in the program and a small
// fake in tests.
//
// Threads: every operation may be called from any thread.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "results/CollectionRequests.h"
#include "results/ListCellRef.h"

namespace CollectionManager {

using CollectionType = CollectionRequests::CollectionType;

/// One attribute of one item, as a collector takes it from its queue. The
/// cell's own values (disabled, preview, owner) are fixed when it was
/// cloned; `iconSize` is the size of the latest request for this item,
/// which may be newer than the cell's.
template <class Item>
struct TakenEntry {
  CollectionType what = CollectionType::TotalSize;
  std::shared_ptr<ListCellRef> cell;
  std::shared_ptr<Item> item;
  int32_t iconSize = 0;
};

template <class Item>
class CollectorQueue {
 public:
  using ItemPtr = std::shared_ptr<Item>;

  /// Queues `what` of `item` for `cell`. No cell: nothing happens. An item
  /// already queued moves to the end and keeps the cell of its first
  /// request; an attribute already queued is not added twice, but its
  /// request's icon size replaces the queued one. A lasting request goes
  /// behind all others and moves no item already queued.
  void Add(std::shared_ptr<ListCellRef> cell, ItemPtr item, CollectionType what) {
    if (!cell || !item) return;
    const int32_t iconSize = cell->IconSize();
    const bool lasting = cell->Lasting();
    std::lock_guard<std::mutex> g(mLock);
    auto it = mInfoPerItem.find(item.get());
    if (it == mInfoPerItem.end()) {
      std::list<ItemPtr>& into = lasting ? mLater : mOrder;
      into.push_back(item);
      Entry e;
      e.pos = std::prev(into.end());
      e.cell = std::move(cell);
      e.iconSize = iconSize;
      e.whats.push_back(what);
      e.lasting = lasting;
      e.later = lasting;
      mInfoPerItem.emplace(item.get(), std::move(e));
    } else {
      Entry& e = it->second;
      bool have = false;
      for (CollectionType w : e.whats) have = have || w == what;
      if (have)
        e.iconSize = iconSize;
      else
        e.whats.push_back(what);
      e.lasting = e.lasting || lasting;
      if (!lasting) {
        mOrder.splice(mOrder.end(), e.later ? mLater : mOrder, e.pos);
        e.later = false;
      }
    }
    mCount.store(mOrder.size() + mLater.size(), std::memory_order_release);
  }

  /// Takes the newest attribute of the front item; the item leaves the
  /// queue with its last attribute. Nothing when the queue is empty.
  std::optional<TakenEntry<Item>> ExtractNext() {
    std::lock_guard<std::mutex> g(mLock);
    std::list<ItemPtr>& from = mOrder.empty() ? mLater : mOrder;
    if (from.empty()) return std::nullopt;
    ItemPtr item = from.front();
    auto it = mInfoPerItem.find(item.get());
    Entry& e = it->second;
    TakenEntry<Item> taken;
    taken.what = e.whats.back();
    e.whats.pop_back();
    taken.cell = e.cell;
    taken.iconSize = e.iconSize;
    taken.item = item;
    if (e.whats.empty()) {
      mInfoPerItem.erase(it);
      from.pop_front();
      mCount.store(mOrder.size() + mLater.size(), std::memory_order_release);
    }
    return taken;
  }

  /// Empties the queue but for the lasting requests, cancels every dropped
  /// attribute on its item and then refreshes the cell of every dropped
  /// request (without a re-sort mark), so that the cells painted next are
  /// requested, and served, first, and a dropped cell still on show asks
  /// again. The lasting items wait behind them, those that a painted cell had
  /// moved up first.
  void RestartAtFront() { remove(nullptr, true); }

  /// Whether anything is queued. Lock-free; a hint that may be stale by the
  /// time the caller acts on it.
  bool HasItems() const { return mCount.load(std::memory_order_acquire) != 0; }

  /// Drops the entries whose cell belongs to `owner` (all entries when
  /// `owner` is null), lasting or not, and cancels their attributes on their
  /// items, in the order each item asked for them. A cancel that throws is
  /// skipped. The cells are not refreshed: their window is closing.
  void RemoveByOwner(const ResultsController* owner) { remove(owner, false); }
  void RemoveAll() { RemoveByOwner(nullptr); }

  /// Where the next new item goes: always the number of queued items.
  int32_t InsertionIndex() const { return int32_t(mCount.load(std::memory_order_acquire)); }

  /// A copy of the serving order, front first, each with its attributes in
  /// request order (for tests and diagnostics).
  std::vector<std::pair<ItemPtr, std::vector<CollectionType>>> Snapshot() const {
    std::lock_guard<std::mutex> g(mLock);
    std::vector<std::pair<ItemPtr, std::vector<CollectionType>>> out;
    out.reserve(mOrder.size() + mLater.size());
    for (const ItemPtr& p : mOrder) out.emplace_back(p, mInfoPerItem.at(p.get()).whats);
    for (const ItemPtr& p : mLater) out.emplace_back(p, mInfoPerItem.at(p.get()).whats);
    return out;
  }

 private:
  struct Entry {
    typename std::list<ItemPtr>::iterator pos;  // in mLater when `later`, else in mOrder
    std::vector<CollectionType> whats;          // request order, each at most once
    std::shared_ptr<ListCellRef> cell;          // the first request's cell; never null
    int32_t iconSize = 0;
    bool lasting = false;  // a lasting request asked for it: a restart keeps it
    bool later = false;    // waiting behind the other requests
  };

  // The removal of `owner`'s entries (all when null); `keepLasting` (a
  // restart): the lasting ones stay, moved to the front of mLater in their
  // order, and the cells of the dropped ones are refreshed.
  void remove(const ResultsController* owner, bool keepLasting) {
    struct Dropped {
      ItemPtr item;
      std::vector<CollectionType> whats;
      std::shared_ptr<ListCellRef> cell;
    };
    std::vector<Dropped> dropped;
    {
      std::lock_guard<std::mutex> g(mLock);
      auto kept = mLater.begin();
      for (std::list<ItemPtr>* list : {&mLater, &mOrder}) {
        for (auto it = list->end(); it != list->begin();) {
          --it;
          auto info = mInfoPerItem.find(it->get());
          if (owner && info->second.cell->Owner() != owner) continue;
          if (keepLasting && info->second.lasting) {
            if (list == &mOrder) {
              // Before the ones kept so far: the list is walked from its end.
              auto next = std::next(it);
              mLater.splice(kept, mOrder, it);
              kept = std::prev(kept);
              info->second.later = true;
              it = next;
            }
            continue;
          }
          dropped.push_back(Dropped{*it, std::move(info->second.whats), std::move(info->second.cell)});
          mInfoPerItem.erase(info);
          it = list->erase(it);
        }
        kept = mLater.begin();
      }
      mCount.store(mOrder.size() + mLater.size(), std::memory_order_release);
    }
    for (auto& [item, whats, cell] : dropped) {
      for (CollectionType w : whats) {
        try {
          switch (w) {
            case CollectionType::Icon: item->CancelCollectionOfIcon(); break;
            case CollectionType::Kind: item->CancelCollectionOfKind(); break;
            case CollectionType::TotalSize: item->CancelCollectionOfSize(); break;
            case CollectionType::Facts: item->CancelCollectionOfFacts(); break;
            case CollectionType::Tags: item->CancelCollectionOfTags(); break;
          }
        } catch (...) {
          // One item failing to undo its mark must not keep the others marked.
        }
      }
      // After the cancel: the repaint it leads to finds the item unmarked.
      if (keepLasting) {
        try {
          cell->RefreshCell(false);
        } catch (...) {
          // The other dropped cells are still refreshed.
        }
      }
    }
  }

  mutable std::mutex mLock;
  std::list<ItemPtr> mOrder;                            // serving order, front first
  std::list<ItemPtr> mLater;                            // lasting requests, served after mOrder
  std::unordered_map<const Item*, Entry> mInfoPerItem;  // exactly the items of both lists
  std::atomic<size_t> mCount{0};
};

}  // namespace CollectionManager
