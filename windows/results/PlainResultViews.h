#pragma once
// The rules the results window fills its views by.
//
// Scope filters (invisible items, package contents, trashed items; modes 0
// hide, 1 show, 2 only) decide which items become rows: `ScopeTest` is the
// one rule, used by the flat fill, the tree's rows and the path list.
//
// GUI thread only, except `ScopeTest` (pure, reads the items' marks).
#include <QString>
#include <string>

#include "results/FoundItem.h"
#include "windows/results/ScopeModes.h"

/// What becomes of one item offered as a row.
struct RowDecision {
  bool add = false;
  bool folderRow = false;         ///< a row that can be opened
  bool tempIntermediate = false;  ///< shown only as the folder of items that pass
};

/// The window's rule for adding `item` as a row: with `applyScope` the scope
/// modes may drop it; `hierarchical` is the tree (where folders leading to
/// items of an "only" filter stay as openable rows); `asFolder` asks for an
/// openable row.
RowDecision ScopeTest(FoundItem& item, const ScopeModes& modes, bool applyScope, bool hierarchical, bool asFolder);

/// The title of a column type ("name", "kind", "modified", "created", "size",
/// "label", "parent", "path").
QString ColumnTitle(const std::string& columnType);
