#pragma once
// Icons of items, file types and names, as images, on any thread. The
// names and kinds behind them (fs/IconNames.h) need no picture code.
//
// A desktop names icons (the MIME database gives each type an icon name,
// an application entry names its own); the icon theme turns a name and a
// size into a file. This module does that lookup itself, by the XDG icon
// theme rules (the user's theme, the themes it inherits, then "hicolor",
// then the pixmaps folders), and loads the file into a QImage: QIcon and
// pixmaps belong to the GUI thread, and the attribute collectors make icons
// on their own threads. Lookups are cached (name, size -> file) behind a
// mutex, and so are decoded icon files (by file and size, bounded); each
// caller gets its own copy of the image. The themes' folders are listed once,
// when the themes are first loaded, and names are looked for in the lists.
//
// When no theme has a name, the generic icons are drawn: a page for a
// document, a folder shape for a folder. So an icon is never missing.
//
// Every file is read as platform/AttributeFile reads: without waiting, a
// regular file only, up to a bound of its kind. In the root copy the themes
// are the system's alone (no ~/.icons, no ~/.local/share/icons), and what
// the themes, a desktop entry's Icon= path and the thumbnail cache name is
// read with the invoking user's rights (App::AsInvokingUser), never with the
// copy's right to read every file: a path the user wrote reaches only what
// the user could read. The found item's own picture (an icon file, a
// preview read from the file itself) is read with the caller's rights, on
// the item itself: a found link's target is read as the user
// (platform/AttributeFile).
#include <QImage>
#include <QString>
#include <string>
#include <vector>

#include "fs/IconNames.h"

namespace Icons {

/// The first of `names` the themes have, at `size` pixels (square); null
/// when none has any.
QImage ImageForIconNames(const std::vector<QString>& names, int size);
/// The item's icon: theme icon of its type, else a drawn generic one.
QImage ImageForPath(const std::string& path, int size);
/// A drawn generic icon (document or folder) of `size` pixels.
QImage GenericImage(bool folder, int size);

/// The thumbnail of the item from the freedesktop thumbnail cache
/// ($XDG_CACHE_HOME/thumbnails, App::CacheFolder), scaled to fit `size`;
/// null when the cache has none or its Thumb::MTime does not match the file
/// any more. In the root copy only for a file the invoking user owns: the
/// user's cache never dresses a file the user cannot change (null).
QImage Thumbnail(const std::string& path, int size);

/// The picture in an .icns file (its largest PNG entry); null when none.
QImage ImageFromIcnsFile(const std::string& path);

/// Whether `name` can name a theme: a folder's name, never a path.
bool IsThemeName(const std::string& name);
/// The system's theme folders ("<XDG_DATA_DIRS>/icons") and pixmap folders,
/// the only ones the root copy looks in.
std::vector<std::string> SystemIconFolders();
std::vector<std::string> SystemPixmapFolders();

/// Scales `img` to fit a `size` square, centred on a transparent canvas.
QImage FitSquare(const QImage& img, int size);
/// The disabled form: the image covered with white at half opacity.
QImage DisabledVersion(const QImage& img);

/// Forgets cached lookups (tests change the theme folders).
void ClearCache();

}  // namespace Icons
