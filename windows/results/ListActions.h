#pragma once
// ListActions: how a results view reaches the item actions every view
// shares (open, reveal, Get Info, Quick Look, labels, the row context menu,
// copying, dragging out).
//
// The views (the results lists and the grid) only know when an action is
// wanted: a double-click, Command-Down, Space, a contextual click on a row,
// a copy key, the start of a row drag. What the action does lives with the
// item actions, which install their handlers here once (before the first
// results window opens). Every call takes the view as a
// `FileListBoxInterface`, so the actions fetch the selection through the
// view (`SelectedItems`) and never hold row numbers across a dialog.
//
// A handler that is not installed makes its call do nothing (copy and the
// context menu answer false), so a view works, without actions, in tests.
//
// Threads: GUI thread only.
#include <QPoint>
#include <functional>

#include "windows/results/FileListBoxInterface.h"

namespace ListActions {

struct Handlers {
  /// Runs an item action on the view's selection.
  std::function<void(FileListBoxInterface& view, ItemAction action)> handleSelected;
  /// Shows the context menu of row `row` (already selected) at `globalPos`;
  /// answers whether a menu was shown.
  std::function<bool(FileListBoxInterface& view, int row, const QPoint& globalPos)> contextMenu;
  /// Copies the view's selection: mode 0 file URLs and all columns, 1 names
  /// (indented by depth in a hierarchical view), 2 POSIX paths, 3 file URLs
  /// only. Answers whether something was copied.
  std::function<bool(FileListBoxInterface& view, int mode)> copy;
  /// Drags the view's selected items out, starting at `pos` (the view
  /// widget's coordinates).
  std::function<void(FileListBoxInterface& view, const QPoint& pos)> dragOut;
};

/// Installs the handlers (replacing earlier ones).
void Install(Handlers handlers);
const Handlers& Installed();

// The calls the views make; each does nothing (false) without a handler.
void HandleSelected(FileListBoxInterface& view, ItemAction action);
bool ContextMenu(FileListBoxInterface& view, int row, const QPoint& globalPos);
bool Copy(FileListBoxInterface& view, int mode);
void DragOut(FileListBoxInterface& view, const QPoint& pos);

}  // namespace ListActions
