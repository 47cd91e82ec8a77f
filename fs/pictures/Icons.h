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
/// ($XDG_CACHE_HOME/thumbnails), scaled to fit `size`; null when the cache
/// has none or its Thumb::MTime does not match the file any more.
QImage Thumbnail(const std::string& path, int size);

/// The picture in an .icns file (its largest PNG entry); null when none.
QImage ImageFromIcnsFile(const std::string& path);

/// Scales `img` to fit a `size` square, centred on a transparent canvas.
QImage FitSquare(const QImage& img, int size);
/// The disabled form: the image covered with white at half opacity.
QImage DisabledVersion(const QImage& img);

/// Forgets cached lookups (tests change the theme folders).
void ClearCache();

}  // namespace Icons
