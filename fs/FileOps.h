#pragma once
// Files — operations on items that take more than one system call: names
// without extension, the name as the POSIX layer spells it, following an
// alias, telling whether two items are the same, deleting a folder with
// everything in it, and moving items to the trash.
//
// Moving to the trash runs in two stages, as the result views expect:
// MoveItemsToTrashWithErrorHandling hands a batch to the workspace
// (Cocoa::NSWorkspace::RecycleURLs: a worker thread moves the items into the
// freedesktop trash) and calls the caller's completion once, on the event
// loop, with the items moved and the items not moved. The caller hands the
// items not moved to MoveItemsToTrashViaFinder, which tries each once more
// and reports every item that still could not be moved, one by one (there is
// no Finder here to pass them to).
//
// DeleteFolder deletes through directory descriptors (openat with
// O_NOFOLLOW, unlinkat), so a link is deleted and never followed, a folder
// that was swapped for a link between listing and entering is not entered,
// and the walk never leaves the item's mount. It refuses "/", the home
// folder and any mount point (volume roots included). The item's parent is
// opened one component at a time without following links (only a link owned
// by root is followed; any other link on the way fails with ELOOP), and
// every check is made on what was opened. Any depth of tree is deleted with
// a bounded number of open descriptors.
//
// Threads: any thread, except MoveItemsToTrashWithErrorHandling, which is
// called on the event loop (its completion comes back there). Nothing is
// shared between calls.
#include <QObject>
#include <QPointer>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fs/FolderItem.h"
#include "fs/MacFSErrors.h"
#include "fs/Workspace.h"
#include "platform/Mountinfo.h"
#include "platform/Trash.h"

namespace Files {

/// One item that was not moved or not deleted, with why.
struct ItemFailure {
  ItemFailure() = default;
  ItemFailure(FolderItem failed, int32_t failedCode, int failedErr = 0)
      : item(std::move(failed)), code(failedCode), err(failedErr) {}
  FolderItem item;
  int32_t code = 0;  ///< Mac result code (-120: the volume has no trash)
  int err = 0;       ///< errno behind it, 0 when none
  /// For -120: why the trash folder that is there was not used, and its path.
  Trash::Refusal refusal = Trash::Refusal::None;
  std::string trashFolder;
};

/// The name without its last extension: "archive.tar.gz" -> "archive.tar";
/// a name without a dot, or whose only dot is its first character
/// (".profile"), is returned whole; "notes." -> "notes".
std::string NameWithoutExtension(const std::string& name);
std::string NameWithoutExtension(const FolderItem& item);

/// The last component of the item's path; for "/" the boot volume's name.
std::string TrueName(const FolderItem& item);

/// A symbolic link's target item (resolved through every link); the item
/// itself when it is not a link; a null item for a null item. A dangling
/// link gives the item its last link points at (it need not exist).
FolderItem FollowAlias(const FolderItem& item);

/// Two null items are the same; a null and a non-null are not. Otherwise
/// the same item on disk (device and inode, a final link not followed);
/// when either does not exist, the same parent folder and byte-equal names.
bool SameFolderItem(const FolderItem& a, const FolderItem& b);
inline bool SameAs(const FolderItem& a, const FolderItem& b) { return SameFolderItem(a, b); }

/// Deletes the item and, for a folder, everything in it, depth first: the
/// files of a folder, then each subfolder, then the folder itself. Returns
/// 0 when everything is gone (or the item was null or missing), else the
/// first failure's code: with `continueAfterErrors` false the first failure
/// ends the work, with true every other item is still deleted and the
/// folders on the way to a failure stay. -1 when the item still exists
/// after it was deleted without error. Refusals ("/", the home folder, a
/// mount point, a mount met inside the tree) give fBsyErr (-47) with EBUSY.
/// `failures` (optional) receives every item that was not deleted.
int32_t DeleteFolder(const FolderItem& item, bool continueAfterErrors, std::vector<ItemFailure>* failures = nullptr);

/// Opens the folder `path` (absolute) as an O_PATH descriptor for the *at
/// calls that act in it, one component at a time: a symbolic link on the way
/// is followed only when root owns it, any other gives ELOOP. -1 with `err`
/// on failure; the caller closes the descriptor.
int OpenFolderNoLinks(const std::string& path, int& err);

/// The copy relaunched as root: Move to Trash puts the invoking user's own
/// items in that user's trash (that user's home trash, "$top/.Trash-$uid" or
/// "$top/.Trash/$uid" with that user's uid), its folders and info files found
/// and made with that user's identity (App::AsInvokingUser), and every other
/// item in root's trash (root's home trash, "$top/.Trash/0" or
/// "$top/.Trash-0" on a top of root's), made as root
/// (Privileges::AsRootsFiles); only the item's own move raises more. Called
/// once at the start of that copy.
void UseInvokingUsersTrash();

/// The folder an action changes something in (an item's ".hidden", a link
/// made in a chosen folder), as an O_PATH descriptor held from the checks to
/// the writes: in the copy relaunched as root through real folders only
/// (OpenFolderNoLinks), in a normal copy as its user set the folder up. -1
/// with `err` on failure; the caller closes the descriptor.
int OpenFolderForChange(const std::string& path, int& err);

/// Whether the invoking user of the root copy may write in the open folder,
/// as the kernel decides it for that user. There a change is made with the
/// user's identity (App::AsInvokingUser), so that what it makes is the
/// user's; in a folder only root may write, nobody else can change anything
/// on the way and root makes it. Always true in a normal copy.
bool InvokingUserMayWriteIn(int dirfd);

/// Whether nobody but root can change what `path` (absolute) names, before
/// or after a program opens it: every folder from "/" and the item itself
/// are root's and writable by no one else (no group or other write bit, no
/// ACL entry granting write; a sticky folder on the way counts, as its
/// entry is root's), no link is on the way, and each of them lies on a
/// mount whose owners and modes only root decides
/// (Platform::KeepsOwnersForRoot, the mount found by the held descriptor's
/// mount id in `sources`, reached at the walked path; a loop device's
/// backing file and an overlay's folders it names are walked the same way,
/// a few levels deep at most). The walk goes from "/" one component at a
/// time, each opened O_PATH|O_NOFOLLOW in the one before and asked about
/// on that held descriptor, with the thread's right to read. False when the
/// path cannot be walked. Any copy, any thread; it changes nothing.
bool OnlyRootCanChange(const std::string& path, const Platform::MountSources& sources);
/// The same with the system's mounts (MacFS::CurrentMounts), utab, fstab
/// and block devices, read now.
bool OnlyRootCanChange(const std::string& path);

/// For the copy relaunched as root: 0 when the invoking user may read what
/// `path` names (a folder: read and enter it), as the kernel decides it for
/// that user along the path as it stands (faccessat2 with AT_EACCESS under
/// the user's rights alone, App::AsInvokingUser), else the errno (EACCES
/// ...). Always 0 in a normal copy.
int InvokingUserCannotRead(const std::string& path);

/// DeleteFolder of an item known by its identity (`dev`, `ino`: what the
/// item was when it was found): the entry at the item's path is compared
/// with that identity on the descriptor of the opened parent folder, and
/// only the very item is deleted. Another item at the path (the found one
/// was replaced, or renamed and something else took its name) is left
/// alone: fnfErr (-43) with ESTALE, recorded in `failures`. A missing entry
/// gives 0, as there. `dev` and `ino` both 0 mean "identity unknown": the
/// path alone decides, as in DeleteFolder.
int32_t DeleteFolder(const FolderItem& item, uint64_t dev, uint64_t ino, bool continueAfterErrors,
                     std::vector<ItemFailure>* failures = nullptr);

/// Moves one item to the trash: 0 when moved (or the item is null), -120
/// when its volume has no usable trash, otherwise the failure's code (also
/// written to the system log as "Cant't move to trash (err <code>): <path>").
/// `failure`, when given, gets the errno and, for -120, why the trash
/// folder there was refused.
int32_t MoveToTrashLeopard(const FolderItem& item, int* err = nullptr, ItemFailure* failure = nullptr);

/// MoveToTrashLeopard for each non-null item; one record per failure, in
/// the items' order.
std::vector<ItemFailure> MoveToTrash(const std::vector<FolderItem>& items);

/// The caller's completion: items moved, items not moved, the workspace's
/// error (nullopt when none).
using MoveItemsToTrashFinishedProc =
    std::function<void(const std::vector<FolderItem>& moved, const std::vector<FolderItem>& notMoved,
                       const std::optional<Cocoa::NSError>& error)>;

/// First stage: moves the items off the event loop and calls `finished`
/// once, on the event loop, with the outcome. An item given twice is
/// reported once. An empty list starts nothing and `finished` is never
/// called. With a `context`, `finished` is dropped when the context is
/// destroyed before the move ends. Call on the event loop.
void MoveItemsToTrashWithErrorHandling(const std::vector<FolderItem>& items, MoveItemsToTrashFinishedProc finished,
                                       QObject* context = nullptr);

/// Why `failure` happened, as its report says it before the items it
/// concerns: "There was an error (code $0): $1" with the failure's code and,
/// for ESTALE, the text that the path names another item than the one
/// found, else the system's message for its errno.
std::string FailureText(const ItemFailure& failure);
/// The same for a failure to move to the trash, where -120 says "Volume has
/// no Trash folder. Use "Delete Immediately" instead.", or, when a trash
/// folder is there but was refused, why: it belongs to another user, it is
/// open to other users, it is no folder, or the volume's top is another
/// user's (each text names the folder and ends in the same advice).
std::string TrashFailureText(const ItemFailure& failure);

/// Second stage: moves each item once more. `allDone` when everything is
/// moved. Otherwise `hadError` and `errorText` reports the failures: for
/// each distinct failure the text "There was an error (code $0): $1" (for
/// -120 with "Volume has no Trash folder. Use "Delete Immediately"
/// instead.", else the system's message) followed by the paths of the items
/// it concerns, one per line. `notMoved` (optional) lists them item by item.
void MoveItemsToTrashViaFinder(const std::vector<FolderItem>& items, bool& hadError, bool& allDone,
                               std::string& errorText, std::vector<ItemFailure>* notMoved = nullptr);

/// Tests: called in DeleteFolder after a folder's entries have been listed
/// and before any of them is deleted or entered, with the folder's path.
/// Lets a test swap a subfolder for a link at the worst moment.
void SetDeleteListedHookForTesting(std::function<void(const std::string& folderPath)> hook);

}  // namespace Files
