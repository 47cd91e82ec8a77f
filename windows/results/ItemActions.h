#pragma once
// ItemActions: what every results view does to its selected items.
//
// The flat list, the tree list, the path list and the icon grid all act on
// their selection through these functions, with the view as a
// `FileListBoxInterface`: open, reveal in the file manager, the properties
// window, Quick Look, make invisible or visible, make links (aliases),
// expand and collapse, set a label, the context menu with Open With, Move to
// Trash, Delete Immediately, the four copy forms and dragging files out. A
// view calls them from its own events (double-click, keys, contextual
// click, row drag) and the results window from its menu handlers, always on
// the current view.
//
// Found items, never row numbers. Whatever runs after a question, a menu or
// background work holds the found items (and the files resolved from them)
// it started with; a refill of the view in between changes nothing about
// what is acted on. The results window learns of every item an action
// touched through `ResultsViewHost::UpdateIfItemsChanged`; no action removes
// rows itself.
//
// Questions and reports are asynchronous dialogs (ui/AsyncDialog.h) on the
// view's window; every step after one runs only while that window exists.
// Work that touches the disk for more than a few items (deleting, moving to
// the trash, the second try of the trash, labels, visibility, looking up
// the applications of Open With, opening, a large copy) runs as pool jobs
// (UI::OffLoop, each named for its action: "zv-delete", "zv-open-with" ...,
// docs/threads.md); its outcome comes back to the event loop by a queued
// call, and a step that needs the window runs only while it exists.
//
// Delete Immediately deletes an item only while the path still holds the
// very item that was found (device and inode, checked on the descriptor of
// the item's parent folder): an item replaced after the search is left
// alone and reported.
//
// GUI thread only, except where a function says otherwise.
#include <QPoint>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "fs/FileOps.h"
#include "fs/FolderItem.h"
#include "windows/results/FileListBoxInterface.h"

class QDrag;
class QImage;
class QMimeData;
class FoundItem;

namespace MenuUtilities {
class MyMenu;
}

namespace ItemActions {

using Rows = FileListBoxInterface::Rows;
using Items = std::vector<std::shared_ptr<FoundItem>>;

/// More rows than this ask before the item actions and Open With run.
inline constexpr int kConfirmAbove = 5;
/// Files handed to the trash at once; the next batch follows the last one's
/// completion.
inline constexpr size_t kTrashBatchSize = 500;

// ------------------------------------------------------------ selection

/// The confirmation's message and explanation for applying `verb` to
/// `count` items; `detail` follows the word "items" in the explanation.
/// Any thread.
struct ConfirmationText {
  QString message;
  QString explanation;
};
ConfirmationText ConfirmationTexts(int count, const QString& verb, const QString& detail);

/// Asks, on the view's window, whether `verb` should be applied to `count`
/// items; `done(true)` when the user chose the action button. `done` is
/// dropped when the window goes away first. The lists' `SelectedItems` with
/// a threshold calls this.
void ConfirmAction(FileListBoxInterface& view, int count, const QString& verb, const QString& detail,
                   std::function<void(bool confirmed)> done);

/// What a selection allows: each flag holds when at least one row's item
/// has the property. A row without a found item ends the walk; the flags
/// found so far stand.
struct PossibleOperations {
  bool canMoveToTrash = false;
  bool canHide = false;
  bool canUnhide = false;
  bool hasFolder = false;
};
PossibleOperations DeterminePossibleOperations(const Rows& rows);

/// The verb that names `action` in the confirmation ("open", "reveal" ...);
/// empty for the actions that have none.
QString VerbFor(ItemAction action);

// ------------------------------------------------------------ the actions

/// Performs `action` on the view's selection (asking above five rows).
/// Expand and Collapse act on the view's own selected rows and beep on a
/// view without rows to expand (the grid). A label action outside 0 to 7 is
/// a programming error (asserted) and does nothing.
void HandleSelected(FileListBoxInterface& view, ItemAction action);

/// The names of the Edit and Results menu items the view's selection
/// enables ("EditCopy", "ResultsOpen" ...). It only enables: an empty
/// selection enables nothing.
std::vector<QString> EnabledMenuItems(FileListBoxInterface& view);
/// Whether `itemName` (compared without regard to case) is among them.
bool MenuItemEnabled(FileListBoxInterface& view, const QString& itemName);
/// Runs the Edit / Results menu command `itemName` (compared without regard
/// to case) on the view: the copy commands ("EditCopy": mode 3 on a view
/// that is not a list, else 0), "ResultsOpen", "ResultsRevealinFinder",
/// "ResultsShowInfo", "ResultsQuickLook", "ResultsMoveToTrash",
/// "ResultsDeleteImmediately". False when the command is none of them (or
/// a copy copied nothing).
bool HandleMenuCommand(FileListBoxInterface& view, const QString& itemName);

// ------------------------------------------------------------ context menu

/// A contextual click on row `index` of the view (a list row or a grid
/// cell) at `globalPos`: an unselected row becomes the only selected one,
/// then the context menu pops up for the selection and its choice runs.
/// False (no menu) when the row has no displayed item or nothing is
/// selected.
bool HandleContextClick(FileListBoxInterface& view, int index, const QPoint& globalPos);

/// The context menu for the view's current selection, built but not shown
/// (the caller owns it; null when nothing is selected). Choosing an item
/// yields its action code as the menu's tag: 1 to 4, 7, 8, 9, 20, 21, 100
/// to 107, and 5 Move to Trash, 6 Delete Immediately. HandleContextClick
/// pops it up.
MenuUtilities::MyMenu* BuildContextMenu(FileListBoxInterface& view);
/// Runs the context menu's choice `tag` on the view (0: nothing).
void RunContextMenuChoice(FileListBoxInterface& view, int tag);

/// One application of the Open With submenu.
struct OpenWithEntry {
  FolderItem app;    ///< its desktop entry file (or program)
  QString title;     ///< display name, " (default)", " (path)" as the rules say, printed, "&" doubled
  std::string icon;  ///< the entry's Icon key: a theme icon name or a file
};
/// The Open With entries for `item`, in menu order (the default first; a
/// separator belongs after it): empty unless there is a default application
/// and at least two applications open the item. Duplicates and copies
/// inside backup folders (".backupdb") are left out; the others are sorted
/// by file name; `showPaths` (the Alt key) adds every entry's path, which a
/// file name that occurs twice adds anyway. Reads the application folders:
/// any thread, off the GUI thread in practice.
std::vector<OpenWithEntry> OpenWithEntries(const FolderItem& item, bool showPaths);
/// Opens the view's selection (asking above five rows) with `app`; with
/// the Ctrl key held it reveals `app` instead (a beep without one).
void OpenSelectionWith(FileListBoxInterface& view, const FolderItem& app);

// ------------------------------------------------------------ delete and trash

/// Delete Immediately on the view's selection: asks when a folder is among
/// the files, when more than five files are to be deleted, or when the
/// program runs as root; deletes off the event loop; reports every item
/// not deleted; then tells the window.
void DeleteItems(FileListBoxInterface& view);
/// Move to Trash on the view's selection, without a question, in batches of
/// kTrashBatchSize; every item not moved is reported once the last batch
/// has ended.
void MoveToTrash(FileListBoxInterface& view);
/// Moves `files` to the trash in batches for the window `host` (which
/// learns of the items each `FileToItem` pairs with its file). The drag out calls this
/// after a drop on the trash.
struct FileToItem {
  FolderItem file;
  std::shared_ptr<FoundItem> item;
};
void TrashFiles(ResultsViewHost* host, std::vector<FileToItem> files);

/// The report of a Delete Immediately run from the first failure's code and
/// the failed paths (`fileCount` files were to be deleted): the error text,
/// then, unless every file failed, an empty line and the failed paths (at
/// most five and "...", each cut in its middle as every listed name is:
/// UITools::ListedNames). Any thread.
QString DeleteFailureReport(int32_t firstCode, const std::vector<std::string>& failedPaths, size_t fileCount);

/// The report of the items an action left undone (Move to Trash, Create
/// Symbolic Link in…): for each distinct reason (`reason`: the trash's
/// Files::TrashFailureText, else Files::FailureText), in the order first
/// met, the reason and below it the paths it concerns, one per line,
/// bounded as every listed name is (UITools::ListedNames: the first ten,
/// each cut in its middle, then "and N more"); reasons are separated by an
/// empty line. Empty when there is no failure. Any thread.
QString FailureReport(const std::vector<Files::ItemFailure>& failures,
                      std::string (*reason)(const Files::ItemFailure&) = Files::FailureText);

// ------------------------------------------------------------ copy and drag

/// Copy modes: all columns with file URLs, names, POSIX paths, file URLs.
enum CopyMode : int { CopyAllColumns = 0, CopyNames = 1, CopyPaths = 2, CopyURLs = 3 };
/// Copies the view's selection in `mode` when the view has the keyboard
/// focus; false (and the clipboard untouched) when it has not, or when
/// there is nothing to copy. A large selection of a list is taken over
/// several turns (FileListBoxInterface::TakeSelectedRows), then copied as
/// PutIntoClipboard copies, unless another copy was asked for meanwhile.
bool EditCopy(FileListBoxInterface& view, int mode);
/// The clipboard contents for `rows` (text/plain lines joined by line
/// feeds; text/uri-list of the file URLs in row order for modes 0 and 3);
/// null when nothing would be written. The column texts come from each
/// row's list (DisplayItem::theList), as its cells show them.
QMimeData* ClipboardData(const Rows& rows, int mode, bool hierarchical);
/// Puts ClipboardData on the clipboard; false (clipboard untouched) when it
/// is null. Above a thousand rows the texts (a column text may read the
/// disk) are made off the event loop and the clipboard is set once they are
/// ready; the answer is then true, and a copy that turns out empty still
/// leaves the clipboard alone.
bool PutIntoClipboard(const Rows& rows, int mode, bool hierarchical);

/// Puts `data` on the clipboard (which owns it from now on); the large
/// contents of the data it replaces are let go of off the event loop.
void SetClipboard(QMimeData* data);
/// Copies to the clipboard are numbered as they are asked for: one whose
/// contents are made off the event loop is set only while it is the latest.
uint64_t NewClipboardCopy();
bool LatestClipboardCopy(uint64_t copy);

/// Drags the view's selected files out, the drag starting at `posInView`
/// (the grid calls it from its cell-drag event).
void DragSelectedItems(FileListBoxInterface& view, const QPoint& posInView);
/// The same, started on the next turn of the event loop (the lists' row-drag
/// event, which must return first), at `posInView` as it was now.
void DragSelectedItemsLater(FileListBoxInterface& view, const QPoint& posInView);

// ------------------------------------------------------------ hooks

/// Puts these actions behind the views' entry point (ListActions): item
/// actions, the context menu, the copy keys and the drag out (run at once:
/// the lists call it from their deferred drag). The application calls it at start;
/// calling it again changes nothing.
void InstallHandlers();

/// The Quick Look panel, registered by whoever provides it: whether it can
/// be used, and showing files for a window. Until then Quick Look is not
/// available and its action does nothing.
struct QuickLookHooks {
  std::function<bool()> available;
  std::function<void(const std::vector<FolderItem>& files, ResultsViewHost* window)> show;
};
void SetQuickLookHooks(QuickLookHooks hooks);
bool QuickLookAvailable();

/// The desktop services the actions reach. Defaults: LaunchServices,
/// FinderAppleEvents, Files and QDrag; tests replace them. An empty member
/// keeps its default.
struct Services {
  /// Opens files with `app` (null: each with its own); 0 or a status. The
  /// files not handed to any program, with why, go into `notOpened`.
  std::function<int32_t(const std::vector<FolderItem>& files, const FolderItem& app,
                        std::vector<Files::ItemFailure>& notOpened)>
      open;
  /// Reveal and the properties window call `notShown` (on the event loop)
  /// when nothing showed the files.
  std::function<void(const std::vector<FolderItem>& files, bool activate, std::function<void()> notShown)> reveal;
  std::function<void(const FolderItem& file, bool activate, std::function<void()> notShown)> showInfo;
  /// One batch to the trash; `finished` (moved, not moved) on the event loop.
  std::function<void(const std::vector<FolderItem>& batch,
                     std::function<void(std::vector<FolderItem> moved, std::vector<FolderItem> notMoved)> finished)>
      trashBatch;
  /// The second try for what the trash refused (any thread): every item
  /// still not moved, with why; empty when all moved.
  std::function<std::vector<Files::ItemFailure>(const std::vector<FolderItem>& files)> trashRetry;
  /// Runs the drag (QDrag::exec by default) and answers the drop action.
  std::function<int(QDrag* drag)> runDrag;
  /// The folder chooser of Make Alias: calls `chosen` with the folder, or
  /// with a null item when cancelled.
  std::function<void(QWidget* window, std::function<void(FolderItem folder)> chosen)> chooseFolder;
  /// The program runs with administrator rights (App::RunsAsRoot).
  std::function<bool()> runsAsRoot;
};
void SetServicesForTesting(Services services);
/// Blocks until no background work (ui/OffLoop.h) is queued or running
/// (their answers may still be queued on the event loop). Tests and quit.
void WaitForBackgroundWork();

}  // namespace ItemActions
