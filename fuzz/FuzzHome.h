#pragma once
// A private home for a fuzz target: HOME and the XDG folders (the runtime
// folder among them) point into a fresh temporary folder, removed when the
// process ends, so that nothing a parser reads or writes (preferences, logs,
// crash reports) touches the user's own files.
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace zvfuzz {

inline std::string& HomePath() {
  static std::string path;
  return path;
}

inline void RemoveHome() {
  if (HomePath().empty()) return;
  ::nftw(
      HomePath().c_str(),
      [](const char* p, const struct stat*, int, struct FTW*) { return std::remove(p) == 0 ? 0 : 0; }, 16,
      FTW_DEPTH | FTW_PHYS);
}

/// Makes the home once (call from LLVMFuzzerInitialize); returns its path.
inline const std::string& MakeHome() {
  if (!HomePath().empty()) return HomePath();
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/zvfuzz-home-XXXXXX";
  if (!::mkdtemp(templ.data())) std::abort();
  HomePath() = templ;
  ::setenv("HOME", templ.c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (templ + "/config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (templ + "/data").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (templ + "/cache").c_str(), 1);
  ::setenv("XDG_STATE_HOME", (templ + "/state").c_str(), 1);
  ::setenv("XDG_CONFIG_DIRS", (templ + "/etc-xdg").c_str(), 1);
  ::setenv("XDG_DATA_DIRS", (templ + "/share").c_str(), 1);
  ::setenv("XDG_DESKTOP_DIR", (templ + "/Desktop").c_str(), 1);
  // Without one Qt makes "runtime-<user>" in the temporary folder, which
  // would outlive the run.
  const std::string runtime = templ + "/runtime";
  if (::mkdir(runtime.c_str(), 0700) != 0) std::abort();
  ::setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
  std::atexit(RemoveHome);
  return HomePath();
}

}  // namespace zvfuzz
