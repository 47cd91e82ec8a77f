#pragma once
// The steps of main() that tests can call: --help and --version, whether a
// display is there, the documents named on the command line, and the whole
// run of the application.
#include <chrono>
#include <string>
#include <vector>

namespace Launch {

/// A GUI can start: QT_QPA_PLATFORM is set, or DISPLAY or WAYLAND_DISPLAY is.
bool HaveDisplay();

/// The one line printed (to stderr) when there is none, for the program at
/// `executable`. A copy in a build tree names the search driver built beside
/// it, which runs a saved search without a display; an installed copy has
/// none and names what it can do without one.
std::string NoDisplayMessage(const std::string& executable);

/// What `--help` or `--version` asks to print (to stdout) before the program
/// exits with status 0, or empty when neither is given. Only the arguments
/// before a Services request or "--" count: after them a folder may have
/// any name.
std::string InfoRequested(int argc, char** argv);

/// The documents among the arguments (after the program, options left
/// out, and nothing from a Services request on), made absolute against the
/// working folder; raw bytes.
std::vector<std::string> DocumentArgs(int argc, char** argv);

/// A Services request named on the command line: `--find-inside PATH...`
/// (every later argument is a place, made absolute) or `--find-by-name
/// TEXT`. The .desktop action, the file manager's service menu and the
/// Nautilus script start the program so.
struct ServicesArgs {
  std::string name;  ///< "findInside", "findByName", or "" for none
  std::string text;
  std::vector<std::string> paths;
};
ServicesArgs ServicesRequestArgs(int argc, char** argv);

/// The folder given with --screenshots <folder>, or empty.
std::string ScreenshotsFolder(int argc, char** argv);

/// Runs the application; returns the exit status.
int Run(int argc, char** argv);

/// How long the steps after the event loop wait for the threads that may be
/// held by a disk (searches, trash moves, collectors, off-loop jobs), all
/// together, and then for the preferences to be written.
inline constexpr std::chrono::seconds kThreadsWait{2};
inline constexpr std::chrono::seconds kSaveWait{3};

/// The last steps of Run, after the event loop has ended with `status`:
/// searches stopped, threads joined, the preferences written, every wait
/// bounded (kThreadsWait, kSaveWait). Returns `status` when every thread
/// ended; when one is still held (a read the kernel does not return) it
/// ends the process itself with `status` (exit_group), after the preferences,
/// every descriptor closed.
int EndAfterTheLoop(int status);

}  // namespace Launch
