#include "zvtest/Environment.h"

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <sys/stat.h>

namespace zvtest {
namespace {
std::string gHome;

void makeDir(const std::string& p) {
  ::mkdir(p.c_str(), 0700);
}
}  // namespace

void IsolateEnvironment() {
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/zvtest-home-XXXXXX";
  if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  gHome = templ;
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

}  // namespace zvtest
