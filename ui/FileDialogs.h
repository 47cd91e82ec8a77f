#pragma once
// FileDialogs — how every file dialog of the program is set up (File >
// Open, Save and Save As, the folder choosers, Choose Application): Qt's
// own dialog, never the desktop's native one, which sizes itself (GTK's
// chooser, at a large font, opened wider than a small screen, its buttons
// past the edge), made to give what the desktop's chooser gives:
//  * the sidebar lists "Computer" and the user's places (core/UserPlaces:
//    home, desktop, XDG user folders, GTK bookmarks, mounted volumes; in
//    the root copy its invoking user's, read and looked at as that user);
//  * Ctrl+H shows and hides hidden files (Qt's "Show hidden files");
//  * it opens centred over its window (a dialog without one over the
//    active window), within that window's screen;
//  * "Look in" shows the folder's path cut from its start, so that the
//    folder's own name stays in view on the smallest screen; its label
//    takes only its own width, beside the folder, not that of the name
//    field's label;
//  * the name field's label wraps between its words where the dialog is
//    too narrow for it beside the field ("Save this Search" at a large font
//    on a small screen), never cut;
//  * Return in the name field does what the accept button does: nothing
//    while that button is off (Qt would otherwise act on its own, asking
//    in a nested loop whether a missing folder was meant);
//  * every name and path it shows (the list, the details, the sidebar and
//    its tool tips, "Look in" and its list, the name field's completions)
//    is shown as UITools::PrintedName shows it; what is selected, typed and
//    returned is untouched.
//
// GUI thread only.
#include <QString>

class QFileDialog;
class QWidget;

namespace UI {

/// Sets `dialog` up as above; a second call does nothing.
void SetUpFileDialog(QFileDialog* dialog);

/// A Save dialog, set up as above, that asks before it replaces: accepting
/// the name of something that exists (a file, a link) asks "“name” already
/// exists. Do you want to replace it?" (Replace; Cancel the default, and
/// Esc) in a window-modal question on the dialog, opened with open() and
/// answered later (Qt's own question would run a loop of its own). Replace
/// accepts the dialog, while it is still open on that name; Cancel leaves
/// it open. Every Save dialog of the program is made here.
QFileDialog* NewSaveDialog(QWidget* parent, const QString& caption);

}  // namespace UI
