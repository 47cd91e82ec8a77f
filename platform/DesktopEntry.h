#pragma once
// Application entries (".desktop" files) as the XDG desktop-entry format
// defines them, and the one way this program starts an application: its
// Exec line turned into an argument vector, never handed to a shell.
//
// An Exec line is split into words the way the format says: words are
// separated by spaces, a word in double quotes may hold spaces and the
// escapes \" \` \$ \\. Field codes are then replaced word by word: %f and %u
// by one file (the application is started once per file when it has only
// these), %F and %U by all files as separate words, %i by "--icon" and the
// Icon key, %c by the name, %k by the entry's own path, %% by "%"; the
// deprecated codes are dropped. A file name is always one whole argument
// whatever bytes it holds, so a name can never add options or commands.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace DesktopEntry {

/// One parsed entry. Keys are those of the [Desktop Entry] group.
struct Entry {
  std::string id;    ///< desktop-file ID ("org.kde.kate.desktop"), empty when read alone
  std::string path;  ///< where the file was read from
  std::string type;  ///< "Application", "Link", ...
  std::string name;  ///< Name, localised by the LANG/LC_* rules when a translation exists
  std::string genericName;
  std::string exec;  ///< Exec, with the format's string escapes undone
  std::string tryExec;
  std::string icon;
  std::vector<std::string> mimeTypes;
  bool noDisplay = false;
  bool hidden = false;  ///< Hidden=true: the entry counts as deleted
  bool terminal = false;

  /// Usable as an application: Type=Application, not hidden, an Exec line,
  /// and its TryExec (when given) found.
  bool IsLaunchable() const;
};

/// The longest desktop file read (real ones hold a few kilobytes, the
/// largest with many translations some hundreds).
inline constexpr size_t kMaxEntryBytes = 1u << 20;

/// Reads a desktop file: opened without waiting, through a final link,
/// only when it is a regular file of at most kMaxEntryBytes
/// (platform/AttributeFile). nullopt when it cannot be read that way or has
/// no [Desktop Entry] group. `locale` is e.g. "de_DE.UTF-8@euro" (empty:
/// from LC_ALL / LC_MESSAGES / LANG). Any thread.
std::optional<Entry> Read(const std::string& path, const std::string& locale = {});

/// Parses the text of a desktop file (as Read does).
std::optional<Entry> Parse(const std::string& text, const std::string& locale = {});

/// `s` without its leading and trailing blanks (space, tab, CR), as the
/// key-file format of desktop files reads a line, a key or a value (the
/// MIME applications lists are of the same format).
std::string TrimBlanks(const std::string& s);

/// Splits an Exec value into words by the quoting rules above. Like the
/// common desktops it also takes single-quoted words and a backslash
/// before any character outside quotes; characters a shell would treat
/// specially (';' '|' '&' '$' ...) are plain characters here, since no
/// shell ever sees the words. nullopt for an unclosed quote or a line
/// without any word.
std::optional<std::vector<std::string>> SplitExec(const std::string& exec);

/// The argument vectors that launch `entry` for `files` (raw byte paths).
/// One vector, or one per file when the line has only %f/%u. A line without
/// any file code gets the files appended (as a file manager does when the
/// user chose the application explicitly). Empty result for a malformed
/// line. %u/%U give file:// URLs, %f/%F plain paths.
std::vector<std::vector<std::string>> ExpandExec(const Entry& entry, const std::vector<std::string>& files);

/// A file:// URL of a raw byte path, percent-encoding every byte outside
/// the unreserved set and "/".
std::string FileUrl(const std::string& path);

/// Looks a program up like execvp would (absolute or relative paths as
/// they are, else each PATH folder), returning the path found or empty.
std::string FindProgram(const std::string& program);

/// Starts `argv` (argv[0] looked up like execvp) as a detached process in
/// its own session, with the raw bytes of every argument passed unchanged
/// and no shell. Returns 0 once the program has been executed, else the
/// errno of the failed lookup, fork or exec. The process is not waited for
/// (it is reparented at once, so it never lingers as a zombie). In the root
/// copy (Privileges::Dropped) the program runs as root, as the
/// administrator asked, with the environment noted for programs started as
/// root; with `asInvokingUser` it runs as the copy itself runs, the invoking
/// user (no capability survives the exec), with the environment noted for
/// programs started as the user (the user's home and folders; the copy's
/// own are root's). Any thread.
int SpawnDetached(const std::vector<std::string>& argv, const std::string& workingDir = std::string(),
                  bool asInvokingUser = false);

}  // namespace DesktopEntry
