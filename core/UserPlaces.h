#pragma once
// The user's places, as the file dialogs list them beside their folders:
// the home folder, the desktop, the XDG user folders of "user-dirs.dirs"
// (documents, downloads, music, pictures, videos), the folders bookmarked
// in GTK's file chooser (~/.config/gtk-3.0/bookmarks, else the older
// ~/.gtk-bookmarks) and the volumes the desktop mounted for the user
// (/media/..., /run/media/USER/..., a mount below the home folder).
//
// The files are read as the user (App::AsInvokingUser: in the root copy
// the invoking user's files, with no right to read beyond that user's) and
// each place is looked at as the user: it is kept when it is a folder the
// user may list. In the root copy a place is the folder it is after its
// links are resolved as the user, so the chooser never goes through a link.
// A place on a network file system other than the home folder's is left
// out untouched: the dialogs look at every place on the GUI thread, where
// a server that stopped answering would hold the program.
//
// Any thread; UserPlaces reads files and the mount table.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Mountinfo.h"

namespace App {

/// The folder that `key` (e.g. "XDG_DOCUMENTS_DIR") names in a
/// "user-dirs.dirs" text (shell assignments, the last one counts):
/// "$HOME/..." with `home`, or an absolute path, in double quotes with
/// backslash escapes. Empty when the text names none.
std::string UserDirOf(std::string_view text, std::string_view key, const std::string& home);

/// The local folders a GTK bookmarks text names, in its order: one
/// "file://" URI a line (host empty or "localhost"), percent escapes
/// decoded to their bytes, an optional label after a blank left aside.
/// Other schemes and relative paths are skipped.
std::vector<std::string> BookmarkedFolders(std::string_view text);

/// What the places are made of.
struct PlaceSources {
  std::string home;
  std::string userName;
  std::string userDirs;                  ///< the text of "user-dirs.dirs"
  std::optional<std::string> bookmarks;  ///< gtk-3.0/bookmarks; none when there is no such file
  std::string oldBookmarks;              ///< ~/.gtk-bookmarks
  std::vector<Platform::MountEntry> mounts;
};

/// The places the sources name, in the order the dialogs list them (home,
/// desktop, the user folders, the bookmarks, the mounted volumes), each
/// once, none looked at yet. The desktop is ~/Desktop when the text names
/// none; a user folder that is the home folder is left out.
std::vector<std::string> CandidatePlaces(const PlaceSources& sources);

/// Whether `path` lies on a network file system of `mounts` that does not
/// hold `home` (by the mount table alone: nothing is looked at).
bool OnOtherNetworkMount(const std::string& path, const std::vector<Platform::MountEntry>& mounts,
                         const std::string& home);

/// The user's places (see above): read, looked at as the user and kept
/// when they are folders the user may list. The root copy's are its
/// invoking user's.
std::vector<std::string> UserPlaces();

}  // namespace App
