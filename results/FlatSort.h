#pragma once
// The sort of the results' flat list: found items ordered by the keys of
// one or more columns, as the list view shows them.
//
// Every key of every item is computed once per sort (a key that changed in
// the middle of a sort would break the order). Text keys compare in
// TextOrder's order (lower-cased, in the dictionary order of the user's
// collation locale; ties by the unchanged bytes), the order the tree's rows
// follow too; then the parent folder's path by bytes (taken from the item's
// own path, not from the tree's links); then the order the items came in,
// so the result is what a stable sort would give whatever way the work is
// split. Unknown column types are skipped.
//
// A large list's keys are read and its entries sorted in up to four slices
// on threads of their own ("zv-sort"), then merged; the caller's stop flag is tested every few
// thousand comparisons, and a stopped sort leaves the list as it was.
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "results/FoundItem.h"
#include "results/ProgressIndicator.h"

namespace FlatSort {

/// Sorts `items` ascending by the keys of `sortColumns` (see above),
/// reporting progress from `from` to `to`. False when `stop` was seen; the
/// list is then unchanged. Any thread. The tie-break reads only the items'
/// own paths; the keys of the columns `ReadsTreeLinks` names read the
/// items' parents, so a sort by them must not run while the tree is being
/// relinked; any other sort may.
bool Sort(std::vector<FoundItem::Ptr>& items, const std::vector<std::string>& sortColumns,
          const std::atomic<bool>& stop, ProgressIndicator* progress, double from, double to);

/// The order `Sort` would give the entries of `selection` (indices into
/// `items`; all of `items` when null): those indices, sorted. Nothing when
/// `stop` was seen. `items` is only read.
std::optional<std::vector<uint32_t>> Order(const std::vector<FoundItem::Ptr>& items,
                                           const std::vector<uint32_t>* selection,
                                           const std::vector<std::string>& sortColumns, const std::atomic<bool>& stop,
                                           ProgressIndicator* progress, double from, double to);

/// The folder an item hangs below in the results tree, from its own path
/// `id`: the text before the last "/" ("/" for an item at the top); empty
/// for a volume root, for "/" itself and for an item without a reference.
/// A view into `id`.
std::string_view ParentPathOf(const FoundItem& item, std::string_view id);

/// Whether the sort key or the cell text of a column type reads the item's
/// links in the results tree (its parent's name or path).
bool ReadsTreeLinks(const std::string& column);
bool ReadsTreeLinks(const std::vector<std::string>& columns);

}  // namespace FlatSort
