#pragma once
// The results controller's path index, ResultsController::Index: what its own
// files (ResultsController.cpp, ResultsControllerTree.cpp) share; not for
// other files.
//
// The index is keyed by the hash of the path and compares the item's own
// ID on look-up, so the path text is not held twice per item. An entry of
// an item whose ID changed outside a re-check simply no longer matches its
// old key; the next re-check with requiresUpdateOfItems re-keys it.
//
// Rebuild worker only.
#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "results/FoundItem.h"
#include "results/ResultsController.h"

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
