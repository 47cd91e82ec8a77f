#pragma once
// A found item's collected values as they stand, read without asking for
// them: the column functions a test could call instead queue a collection
// for a value not known, which would hide a cell that was left waiting.
#include <mutex>

#include "core/TestPeer.h"
#include "results/FoundItem.h"
#include "results/ItemLock.h"

template <>
struct TestPeer<FoundItem> {
  /// The item's kind has been read (by a collector or a reader without a
  /// view); "…" is shown until then.
  static bool KindKnown(const FoundItem& item) { return !item.flag(FoundItem::kDirtyKind); }
  /// A collector has been asked for the kind and not told to drop it: a
  /// cell showing "…" will be refreshed with it.
  static bool KindAsked(const FoundItem& item) {
    std::lock_guard<ItemLock> g(item.mLock);
    return item.mKind && *item.mKind == "\u2026";
  }
  /// The same for the dates and sizes the search left unread.
  static bool FactsAsked(const FoundItem& item) { return item.flag(FoundItem::kFactsAsked); }
};
