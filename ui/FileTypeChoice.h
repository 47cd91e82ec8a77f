#pragma once
// FileTypeChoice — what a file dialog or a drop target takes, by the file
// types of search/FileTypes.h, so that every dialog and drop target asks the
// same question the same way:
//   * Any            — any file or folder (a link too, even a broken one);
//   * SpecialFolder  — a folder, or a symbolic link that leads to one;
//   * SpecialAlias   — a symbolic link;
//   * AnyApplication — a desktop entry (".desktop"), or a link that leads to one;
//   * SavedSearch    — a ".zvn" file, or a link that leads to one.
// A type with an extension is matched by name, not by content; a drop
// target asks once per drag (at its enter) and again on the drop, never per
// mouse move.
//
// Threads: the GUI thread (dialogs, drag events). Accepts() reads the item's
// own entry (lstat, and stat through a link): only for local items a user
// dragged or picked.
#include <QString>
#include <string>
#include <vector>

#include "search/FileTypes.h"

class QFileDialog;
class QMimeData;

namespace FileTypeChoice {

/// Whether the item at the raw path is of `type` (see above). False for a
/// missing item (a broken link is still an alias, and Any).
bool Accepts(const FileTypes::DocumentType& type, const std::string& path);

/// The raw local paths of a drag's URLs that `type` accepts, in the drag's
/// order (URLs only: text is never split into paths).
std::vector<std::string> AcceptedPaths(const QMimeData* data, const FileTypes::DocumentType& type);

/// The dialog name filter of a type, e.g. "Zelvane's Saved Search (*.zvn)".
QString NameFilter(const FileTypes::DocumentType& type);

/// The title of a folder chooser that has none of its own: "Choose a Folder".
QString FolderChooserTitle();

/// Both set-ups make the dialog the program's file dialog first
/// (UI::SetUpFileDialog: Qt's own, never the desktop's native one, which
/// sizes itself past a small screen's edge at a large font).
///
/// Makes `dialog` pick one existing item of `type`: a folder chooser for
/// SpecialFolder (titled FolderChooserTitle() unless it has a title of its
/// own, its name field "Folder:"), a file chooser with the type's name filter for a type with an
/// extension, a file chooser taking everything for Any and SpecialAlias.
void SetUpOpenDialog(QFileDialog* dialog, const FileTypes::DocumentType& type);

/// Makes a save dialog write a `type` document: its name filter and, when it
/// has one, its extension added to a name typed without it. `dialog` comes
/// from UI::NewSaveDialog, which asks before replacing a file.
void SetUpSaveDialog(QFileDialog* dialog, const FileTypes::DocumentType& type);

}  // namespace FileTypeChoice
