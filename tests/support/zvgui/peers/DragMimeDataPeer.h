#pragma once
// A drag's data's test knobs: items per slice of the bytes made on pool
// threads, and what became of them.
#include <cstddef>
#include <functional>

#include "core/TestPeer.h"
#include "windows/results/DragMimeData.h"

template <>
struct TestPeer<DragMimeData> {
  /// Items per slice; 0 (the default): `kSliceItems`.
  static size_t& SliceItems() { return DragMimeData::sliceItems(); }
  /// Run once every slice is counted, before any is written.
  static std::function<void()>& AfterCount() { return DragMimeData::afterCount(); }
  /// The bytes are being made on pool threads.
  static bool MadeAhead(const DragMimeData& d) { return d.mMaking != nullptr; }
  /// Every slice made and joined.
  static bool Joined(const DragMimeData& d) { return d.joined(); }
  /// Slices the drop made itself.
  static size_t MadeAtDrop(const DragMimeData& d) { return d.madeAtDrop(); }
};
