#pragma once
// Moving an item to the trash as the freedesktop.org Trash standard says,
// so that the desktop's file manager lists it and can put it back.
//
// Which trash: the home trash ($XDG_DATA_HOME/Trash) when the item lies on
// the same mount as that folder; otherwise a trash at the top of the item's
// mount: "$top/.Trash/$uid" when "$top/.Trash" is a real folder (not a
// link) with the sticky bit, else "$top/.Trash-$uid", made with mode 0700
// when missing and used only when it is a real folder owned by us. Every
// trash folder ("$uid", "files", "info", ".Trash-$uid", the home trash and
// the missing folders above it) is looked at on a descriptor opened without
// following a link and the next one made relative to it (mkdirat, openat with
// O_NOFOLLOW), so a folder swapped for a link after it was looked at leads
// nowhere: nothing is made through it, and the "files" and "info" folders
// the move uses are the ones checked. When
// none of them can be used the item is not moved: items are never copied
// across mounts (a copy of a large tree is not what "move to the trash"
// promises, and a half-done copy would be worse).
//
// How: a name is reserved first by creating "info/<name>.trashinfo" with
// O_EXCL (the standard's rule that makes two programs trashing at
// once safe), then the item is renamed into "files/<name>" with
// RENAME_NOREPLACE; when the rename fails the info file is removed again.
// A name already taken in that trash gets ".2", ".3", ... appended to the
// whole name ("a.txt.2"); a name too long for ".trashinfo" beside it is cut
// (at a character's start, never to nothing); the original path is kept in
// the info file, percent-encoded, which is what the file managers show and
// restore.
//
// A symbolic link is trashed itself, never its target.
//
// The item's folder is opened once, one component at a time (so an item
// whose path is longer than PATH_MAX is trashed too; the mount's top is
// found by climbing from that descriptor), and everything after that acts
// relative to that descriptor: the item is looked at there and renamed from there
// (renameat2 with the folder's descriptor), and what arrived in the trash
// must be the item that was looked at (device and inode). A folder on the
// way swapped for another (or for a link) after the path was resolved can
// then no longer put something else into the trash under the item's name.
// A caller that knows which item it means (a search result, say) passes its
// identity: a path that names another item by now is refused with ESTALE.
//
// Whose trash: the process's own user's, unless SetTrashUser names another
// (the copy relaunched as root: the user who started it). The trash folders
// and the info files are then that user's, found, made and removed with that
// user's identity; only the item's own move runs as the process.
//
// The copy relaunched as root also names root with SetOthersTrashUser: an
// item the invoking user does not own (its owner as the item's held folder
// shows it) goes to root's trash, never to the user's, where the user could
// read it, its name and its path. Root's home trash serves items on its
// mount; elsewhere "$top/.Trash/0" or "$top/.Trash-0", only when the top is
// root's own (and a ".Trash" root's and sticky), the trash folder open to
// root alone; otherwise there is no trash (NoTrash). Those folders and info
// files are made with root's identity lent by the caller. While that is set,
// every item's folder is reached without following a link root does not
// own, the top of its mount by climbing from it, and a caller must pass the
// item's identity as it found it (otherwise ESTALE).
//
// Threads: any thread; every call works only on its own arguments. Blocks on
// the file system, so callers keep it off the GUI thread.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

namespace Trash {

/// The user a trash is for, when it is not the process's own.
struct TrashUser {
  uid_t uid = 0;          ///< the "$uid" of the folder names; every trash folder must be this user's
  std::string homeTrash;  ///< that user's home trash ($XDG_DATA_HOME/Trash of that user)
  /// Runs the step with that user's identity; false (the step not run) when
  /// it cannot be taken. Empty: the process's own identity.
  std::function<bool(const std::function<void()>& step)> asUser;
};

/// Names the user whose trash every later call uses (from any thread);
/// nullopt: the process's own user (the default).
void SetTrashUser(std::optional<TrashUser> user);

/// Names the user whose trash takes the items that the trash user does not
/// own, and turns on the rules of the root copy (see the file's note);
/// nullopt: off (the default).
void SetOthersTrashUser(std::optional<TrashUser> others);

enum class Outcome {
  Moved,    ///< the item is in the trash
  NoTrash,  ///< its mount has no usable trash; the item is untouched
  Failed,   ///< the move failed with `err`; the item is untouched
};

/// Why a trash folder that is there was not used (NoTrash): the mount may
/// have a trash, only not one this process may put the item into.
enum class Refusal {
  None,          ///< no trash folder was there to refuse (none could be made)
  Owner,         ///< the folder belongs to another user
  OpenToOthers,  ///< the folder is open to other users (root's trash must be root's alone)
  NotAFolder,    ///< a link or a file stands where the folder belongs
  TopOwner,      ///< the mount's top folder belongs to another user (root's trash is not made there)
};

struct Result {
  Outcome outcome = Outcome::Failed;
  int err = 0;                      ///< errno for Failed (and for NoTrash: why the last candidate was refused)
  Refusal refusal = Refusal::None;  ///< for NoTrash: why the trash folder there was not used
  std::string refusedFolder;        ///< that folder's path (the mount's top for TopOwner)
  std::string trashedPath;          ///< the item's new path ("<trash>/files/<name>") when Moved
  std::string infoPath;             ///< its ".trashinfo" file when Moved
};

/// Which item a path named when it was found: lstat's device and inode.
struct Identity {
  uint64_t dev = 0;
  uint64_t ino = 0;
};

/// Moves the item at `path` (raw bytes; absolute or relative to the working
/// folder) to its trash. Refuses "/", a mount's top folder and the trash
/// folders themselves with Failed/EBUSY; with `expected`, an item that is
/// not that one (any more) with Failed/ESTALE, and nothing moves.
Result MoveToTrash(const std::string& path, std::optional<Identity> expected = std::nullopt);

/// The trash folder that MoveToTrash would use for `path` (made when
/// missing, as it would be); empty when there is none. `err` gets the reason.
std::string TrashFolderFor(const std::string& path, int* err = nullptr);

/// The home trash, $XDG_DATA_HOME/Trash (~/.local/share/Trash by default);
/// the named trash user's when SetTrashUser named one.
std::string HomeTrash();

/// The top folder of the mount that holds `path` (an existing item).
std::string MountTop(const std::string& path);

/// Tests: decide the mount top of a path with `fn` instead of the kernel
/// (an empty function restores the kernel's answer). Used to stand a test
/// folder in for the top of a mount that has no usable trash.
void SetMountTopForTesting(std::function<std::string(const std::string&)> fn);

/// The "Path=" value of a .trashinfo: each byte outside the unreserved set
/// and "/" percent-encoded.
std::string EncodeTrashInfoPath(const std::string& path);

}  // namespace Trash
