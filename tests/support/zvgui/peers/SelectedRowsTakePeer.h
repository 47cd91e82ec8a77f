#pragma once
// The selected rows' take's test knobs: rows per slice, what runs after
// each slice but the last (between two turns of the take), and the most rows
// still to take that a refill or a re-sort lets it take at once.
#include <cstddef>
#include <functional>

#include "core/TestPeer.h"
#include "windows/results/SelectedRowsTake.h"

template <>
struct TestPeer<SelectedRowsTake> {
  /// Rows per slice; 0 (the default): the clock decides, and a small
  /// selection is taken at once.
  static int& SliceRows() { return SelectedRowsTake::sliceRows(); }
  static std::function<void()>& AfterSlice() { return SelectedRowsTake::afterSlice(); }
  /// Default `SelectedRowsTake::kAtOnce`.
  static size_t& TakenBeforeAChange() { return SelectedRowsTake::takenBeforeAChange(); }
};
