#pragma once
// The toolkit's own reads in the root copy. Qt looks up theme icons (the
// file dialogs', the windows' own) in the user's ~/.icons and
// ~/.local/share/icons besides the system's, and keeps the file dialogs'
// state in the user's QtProject.conf; it reads them on whatever thread
// asks, and the folder chooser's listing thread holds the right to read
// every file. A theme of links the user made, or a settings file swapped
// for a link, would then be read with that right. So the root copy gives
// Qt the system's icon folders alone (a theme named by a path is not
// taken), and no settings file at all: the dialogs of the root copy
// neither read nor write QtProject.conf. (HOME and the XDG homes are
// root's in the root copy besides: app/RootRelaunch.)
//
// Threads: the GUI thread, after the application object exists.
namespace UI {

/// In the root copy (App::RunsAsRoot) sets the above, once; elsewhere
/// nothing. The start calls it, and so does every folder chooser before
/// Qt's dialog exists.
void ConfineToolkitInRootCopy();

/// Where Qt's user settings live in the root copy: a folder that cannot
/// exist (a path below a device file), so nothing is ever read or made.
inline constexpr const char* kRootCopyQtSettingsFolder = "/dev/null/zelvane-root-copy";

}  // namespace UI
