#pragma once
// The MIME type, kind and icon names of an item or a file-name extension,
// from the shared MIME database: what an icon is looked up by, without any
// picture code (the images are made in fs/pictures/Icons.h). Any thread.
#include <QString>
#include <string>
#include <vector>

namespace Icons {

/// The MIME type name of the item at `path` (raw bytes): "inode/directory"
/// for a folder, "inode/symlink" for a link, else by name and content.
QString MimeTypeNameOfPath(const std::string& path);
/// The item's kind: its MIME type's description ("Plain text document").
std::string KindOfPath(const std::string& path);
/// The icon names to try for the item, best first (type, generic type,
/// fallbacks).
std::vector<QString> IconNamesForPath(const std::string& path);
/// The icon names for a file-name extension ("txt"); generic ones last.
std::vector<QString> IconNamesForExtension(const std::string& extension);

}  // namespace Icons
