#pragma once
// QuarantineHandling — where the running application actually lives.
//
// Linux has no quarantine mark on downloaded programs and never runs a
// program from a translocated copy, so the translocation test answers no,
// nothing is ever "stuck in quarantine", no mark is removed and no "needs
// to be moved" message is shown. What remains is the application's actual
// location: from /proc/self/exe (symbolic links resolved by the kernel) and
// the install layout — bin/zelvane and libexec/zelvane/ZelvaneHotkey below
// one prefix — instead of three parent folders up from a bundle's
// executable. In a build tree the location is the executable's own folder.
//
// Any thread.
#include <string>

namespace QuarantineHandling {

/// False: a program is never translocated here.
bool IsAppRunningTranslocated();
/// False: there is no quarantine to be stuck in.
bool IsAppQuarantined();
/// True: the caller may always go on.
bool MakeSureAppIsNotTranslocated();

/// The running program's executable (the target of /proc/self/exe). When
/// the file was replaced while the program ran (an update), the kernel adds
/// " (deleted)": the path without it is used when an executable file is
/// there again. Empty when it cannot be read.
std::string AppExecutable();

/// The installation the executable belongs to: the prefix above bin/ (or
/// above libexec/zelvane/), else the executable's own folder (a build tree).
/// Empty when the executable is unknown.
std::string ActualAppLocation();

/// The same two rules on a given link target / executable path (tests).
std::string ExecutableFromLinkTarget(const std::string& target);
std::string LocationOfExecutable(const std::string& executable);

}  // namespace QuarantineHandling
