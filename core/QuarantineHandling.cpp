/*
 * Reads the /proc/self/exe link, turns its target into an executable path and climbs from there by
 * folder names to the installation, with an empty string meaning unknown at each step.
 */
#include "core/QuarantineHandling.h"

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace QuarantineHandling {
namespace {
constexpr const char kDeleted[] = " (deleted)";

bool isExecutableFile(const std::string& path) {
  // The regular-file test matters because X_OK also succeeds on a searchable directory.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

std::string folderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return std::string();
  // For "/app" the slash is at 0, and substr(0, 0) would lose the root.
  return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}
}  // namespace

bool IsAppRunningTranslocated() { return false; }
bool IsAppQuarantined() { return false; }
bool MakeSureAppIsNotTranslocated() { return true; }

std::string ExecutableFromLinkTarget(const std::string& target) {
  if (target.empty() || target[0] != '/') return std::string();
  const std::string suffix = kDeleted;
  // The size test comes first so that the unsigned subtraction cannot wrap.
  if (target.size() > suffix.size() && target.compare(target.size() - suffix.size(), suffix.size(), suffix) == 0) {
    const std::string again = target.substr(0, target.size() - suffix.size());
    if (isExecutableFile(again)) return again;
  }
  // A suffix left on here does not disturb LocationOfExecutable, which looks only at the folders
  // above the name.
  return target;
}

std::string LocationOfExecutable(const std::string& executable) {
  if (executable.empty()) return std::string();
  const std::string folder = folderOf(executable);
  if (nameOf(folder) == "bin") return folderOf(folder);
  // "/usr/libexec/zelvane/ZelvaneHotkey" has the folder "/usr/libexec/zelvane"; two steps up give
  // "/usr".
  if (nameOf(folder) == "zelvane" && nameOf(folderOf(folder)) == "libexec") return folderOf(folderOf(folder));
  return folder;
}

std::string AppExecutable() {
  char buf[PATH_MAX];
  // readlink writes no terminating NUL, so n alone sets the string's length.
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  return ExecutableFromLinkTarget(std::string(buf, size_t(n)));
}

std::string ActualAppLocation() { return LocationOfExecutable(AppExecutable()); }

}  // namespace QuarantineHandling
