/*
 * Decides whether a found item becomes a row and whether that row can be opened, and maps column
 * types to translated titles. Early returns settle unfiltered, hidden and intermediate items
 * before the mode tests.
 */
#include "windows/results/PlainResultViews.h"

#include "core/Tr.h"

RowDecision ScopeTest(FoundItem& item, const ScopeModes& m, bool applyScope, bool hierarchical, bool asFolder) {
  RowDecision d;
  d.folderRow = asFolder;
  if (!applyScope) {
    d.add = true;
    return d;
  }
  // Whether the item counts as invisible is read only when a mode needs it
  // (it may read the folder's ".hidden" list).
  const bool needInvisible = m.hidden != 1;
  const bool invisible = needInvisible && (item.IsHidden() || item.IsInsideHidden());
  if (m.hidden == 0 && invisible) return d;
  if (item.IsIntermediate()) {
    d.add = item.HasItemsToShow(m.hidden, m.packages, m.trashed);
    return d;
  }
  bool failing = false;
  // The equality serves modes 0 and 2 alike: inside a bundle, packages 0 gives true == true and
  // fails, packages 2 gives true == false and passes.
  if (m.hidden != 1 && invisible == (m.hidden == 0)) failing = true;
  if (m.packages != 1) {
    if (item.IsInsideBundle() == (m.packages == 0)) failing = true;
    if (item.IsBundle()) d.folderRow = false;
  }
  if (m.trashed != 1 && item.IsInTrash() == (m.trashed == 0)) failing = true;
  if (m.Exclusive() && hierarchical && item.IsFolder()) {
    if ((m.hidden == 2 && item.IsInsideHidden()) || (m.packages == 2 && item.IsInsideBundle()) ||
        (m.trashed == 2 && item.IsInTrash()) || item.HasItemsToShow(m.hidden, m.packages, m.trashed)) {
      // A folder failing the filters itself still gets an openable row here, marked temporary;
      // this also overrides the bundle's closed row set above.
      d.add = true;
      d.folderRow = true;
      d.tempIntermediate = failing;
    }
    return d;
  }
  d.add = !failing;
  return d;
}

QString ColumnTitle(const std::string& t) {
  if (t == "modified") return Tr::Date_Modified();
  if (t == "created") return Tr::Date_Created();
  if (t == "size") return Tr::Size();
  if (t == "name") return Tr::Name();
  if (t == "kind") return Tr::Kind();
  if (t == "parent") return Tr::Enclosing_Folder();
  if (t == "path") return Tr::Path();
  if (t == "label") return Tr::Tags();
  // An unknown type yields a null string.
  return QString();
}
