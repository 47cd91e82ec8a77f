#pragma once
// Which applications open a MIME type, and which one by default, as the XDG
// "MIME applications associations" rules decide it.
//
// Installed applications are the desktop files under each data folder's
// "applications" (XDG_DATA_HOME first, then XDG_DATA_DIRS in order; the
// first file with a given desktop-file ID wins, and a Hidden one hides the
// ID). Associations come from the mimeapps.list files, most important
// first: the desktop-specific one then the plain one in XDG_CONFIG_HOME,
// in each XDG_CONFIG_DIRS folder, in XDG_DATA_HOME/applications and in each
// XDG_DATA_DIRS/applications. A type is answered by itself first and then
// by its ancestors (text/x-csrc falls back to text/plain); the caller
// passes that chain (QMimeDatabase knows it).
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/DesktopEntry.h"

namespace MimeApps {

/// The folders the rules read, normally from the environment.
struct Dirs {
  std::string configHome;
  std::vector<std::string> configDirs;
  std::string dataHome;
  std::vector<std::string> dataDirs;
  std::vector<std::string> desktops;  ///< XDG_CURRENT_DESKTOP, lower case
};

/// XDG_CONFIG_HOME, XDG_CONFIG_DIRS, XDG_DATA_HOME, XDG_DATA_DIRS and
/// XDG_CURRENT_DESKTOP with the defaults of the base-directory rules.
Dirs DirsFromEnvironment();

/// A snapshot of the installed applications and the association files,
/// read when it is made. Cheap enough to make per question (one scan of
/// the application folders); immutable afterwards, so any thread may read it.
class Database {
 public:
  explicit Database(const Dirs& dirs = DirsFromEnvironment());

  /// A shared snapshot for `dirs`, read again only when an applications
  /// folder (or a folder below one) or an association file has changed
  /// since (by modification time); an entry edited in place without its
  /// folder changing is seen after the next change of the folder. Any thread.
  static std::shared_ptr<const Database> Current(const Dirs& dirs = DirsFromEnvironment());

  /// The entry installed under a desktop-file ID, launchable or not.
  const DesktopEntry::Entry* Find(const std::string& desktopId) const;

  /// The entry whose file is `path` (an application chosen as a file).
  std::optional<DesktopEntry::Entry> FromPath(const std::string& path) const;

  /// The desktop-file ID of the default application for `types` (a MIME
  /// type followed by its ancestors): the first installed, launchable
  /// [Default Applications] entry of the first type that has one, else the
  /// first of AppsFor(types). Empty when nothing opens the type.
  std::string DefaultApp(const std::vector<std::string>& types) const;

  /// Every launchable application for `types`, without duplicates: per
  /// type, the [Added Associations] in file order, then the installed
  /// entries that list the type (in ID order), less what a
  /// [Removed Associations] entry removes for that type.
  std::vector<std::string> AppsFor(const std::vector<std::string>& types) const;

  /// The mimeapps.list paths in the order of importance.
  const std::vector<std::string>& ListFiles() const { return mListFiles; }

 private:
  struct Assoc {
    std::string mime;
    std::vector<std::string> defaults, added, removed;
  };
  struct ListFile {
    std::vector<Assoc> assocs;
    const Assoc* find(const std::string& mime) const;
  };
  std::vector<DesktopEntry::Entry> mEntries;  // sorted by id
  std::vector<std::string> mAppDirs;          // the applications folders read, in order
  std::vector<std::string> mListFiles;
  std::vector<ListFile> mLists;
};

}  // namespace MimeApps
