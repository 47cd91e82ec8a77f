#pragma once
// FolderChooser — the dialog that picks a folder (the find window's "a
// folder…" place, Create Symbolic Link in…'s destination): Qt's own folder
// dialog, set up as every folder chooser is (FileTypeChoice).
//
// In the copy relaunched as root the chooser must reach what the search
// reads, folders only root may enter included, and write nothing. Qt's
// dialog lists folders on a thread of its model's and checks a path it has
// not listed on the GUI thread; a thread starts with the capabilities of
// the thread that made it. So the chooser is made under the right to read
// (CAP_DAC_READ_SEARCH, the search's right), and its listing thread keeps
// it; the GUI thread gives it back at once and takes it again only around
// the chooser's own looks at a folder and moves to one (Choose, Return,
// the parent button, "Look in", the first folder), never while the toolkit
// loads cursors, fonts or the compose table, whose names come from the
// user's session. That right writes nothing; the dialog is read-only
// besides (no new folder, no rename, no delete), and never a desktop's
// native dialog, which would list and write with rights of its own. Qt
// asks access(2) whether a folder exists, which answers for the real user
// whatever the thread's capabilities: the root copy's dialog answers those
// by stat(2) instead. No link is listed there: the listing thread would read
// what it leads to with the right. Outside the root copy it is the plain
// folder dialog.
//
// Threads: GUI thread only.
#include <QString>

class QFileDialog;
class QWidget;

namespace UI {

/// A new folder chooser (to be shown with UI::Show, which deletes it).
QFileDialog* MakeFolderChooser(QWidget* parent);

/// Shows `folder` in the chooser (QFileDialog::setDirectory; in the root
/// copy also a folder inside one only root may enter, reached one listed
/// level at a time); `otherwise` when given and `folder` is no folder.
void SetFolderChooserPlace(QFileDialog* chooser, const QString& folder, const QString& otherwise = QString());

}  // namespace UI
