#pragma once
// DisplayItem: one displayed row of a results list, or one cell of the grid.
//
// It ties a row to its found item and carries the row's depth, the list it
// was made for, a scratch row number and the grid's drawn-cell cache. The
// results window makes the rows afresh every time it fills a view (so the
// grid's cache starts empty after every refill) and hands them to the view
// with `SetItem`; the views share them with callers as shared objects, so a
// selection handed to a later step stays valid across a refill.
//
// Threads: GUI thread only (the cached picture is a pixmap).
#include <cstdint>
#include <memory>

#include <QPixmap>

#include "results/FoundItem.h"
#include "windows/results/FileListBoxInterface.h"

class DisplayItem {
 public:
  using Ptr = std::shared_ptr<DisplayItem>;

  /// A row for `found` at depth `depth`, made for the list `list` (the
  /// grid's cells carry the flat list's), with the temporary intermediate
  /// mark `tempIntermediate`; the other fields keep their defaults.
  DisplayItem(FoundItem::Ptr found, int32_t depth, FileListBoxInterface* list, bool tempIntermediate)
      : indentLevel(depth),
        item(std::move(found)),
        theList(list ? list->Handle() : nullptr),
        isTempIntermediate(tempIntermediate) {}
  virtual ~DisplayItem() = default;

  /// The list the row was made for; null when it went away (or none).
  FileListBoxInterface* List() const { return theList ? theList->View() : nullptr; }

  /// The row's depth: 0 in the flat list (and so the grid) and at the tree's
  /// top level; a child row one more than the row it was expanded from; in
  /// the path list the row's position counted from the top row.
  int32_t indentLevel = 0;
  /// The found item the row shows.
  FoundItem::Ptr item;
  /// The list the row was made for (weakly: see `List`).
  std::shared_ptr<ViewHandle> theList;
  /// The index at which the list's `SelectedItems` last returned this row;
  /// meaningful only to the caller of that call.
  int32_t tmpRow = 0;
  /// On show only because items below it pass the window's scope filters
  /// (drawn in italics). Always false in the flat list and the grid.
  bool isTempIntermediate = false;

  // ---- the grid's drawn cell
  /// The last drawn picture of the cell (icon and wrapped name on a
  /// transparent background, the cell's size); null until drawn.
  QPixmap cachedPreviewPic;
  /// Whether the cell was selected when the picture was drawn.
  bool cachedSelected = false;
  /// The identity of the cell's icon when the picture was drawn.
  int32_t cachedIconID = 0;
};
