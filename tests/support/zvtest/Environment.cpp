#include "zvtest/Environment.h"

#include "zvtest/TempTree.h"

#include <QSettings>
#include <QString>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <ftw.h>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace zvtest {
namespace {
std::string gHome;
pid_t gOwner = 0;

void makeDir(const std::string& p) { ::mkdir(p.c_str(), 0700); }

// Removes a tree without following links. Tests may leave read-only folders
// behind (permission fixtures): each folder is made writable on the way
// down and removed on the way up.
void removeTree(const std::string& root) {
  ::nftw(
      root.c_str(),
      [](const char* p, const struct stat* st, int type, struct FTW*) {
        if (type == FTW_D || type == FTW_DNR) ::chmod(p, (st->st_mode & 07777) | 0700);
        return 0;
      },
      64, FTW_PHYS);
  ::nftw(
      root.c_str(),
      [](const char* p, const struct stat*, int type, struct FTW*) {
        if (type == FTW_DP || type == FTW_DNR)
          ::rmdir(p);
        else
          ::unlink(p);
        return 0;
      },
      64, FTW_PHYS | FTW_DEPTH);
}

// A test executable that was killed (a time-out, a crash, a sanitizer's
// abort) never ran its exit handler nor its destructors: its home and its
// temporary trees (TempTree), each named after its process id, are removed
// by the next test executable once no process of that id runs any more.
void removeLeftoversOfEndedRuns(const std::string& tmp, const std::string& prefix) {
  DIR* d = ::opendir(tmp.c_str());
  if (!d) return;
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name.compare(0, prefix.size(), prefix) != 0) continue;
    char* end = nullptr;
    const long pid = std::strtol(name.c_str() + prefix.size(), &end, 10);
    if (pid <= 0 || !end || *end != '-') continue;
    if (::kill(pid_t(pid), 0) == 0 || errno != ESRCH) continue;
    struct stat st;
    const std::string path = tmp + "/" + name;
    if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) continue;
    removeTree(path);
  }
  ::closedir(d);
}
}  // namespace

void IsolateEnvironment() {
  const char* tmpEnv = std::getenv("TMPDIR");
  const std::string tmp = tmpEnv && *tmpEnv ? tmpEnv : "/tmp";
  if (!std::getenv("ZV_KEEP_TEST_HOME")) {
    removeLeftoversOfEndedRuns(tmp, "zvtest-home-");
    removeLeftoversOfEndedRuns(tmp, TempTree::kPrefix);
    removeLeftoversOfEndedRuns("/dev/shm", TempTree::kPrefix);
  }
  std::string templ = tmp + "/zvtest-home-" + std::to_string(::getpid()) + "-XXXXXX";
  if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  gHome = templ;
  gOwner = ::getpid();
  // Removed after every static object is gone: a preference store that
  // synchronises in its destructor must not bring the folder back.
  std::atexit(RemoveTestHome);
  struct Var {
    const char* name;
    const char* sub;
  };
  const Var vars[] = {
      {"XDG_CONFIG_HOME", "/.config"},     {"XDG_DATA_HOME", "/.local/share"}, {"XDG_CACHE_HOME", "/.cache"},
      {"XDG_STATE_HOME", "/.local/state"}, {"XDG_RUNTIME_DIR", "/runtime"},    {"XDG_CONFIG_DIRS", "/etc-xdg"},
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
  // Texts, dates, numbers and the order of names as the C locale has them,
  // whatever the developer's locale (a heading's width, a sort's order): a
  // test of another locale sets its own.
  ::setenv("LANG", "C.UTF-8", 1);
  for (const char* v :
       {"LANGUAGE", "LC_ALL", "LC_COLLATE", "LC_CTYPE", "LC_MESSAGES", "LC_NUMERIC", "LC_TIME", "LC_MONETARY",
        "LC_PAPER", "LC_NAME", "LC_ADDRESS", "LC_TELEPHONE", "LC_MEASUREMENT", "LC_IDENTIFICATION"})
    ::unsetenv(v);
  // Qt settles the folder of its own settings (the file dialogs' history)
  // once, at their first use: a test that points XDG_CONFIG_HOME into a tree
  // of its own for a while must not send them there, where they would bring
  // the tree back after it is removed.
  const QString qtConfig = QString::fromStdString(gHome + "/.config");
  QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, qtConfig);
  QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, qtConfig);
  // A test reaches a session bus only on one of its own (private-bus), never
  // the developer's: D-Bus is not autolaunched for it either, since the
  // address names a path that cannot exist.
  if (!std::getenv("ZV_PRIVATE_BUS_SERVICES")) {
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + gHome + "/no-session-bus").c_str(), 1);
    ::unsetenv("DBUS_STARTER_ADDRESS");
    ::unsetenv("DBUS_STARTER_BUS_TYPE");
  }
}

const std::string& TestHome() { return gHome; }

void RemoveTestHome() {
  if (gHome.empty() || ::getpid() != gOwner) return;  // not in forked children
  if (std::getenv("ZV_KEEP_TEST_HOME")) {
    std::fprintf(stderr, "test home kept: %s\n", gHome.c_str());
    return;
  }
  removeTree(gHome);
  gHome.clear();
}

}  // namespace zvtest
