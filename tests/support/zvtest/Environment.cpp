#include "zvtest/Environment.h"

#include <cstdio>
#include <cstdlib>
#include <ftw.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace zvtest {
namespace {
std::string gHome;
pid_t gOwner = 0;

void makeDir(const std::string& p) {
  ::mkdir(p.c_str(), 0700);
}
}  // namespace

void IsolateEnvironment() {
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/zvtest-home-XXXXXX";
  if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  gHome = templ;
  gOwner = ::getpid();
  // Removed after every static object is gone: a preference store that
  // synchronises in its destructor must not bring the folder back.
  std::atexit(RemoveTestHome);
  struct Var { const char* name; const char* sub; };
  const Var vars[] = {
      {"XDG_CONFIG_HOME", "/.config"}, {"XDG_DATA_HOME", "/.local/share"},
      {"XDG_CACHE_HOME", "/.cache"},   {"XDG_STATE_HOME", "/.local/state"},
      {"XDG_RUNTIME_DIR", "/runtime"}, {"XDG_CONFIG_DIRS", "/etc-xdg"},
      {"XDG_DESKTOP_DIR", "/Desktop"},
  };
  ::setenv("HOME", gHome.c_str(), 1);
  makeDir(gHome + "/.local");
  makeDir(gHome + "/.local/share");
  for (const Var& v : vars) {
    std::string p = gHome + v.sub;
    makeDir(p);
    ::setenv(v.name, p.c_str(), 1);
  }
  std::string dataDirs = gHome + "/usr-share";
  makeDir(dataDirs);
  ::setenv("XDG_DATA_DIRS", (dataDirs + ":/usr/share").c_str(), 1);
  ::unsetenv("PKEXEC_UID");
  ::unsetenv("SUDO_UID");
}

const std::string& TestHome() { return gHome; }

void RemoveTestHome() {
  if (gHome.empty() || ::getpid() != gOwner) return;  // not in forked children
  if (std::getenv("ZV_KEEP_TEST_HOME")) {
    std::fprintf(stderr, "test home kept: %s\n", gHome.c_str());
    return;
  }
  // Tests may leave read-only folders behind (permission fixtures): make
  // each folder writable on the way down, remove on the way up.
  ::nftw(gHome.c_str(), [](const char* p, const struct stat* st, int type, struct FTW*) {
    if (type == FTW_D || type == FTW_DNR) ::chmod(p, (st->st_mode & 07777) | 0700);
    return 0;
  }, 64, FTW_PHYS);
  ::nftw(gHome.c_str(), [](const char* p, const struct stat*, int type, struct FTW*) {
    if (type == FTW_DP || type == FTW_DNR) ::rmdir(p);
    else ::unlink(p);
    return 0;
  }, 64, FTW_PHYS | FTW_DEPTH);
  gHome.clear();
}

}  // namespace zvtest
