#pragma once
// A found item's collected values as they stand, read without asking for
// them: the column functions a test could call instead queue a collection
// for a value not known, which would hide a cell that was left waiting.
#include "core/TestPeer.h"
#include "results/FoundItem.h"

template <>
struct TestPeer<FoundItem> {
  /// The item's kind has been read (by a collector or a reader without a
  /// view); "…" is shown until then.
  static bool KindKnown(const FoundItem& item) { return !item.flag(FoundItem::kDirtyKind); }
};
