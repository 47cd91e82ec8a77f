#pragma once
// The column types of the results views and their two functions: the sort
// key and the cell text. The list view maps its columns through these; the
// results controller sorts and filters through them, so the sorting,
// filtering and painting code knows nothing about the columns.
//
// Column types: "name", "kind", "modified", "created", "size", "label",
// "parent", "path". Pure functions; any thread.
#include <string>

#include "results/FoundItem.h"

namespace ColumnAccessors {

/// The sort-key function of a column type. "modified", "created" and "size"
/// set `numeric` to true; the text columns leave it as the caller set it.
/// False for an unknown type, changing nothing.
bool GetSortAccessor(const std::string& columnType, FoundItem::SortableResult& accessor, bool& numeric);

/// The cell-text function of a column type; nullptr for an unknown type.
FoundItem::TextualResult ColumnTextAccessor(const std::string& columnType);

}  // namespace ColumnAccessors
