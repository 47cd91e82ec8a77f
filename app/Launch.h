#pragma once
// The steps of main() that tests can call: whether a display is there, the
// documents named on the command line, and the whole run of the application.
#include <string>
#include <vector>

namespace Launch {

/// A GUI can start: QT_QPA_PLATFORM is set, or DISPLAY or WAYLAND_DISPLAY is.
bool HaveDisplay();

/// The one line printed (to stderr) when there is none.
const char* NoDisplayMessage();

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

}  // namespace Launch
