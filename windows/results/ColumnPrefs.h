#pragma once
// The column types of the results lists and the stored record of a list's
// columns.
//
// Column types are lower-case keys: "name", "kind", "modified", "created",
// "size", "label", "parent", "path". Each has a heading, a default width
// expression and a default sort direction (1 ascending, -1 descending). The
// flat and the tree list start with "name,kind,modified,size".
//
// Each list keeps its columns under its own preference key
// ("ResultsWin.flatList", "ResultsWin.treeList", "ResultsWin.pathList") as
// one dictionary:
//   "columns"    array of {"type": text, "width": width expression,
//                "sortDir": integer}, one per shown column in display order
//                (always written, also empty); "width" is written for a
//                proportional width and for a fixed width the user set, not
//                for a default fitted to the list's font (it follows the
//                font);
//   "sortOrder"  array of column positions in "columns", most significant
//                first (written only when a type of the sort order is shown).
//
// Loading reads what it can: a record or element of the wrong kind, or a
// negative sort position, ends the reading and what was read before stands.
// Entries without a type, entries of a type this program does not know, and
// entries whose fixed width is not above 0 are left out; a proportional
// width whose factor is not a finite number above 0 becomes "1*". A stored
// width replaces the type's remembered one unless that is proportional and
// the stored one is fixed (the name, enclosing-folder and path columns keep
// proportional widths). A fixed width read is the user's; an entry without
// one keeps its type's remembered width, as the user's or not as it was.
// Sort positions name the types as read; positions past the last are
// skipped.
//
// Pure: no widgets and no store access (the list reads and writes the
// record through App::Prefs()). Any thread.
#include <QString>
#include <map>
#include <string>
#include <vector>

#include "core/PlistValue.h"
#include "windows/results/ColumnState.h"

namespace ColumnTypes {

/// The eight types, in the order of the Columns menu's table.
const std::vector<std::string>& Keys();
bool IsListed(const std::string& type);
/// The heading; empty for an unlisted type.
QString ColumnTitle(const std::string& type);
/// "1*", "110", "120", "120", "60", "90", "0.7*", "2*"; "*" when unlisted.
QString DefaultWidth(const std::string& type);
/// -1 for "size", 1 for every other text.
int DefaultSortDirection(const std::string& type);
/// The types the flat and the tree list start with.
std::vector<std::string> DefaultTypes();

}  // namespace ColumnTypes

namespace ColumnPrefs {

/// The record of `state` as it is shown.
PlistValue Record(const ColumnState& state);
/// Applies a stored record to `state` (see the file comment). Returns
/// whether the state has types to apply to the columns.
bool Load(const PlistValue& stored, ColumnState& state);

}  // namespace ColumnPrefs
