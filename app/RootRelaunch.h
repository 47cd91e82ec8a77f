#pragma once
// RootRelaunch — the search with administrator rights, in both copies.
//
// The user's copy (Find All, or a saved search that asks for root rights and
// that the user agreed to run so): RelaunchAsRoot starts the application's
// own executable (/proc/self/exe) through pkexec (AuthorizationShell) with
// the one argument "-import:" and writes the search's lines, joined by 0x01,
// to its standard input; "SavedPath <file>" is the last line when the window
// has a saved-search file. The event loop runs on while polkit asks; when the
// root copy reports that it runs, the asking window closes — or the user's
// copy quits, when every other open window is an untouched find window
// (IsVirgin). Otherwise the window stays as it was: a dismissed
// authentication (pkexec's 126) is not talked about; every other failure
// (no pkexec or no display, pkexec not starting, not authorized, the program
// not found, the copy ending or falling silent before it is ready) is said
// once, in an alert on the asking window, with what pkexec or the copy
// printed, as printed text (UITools::PrintedText).
// Credentials never take part: GetUnpw reads the keychain layer, whose store
// keeps nothing.
//
// The root copy (effective user 0 with PKEXEC_UID): first of all it becomes
// the invoking user with a few capabilities (BecomeInvokingUser); before its
// QApplication it prepares its environment (PrepareRootEnvironment) and reads its lines
// from standard input (ReadStandardInput); once the QApplication stands it
// writes the readiness line and points standard input, output and error at
// /dev/null (SignalReady), so a full pipe can never block it; last in
// start-up, SearchAsRoot opens a find window that runs the search.
//
// GUI thread only, except where a function says otherwise.
#include <optional>
#include <string>
#include <vector>

#include "ui/AppShell.h"

class QWidget;

namespace RootRelaunch {

/// App.GetUnpw: the credentials of the keychain item of the service
/// "Zelvane" (account attribute, data); none on any failure. Here always
/// none: the store keeps nothing.
std::optional<App::Credentials> GetUnpw();

/// Whether a root copy could show windows here: an X11 display (DISPLAY set,
/// also under XWayland) and pkexec on PATH.
bool Available();

/// App.IsVirgin: whether the user's copy may quit after handing over the
/// search of `findWindow`: every other open window is a find window the user
/// has not touched.
bool IsVirgin(QWidget* findWindow);

/// App.RelaunchAsRoot (see the file's note). Pending when pkexec was
/// started; NotStarted when no root copy can be started here, another
/// relaunch still waits for its authentication (said by that one), or
/// pkexec did not start (said in an alert).
App::RelaunchResult RelaunchAsRoot(QWidget* findWindow, const std::vector<std::string>& lines,
                                   const std::optional<App::Credentials>& credentials);

/// Whether a relaunch waits for its authentication.
bool RelaunchPending();

/// The executable the relaunch starts (the running program's own); tests
/// may name another ("" restores it).
void SetToolPathForTesting(const std::string& path);

// ---- the root copy

/// The root copy's first step (effective user 0 with PKEXEC_UID, else
/// SUDO_UID), before any other thread exists: it takes its own descriptor
/// limit and CPU affinity (Platform::TakeOwnLimits; one line on standard
/// error for what it could not set), becomes the invoking user, keeping
/// only the capabilities the administrator's actions on found items need
/// (Privileges::DropToUser), and notes the environment the programs it
/// starts as root get. False, with `why`, when the variable names no user
/// or the drop could not be made: the copy then must not go on. True and
/// nothing done for any other process.
bool BecomeInvokingUser(std::string& why);

/// For the root copy only (App::RunsAsRoot), after BecomeInvokingUser:
/// SIGPIPE ignored; no session bus (whatever the user runs answers there:
/// every D-Bus call then fails quietly). The invoking user's home (from the
/// password database) and config, data and cache folders are noted for what
/// the copy keeps for the user (App::SetInvokingUsersFolders), and given,
/// with the user's session runtime folder when it is the user's own, to the
/// programs started as the user (Privileges::SetUserChildEnvironment).
/// The copy's own environment, which the toolkit reads at moments no one
/// chooses, is root's as pkexec hands it over: HOME is root's, the config,
/// cache and state homes root's defaults, no runtime folder; the cursors are
/// looked up in the system's theme folders alone (XCURSOR_PATH) under the
/// theme "default" (XCURSOR_THEME); no compose file, locale
/// folder or fontconfig file is named (the libraries' defaults, root's and
/// the system's). The data folders, where the MIME data is read that picks
/// the program root runs on an item and the kind shown, are the system's,
/// and root's own when the user can read its MIME data too, else none.
/// `rootHome` (root's home from the password database when empty) is the
/// HOME of the programs started as root. Call before the QApplication
/// exists. Nothing for a normal copy.
void PrepareRootEnvironment(const std::string& rootHome = std::string());

/// For the root copy started with a bare "-import:": reads the joined lines
/// from standard input (to its end) and keeps them for SearchAsRoot. Call
/// before the QApplication exists.
void ReadStandardInput(const std::vector<std::string>& args);

/// The lines read from standard input (tests may set them).
const std::vector<std::string>& ImportedLines();
void SetImportedLines(std::vector<std::string> lines);

/// The handshake, for the root copy started with a bare "-import:": writes
/// the readiness line on standard output, then points standard input,
/// output and error at /dev/null.
void SignalReady(const std::vector<std::string>& args);

/// App.SearchAsRoot: the lines of the first "-import:" argument that has
/// any (a bare one stands for the lines read from standard input) go to a
/// new find window, which shows the search and starts it. True when there
/// were lines.
bool SearchAsRoot(const std::vector<std::string>& args);

}  // namespace RootRelaunch
