#pragma once
// ImportArgument — how a search travels from the user's copy of the
// application to the copy it starts as root.
//
// The root copy recognises one command-line argument, "-import:" (its first
// eight characters, compared without regard to letter case). The search's
// lines follow either inline, joined by the character 0x01 ("-import:" +
// line1 + 0x01 + line2 ...), or — what the user's copy sends — on the root
// copy's standard input in the same joined form, the argument then being
// "-import:" alone. Standard input keeps the search off the command line,
// which every local user can read and which is limited in size. When the
// asking window's search has a file, the last line is "SavedPath " + its
// absolute path; only the root copy's hand-over honours that line.
//
// Plain functions, any thread.
#include <cstddef>
#include <string>
#include <vector>

namespace ImportArgument {

inline constexpr const char* kPrefix = "-import:";
inline constexpr char kSeparator = '\x01';
/// The most the root copy reads from its standard input.
inline constexpr size_t kMaxInput = 4u << 20;

/// The lines joined by 0x01: one separator between two lines, none before
/// the first or after the last. No lines give "".
std::string Join(const std::vector<std::string>& lines);

/// Splits at every 0x01 (the inverse of Join): "" gives no lines; a line
/// that held 0x01 comes back as two.
std::vector<std::string> Split(const std::string& joined);

/// "-import:" + Join(lines): the inline form.
std::string Build(const std::vector<std::string>& lines);

/// `lines`, then "SavedPath " + savedFile when savedFile is not empty.
std::vector<std::string> WithSavedPath(std::vector<std::string> lines, const std::string& savedFile);

/// Whether the argument begins with "-import:" in any letter case.
bool IsImport(const std::string& arg);

/// The inline lines of an import argument (Split of everything after the
/// prefix); none for "-import:" alone, whose lines come on standard input.
std::vector<std::string> InlineLines(const std::string& arg);

/// Whether an argument list (the program's path first) asks for the lines
/// on standard input: it holds an import argument with nothing after the
/// prefix before any import argument that carries lines.
bool WantsStandardInput(const std::vector<std::string>& args);

/// The root copy's choice among its arguments: the lines of the first
/// import argument that carries lines, where a bare "-import:" stands for
/// `stdinLines` (used once, and only when they are not empty). Arguments
/// before the first (the program's path) are looked at too, as the
/// argument list is walked whole. Empty when no argument gives lines.
std::vector<std::string> LinesFromArgs(const std::vector<std::string>& args,
                                       const std::vector<std::string>& stdinLines);

/// Reads the joined lines from a descriptor until end of file (at most
/// kMaxInput bytes; more is refused as a whole). False on a read error or
/// when the input is too long; `lines` is then empty.
bool ReadLines(int fd, std::vector<std::string>& lines);

}  // namespace ImportArgument
