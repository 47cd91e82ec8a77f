#pragma once
// The contract of a results view.
//
// A results window shows its found items in one of several views: the flat
// list, the tree list, the path list (all results lists) and the icon grid.
// Everything that acts on "the current view" -- the window's menu handlers,
// the item actions all views share (open, reveal, copy, trash, drag out,
// context menu, tooltips), the Quick Look arrow keys, the deferred cell
// refresh and the selection offered to other programs -- reaches the view
// only through `FileListBoxInterface`, so it never needs to know which kind of
// view it holds.
//
// Index space: every index counts the view's rows (a list) or cells (the
// grid) from 0 in display order; -1 means no row (nothing selected, nothing
// under the point, item not shown). The grid has no rows of its own: cell i
// shows row i of its window's flat list.
//
// Identity: rows are matched to found items by object identity (the same
// FoundItem), never by path. Found items stay the same objects when a window
// refills its views; only the displayed rows (DisplayItem) are new.
//
// The window side of the contract is `ResultsViewHost` (ResultsViewHost.h):
// what a view and the view support (deferred refresh, Quick Look, shared
// actions) ask of the window that holds the view. The results window
// implements it. Each view owns a `ViewHandle` (ViewHandle.h), the weak
// reference collector threads hold.
//
// Threads: every operation of both interfaces runs on the GUI thread, except
// `ViewHandle::Alive`, which any thread may call.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <QString>

#include "fs/FolderItem.h"
#include "windows/results/ResultsViewHost.h"
#include "windows/results/ViewHandle.h"

class DisplayItem;
class FoundItem;
class FileListBoxInterface;
class QWidget;

/// The shared item actions, by the code the shared `HandleSelected` takes.
enum class ItemAction : int {
  Open = 1,
  Reveal = 2,   ///< reveal in the file manager
  GetInfo = 3,  ///< an information window per item
  QuickLook = 4,
  Hide = 7,
  Unhide = 8,
  MakeAlias = 9,  ///< create link files beside the items
  Expand = 20,    ///< expand the selected rows (tree list)
  Collapse = 21,  ///< collapse the selected rows (tree list)
  Label0 = 100,   ///< Label0 + n (n from 0 to 7): set label n
};
constexpr ItemAction LabelAction(int label) { return ItemAction(int(ItemAction::Label0) + label); }

/// One selected row as an action takes it: its found item, its index and its
/// depth in the view.
struct TakenRow {
  std::shared_ptr<FoundItem> item;
  int32_t row = 0;
  int32_t indent = 0;
};

/// The arrow keys the Quick Look panel passes on to the view.
enum class QuickLookKey { Left, Right, Down, Up };

/// The contract every results view implements. Operations in the order the
/// callers share; the notes say what every implementer must do and where the
/// lists and the grid answer differently.
class FileListBoxInterface {
 public:
  using Rows = std::vector<std::shared_ptr<DisplayItem>>;

  FileListBoxInterface() : mHandle(std::make_shared<ViewHandle>(this)) {}
  FileListBoxInterface(const FileListBoxInterface&) = delete;
  FileListBoxInterface& operator=(const FileListBoxInterface&) = delete;
  /// Clears the handle: pending refreshes and cell references of this view
  /// become dead. An implementer may call `DetachHandle` earlier.
  virtual ~FileListBoxInterface() { mHandle->Clear(); }

  /// The view's weak reference (the same object for the view's lifetime).
  const std::shared_ptr<ViewHandle>& Handle() const { return mHandle; }
  /// Makes the handle dead now (a view that is closing).
  void DetachHandle() { mHandle->Clear(); }

  /// Runs the shared item action on the selection (a list), or nothing (the
  /// grid). Callers go through the shared action, which takes the view.
  virtual void HandleSelected(ItemAction action) = 0;
  /// The rows are sorted by the size column first (the grid: its window's
  /// flat list's answer).
  virtual bool IsSortedBySize() const = 0;
  /// Stores the displayed row of row `index`; an index outside 0 to
  /// count - 1 is ignored. The grid ignores it (its cells are the flat
  /// list's rows).
  virtual void SetItem(int index, std::shared_ptr<DisplayItem> row) = 0;
  /// Moves the selection one step (a list: next row for Right/Down, the
  /// previous for Left/Up, nothing at the ends; the grid: one cell for
  /// Left/Right, one row of cells for Up/Down, clamped) and returns the file
  /// of the row now selected; a null FolderItem when there is nothing new to
  /// preview.
  virtual FolderItem MoveSelectionForQuickLook(QuickLookKey key) = 0;
  /// The selected rows without asking (a list: ascending, each row's
  /// `tmpRow` set to its index; the grid: in the order of its selection set).
  virtual Rows SelectedItems() = 0;
  /// Whether the item of some selected row passes `test`; stops at the
  /// first that does and builds no rows (the menus ask it at every enabling
  /// pass, however many rows are selected). The default goes through
  /// SelectedItems.
  virtual bool AnySelectedItem(const std::function<bool(const FoundItem&)>& test);
  /// The selected rows, asking the user first when more than `threshold`
  /// (1 or more) rows are selected; `verb` names the action in the question.
  /// `done` runs on the GUI thread, at once or after the answer, unless the
  /// view is gone by then; a refusal hands it an empty array. A threshold
  /// below 1 never asks. The grid never asks: this default answers at once.
  virtual void SelectedItems(int threshold, const QString& verb, std::function<void(Rows)> done) {
    (void)threshold;
    (void)verb;
    done(SelectedItems());
  }
  /// The selected rows with a found item, in the order of `SelectedItems`,
  /// handed to `done` on the GUI thread once taken, unless the view is gone
  /// by then. The default takes them from `SelectedItems` at once; the lists
  /// take a large selection over several turns (SelectedRowsTake.h) without
  /// making displayed rows.
  virtual void TakeSelectedRows(std::function<void(std::vector<TakenRow>)> done);
  /// The same, asking the user first when more than `threshold` rows were
  /// taken, as `SelectedItems(threshold, verb, done)` asks (a refusal hands
  /// on none). The default goes through that call; the lists take their
  /// rows first, then ask.
  virtual void TakeSelectedRows(int threshold, const QString& verb, std::function<void(std::vector<TakenRow>)> done);
  /// Allows the tree list to open some child folder rows together with the
  /// row being expanded; others ignore it.
  virtual void SetAutoExpand(bool allowed) = 0;
  /// Repaints the cell at `row`, `column`, or the whole view when both are -1
  /// (a negative column: the whole row); with `resort` a sorted list sorts
  /// again when its sort column's values may have changed (see the list).
  /// Nothing once the view is closing.
  virtual void UpdateRowCol(int row, int column, bool resort) = 0;
  virtual int SelectionCount() const = 0;
  virtual void ClearSelection() = 0;
  virtual int ItemCount() const = 0;
  /// The first visible row.
  virtual int GetScrollPosition() const = 0;
  virtual bool IsSelected(int index) const = 0;
  /// Scrolls so that row `index` is the first visible one.
  virtual void SetScrollPosition(int index) = 0;
  /// Adds the row to the selection or takes it out; others keep their state.
  virtual void SetSelected(int index, bool selected) = 0;
  /// The lowest selected index; -1 when nothing is selected.
  virtual int GetListIndex() const = 0;
  /// The row's displayed row; null for an index outside 0 to count - 1.
  virtual std::shared_ptr<DisplayItem> Item(int index) const = 0;
  /// The last visible row.
  virtual int GetLastVisiblePosition() const = 0;
  /// Selects exactly that row (-1 clears the selection; the grid also
  /// scrolls it into view).
  virtual void SetListIndex(int index) = 0;
  /// The window that holds the view; null when it is in none.
  virtual ResultsViewHost* GetWindow() const = 0;
  /// The row under the point (the view's own coordinates); -1 when none.
  virtual int IndexFromXY(int x, int y) const = 0;
  /// The first row whose displayed row shows that very object; -1 when none.
  virtual int RowForItem(const FoundItem* item) const = 0;
  virtual void SetFocus() = 0;
  /// The view holds its window's keyboard focus.
  virtual bool HasFocus() const = 0;
  /// Rows can be expanded to show the items inside them (the tree list).
  virtual bool IsHierarchical() const = 0;

  /// The view's widget (a list control or the grid's container): where a
  /// drag starts and where the focus goes.
  virtual QWidget* ViewWidget() = 0;

  /// The column types the view shows, in display order ("name", "kind" ...):
  /// the copy takes each row's texts from its list's columns. A view without
  /// columns of its own (the grid) answers none.
  virtual std::vector<std::string> ShownColumnTypes() const { return {}; }
  /// Expands (or collapses) the selected rows, from the last selected row
  /// up; `deep` opens the folders inside them as well. False when the view
  /// has no rows to expand (the grid): the caller beeps.
  virtual bool ExpandSelectedRows(bool expand, bool deep) {
    (void)expand;
    (void)deep;
    return false;
  }

 private:
  std::shared_ptr<ViewHandle> mHandle;
};
