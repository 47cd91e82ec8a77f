#pragma once
// The sort of the results' flat list: found items ordered by the keys of
// one or more columns, as the list view shows them.
//
// Every key of every item is computed once per sort (a key that changed in
// the middle of a sort would break the order). Text keys compare
// lower-cased (byte order of the UTF-8 text, that is, code-point order),
// ties by the unchanged bytes; then the parent folder's path by bytes; then
// the order the items came in, so the result is what a stable sort would
// give whatever way the work is split. Unknown column types are skipped.
//
// A large list is sorted in up to four runs on threads of their own
// ("zv-sort"), then merged; the caller's stop flag is tested every few
// thousand comparisons, and a stopped sort leaves the list as it was.
#include <atomic>
#include <string>
#include <vector>

#include "results/FoundItem.h"
#include "results/ProgressIndicator.h"

namespace FlatSort {

/// Sorts `items` ascending by the keys of `sortColumns` (see above),
/// reporting progress from `from` to `to`. False when `stop` was seen; the
/// list is then unchanged. Any thread; reads the items' sort keys and their
/// parents, so it must not run while the tree is being relinked.
bool Sort(std::vector<FoundItem::Ptr>& items, const std::vector<std::string>& sortColumns,
          const std::atomic<bool>& stop, ProgressIndicator* progress, double from, double to);

}  // namespace FlatSort
