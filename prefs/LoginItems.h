#pragma once
// LoginItems: the user's session login items, which on a Linux desktop are
// the XDG autostart entries: the `.desktop` files in
// $XDG_CONFIG_HOME/autostart (~/.config/autostart). An entry's path is the
// program its Exec line starts, its display name the Name key, its bundle
// identifier the key X-Zelvane-BundleID (else the file's desktop-file id).
//
// The module keeps a snapshot of the entries, finds those that belong to a
// program by path, bundle identifier or name prefix (case-blind), adds one
// entry and removes entries. Adding writes "<bundle id>.desktop" through a
// temporary file and a rename, so adding twice leaves one entry.
//
// GUI thread only (the hot-key pane and the start-up check use it).
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace LoginItems {

struct LoginItem {
  QString file;           ///< the .desktop file
  QString path;           ///< the program it starts; empty when the Exec line names none
  QString displayName;    ///< Name=
  QString bundleID;       ///< X-Zelvane-BundleID=, else the desktop-file id
  QStringList arguments;  ///< what the Exec line passes the program
};
using ItemPtr = std::shared_ptr<LoginItem>;

/// The autostart folder in the user's config folder (App::ConfigFolder;
/// in the root copy the invoking user's).
QString Folder();

/// Takes a new snapshot of the entries.
void FetchItems();

/// Adds an entry that starts `program` (an absolute path) with `arguments`
/// at login, filed under `bundleID` and shown as `name`. True when it was
/// written.
bool AddFolderItem(const QString& program, const QString& bundleID, const QString& name,
                   const QStringList& arguments = {});

/// Removes the entry's file. True when it is gone.
bool RemoveItem(const ItemPtr& item);

/// The entries of the snapshot that match by path (when `path` is not
/// empty), bundle identifier (when not empty) or name prefix (when not empty).
std::vector<ItemPtr> ItemsMatching(const QString& path, const QString& bundleID, const QString& namePrefix);

/// Whether an entry starts `path`; `needsUpdate` becomes true when besides
/// exactly one such entry there are others matching by bundle identifier or
/// name (stale or duplicate entries), or only such others.
bool HasFolderItem(const QString& path, const QString& bundleID, bool& needsUpdate);

/// Removes every matching entry.
void RemoveMatching(const QString& path, const QString& bundleID, const QString& namePrefix);

}  // namespace LoginItems
