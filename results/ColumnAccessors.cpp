/*
 * Turns a column type into the FoundItem functions for its sort key and its text, through two
 * separate chains of exact comparisons; a new type must be added to both.
 */
#include "results/ColumnAccessors.h"

namespace ColumnAccessors {

bool GetSortAccessor(const std::string& type, FoundItem::SortableResult& accessor, bool& numeric) {
  if (type == "modified") {
    accessor = &FoundItem::SortableModificationDate;
    numeric = true;
  } else if (type == "created") {
    accessor = &FoundItem::SortableCreationDate;
    numeric = true;
  } else if (type == "size") {
    accessor = &FoundItem::SortableTotalSize;
    numeric = true;
  } else if (type == "name") {
    // The text branches do not write `numeric`, so the caller must clear it first: a variable left
    // true by "size" would still be true after "name".
    accessor = &FoundItem::SortableName;
  } else if (type == "kind") {
    accessor = &FoundItem::SortableKind;
  } else if (type == "parent") {
    accessor = &FoundItem::SortableParentName;
  } else if (type == "path") {
    accessor = &FoundItem::SortablePath;
  } else if (type == "label") {
    accessor = &FoundItem::SortableLabelTitle;
  } else {
    return false;
  }
  return true;
}

FoundItem::TextualResult ColumnTextAccessor(const std::string& type) {
  if (type == "modified") return &FoundItem::TextualModificationDate;
  if (type == "created") return &FoundItem::TextualCreationDate;
  if (type == "size") return &FoundItem::TextualTotalSize;
  if (type == "name") return &FoundItem::TextualName;
  if (type == "kind") return &FoundItem::TextualKind;
  if (type == "parent") return &FoundItem::TextualParentName;
  if (type == "path") return &FoundItem::TextualPath;
  if (type == "label") return &FoundItem::TextualLabelTitle;
  // Matching is case-sensitive, so "Size" also ends here; test for null before calling the result.
  return nullptr;
}

}  // namespace ColumnAccessors
