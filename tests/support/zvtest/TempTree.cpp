/*
 * Builds throwaway folder trees on the real file system, lists and removes them, and runs a step
 * in a forked child under another user id. Methods that create entries resolve the relative name
 * against the root and make missing parents first; they throw on failure, so a fixture is never
 * silently incomplete. Removal and deepChain step from folder to folder through descriptors, while
 * listing goes by path.
 */
#include "zvtest/TempTree.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <grp.h>
#include <unistd.h>

namespace zvtest {
namespace {

void mkdirs(const std::string& p) {
  // Creates each prefix in turn: "/tmp/a/b" gives "/tmp", "/tmp/a" and "/tmp/a/b". Starting at 1
  // passes over the leading slash, which would otherwise yield an empty name.
  for (size_t i = 1; i <= p.size(); ++i) {
    if (i == p.size() || p[i] == '/') {
      std::string part = p.substr(0, i);
      if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
        throw std::runtime_error("mkdir " + part + ": " + std::strerror(errno));
    }
  }
}

std::string parentOf(const std::string& p) {
  auto i = p.rfind('/');
  return i == std::string::npos ? std::string(".") : p.substr(0, i);
}

// Empties the open folder `fd` (closed here), its folders first made
// enterable; through descriptors, so no path length limits it.
void emptyFolder(int fd) {
  DIR* d = ::fdopendir(fd);
  // On success the stream owns fd and closedir closes it; only a failed fdopendir leaves that to
  // us.
  if (!d) {
    ::close(fd);
    return;
  }
  // Names are gathered before anything is removed, since POSIX leaves open whether readdir still
  // returns entries that change during the walk.
  std::vector<std::string> names;
  while (dirent* e = ::readdir(d))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.emplace_back(e->d_name);
  for (const std::string& n : names) {
    struct stat st;
    // Without following links, a link to a folder counts as a link: it is unlinked and its target
    // stays untouched.
    if (::fstatat(fd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      ::fchmodat(fd, n.c_str(), (st.st_mode & 07777) | 0700, 0);
      const int sub = ::openat(fd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub >= 0) emptyFolder(sub);
      ::unlinkat(fd, n.c_str(), AT_REMOVEDIR);
    } else {
      ::unlinkat(fd, n.c_str(), 0);
    }
  }
  ::closedir(d);
}

void listInto(const std::string& root, const std::string& rel, std::vector<std::string>& out) {
  std::string dir = rel.empty() ? root : root + "/" + rel;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = ::readdir(d)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    std::string r = rel.empty() ? e->d_name : rel + "/" + e->d_name;
    out.push_back(r);
    struct stat st;
    // lstat keeps a link to a parent folder from recursing without end; the link is listed but not
    // entered.
    if (::lstat((root + "/" + r).c_str(), &st) == 0 && S_ISDIR(st.st_mode)) listInto(root, r, out);
  }
  ::closedir(d);
}

}  // namespace

TempTree::TempTree() {
  const char* tmp = std::getenv("TMPDIR");
  std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + kPrefix + std::to_string(::getpid()) + "-XXXXXX";
  if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed");
  // mkdtemp has overwritten the six X in place, so templ now holds the real name.
  mRoot = templ;
}

TempTree::TempTree(const std::string& parent) {
  std::string templ = parent + "/" + kPrefix + std::to_string(::getpid()) + "-XXXXXX";
  if (!::mkdtemp(templ.data())) throw std::runtime_error("mkdtemp failed in " + parent);
  mRoot = templ;
}

TempTree::~TempTree() {
  ::chmod(mRoot.c_str(), 0700);
  const int fd = ::open(mRoot.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) emptyFolder(fd);
  ::rmdir(mRoot.c_str());
}

std::string TempTree::path(const std::string& rel) const { return rel.empty() ? mRoot : mRoot + "/" + rel; }

TempTree& TempTree::file(const std::string& rel, size_t size) { return text(rel, std::string(size, 'x')); }

TempTree& TempTree::text(const std::string& rel, const std::string& content) {
  std::string p = path(rel);
  mkdirs(parentOf(p));
  int fd = ::open(p.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("create " + p + ": " + std::strerror(errno));
  size_t done = 0;
  while (done < content.size()) {
    // write may take fewer bytes than asked, so the loop goes on from what was done.
    ssize_t n = ::write(fd, content.data() + done, content.size() - done);
    if (n <= 0) {
      ::close(fd);
      throw std::runtime_error("write " + p);
    }
    done += size_t(n);
  }
  ::close(fd);
  return *this;
}

TempTree& TempTree::dir(const std::string& rel) {
  mkdirs(path(rel));
  return *this;
}

TempTree& TempTree::link(const std::string& rel, const std::string& target) {
  std::string p = path(rel);
  mkdirs(parentOf(p));
  if (::symlink(target.c_str(), p.c_str()) != 0) throw std::runtime_error("symlink " + p + ": " + std::strerror(errno));
  return *this;
}

TempTree& TempTree::mtime(const std::string& rel, std::time_t t) {
  // The same second serves as access and modification time; on a link, the link itself is stamped,
  // not its target.
  struct timespec ts[2] = {{t, 0}, {t, 0}};
  if (::utimensat(AT_FDCWD, path(rel).c_str(), ts, AT_SYMLINK_NOFOLLOW) != 0)
    throw std::runtime_error("utimensat " + path(rel));
  return *this;
}

TempTree& TempTree::chmod(const std::string& rel, unsigned mode) {
  // The leading :: is needed, as a plain chmod would find this member instead.
  if (::chmod(path(rel).c_str(), mode) != 0) throw std::runtime_error("chmod " + path(rel));
  return *this;
}

bool TempTree::xattr(const std::string& rel, const std::string& name, const std::string& value) {
  return ::lsetxattr(path(rel).c_str(), name.c_str(), value.data(), value.size(), 0) == 0;
}

std::string TempTree::deepChain(const std::string& rel, int levels, const std::string& name,
                                const std::vector<std::string>& files) {
  dir(rel);
  std::string p = path(rel);
  int fd = ::open(p.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("open " + p + ": " + std::strerror(errno));
  for (int i = 0; i < levels; ++i) {
    if (::mkdirat(fd, name.c_str(), 0755) != 0 && errno != EEXIST) {
      ::close(fd);
      throw std::runtime_error("mkdir in " + p + ": " + std::strerror(errno));
    }
    const int next = ::openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    if (next < 0) throw std::runtime_error("open " + p + "/" + name + ": " + std::strerror(errno));
    // One folder is open at a time, whatever the depth. p grows only as text for the result and
    // messages: 300 levels of a 20-letter name add 6300 characters, more than PATH_MAX, yet no
    // call here receives that path.
    fd = next;
    p += "/" + name;
  }
  for (const std::string& f : files) {
    const int file = ::openat(fd, f.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0) {
      ::close(fd);
      throw std::runtime_error("create " + f + ": " + std::strerror(errno));
    }
    ::close(file);
  }
  ::close(fd);
  return p;
}

std::vector<std::string> TempTree::list() const {
  std::vector<std::string> out;
  listInto(mRoot, "", out);
  std::sort(out.begin(), out.end());
  return out;
}

int RunAsNobody(int (*fn)(void*), void* arg) {
  pid_t pid = ::fork();
  if (pid < 0) return 255;
  if (pid == 0) {
    // Groups go before the user id, because giving up root first would take away the right to
    // change them. 254 reports a failed switch, so fn should not return it, nor 255.
    if (::setgroups(0, nullptr) != 0 && ::geteuid() == 0) ::_exit(254);
    if (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0) ::_exit(254);
    ::_exit(fn(arg) & 0xff);
  }
  int status = 0;
  // A signal may interrupt the wait; the child still has to be reaped for its status.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  return WIFEXITED(status) ? WEXITSTATUS(status) : 255;
}

bool CanRunAsNobody() { return ::geteuid() == 0; }

bool HaveDevShm() {
  struct statfs sf;
  return ::statfs("/dev/shm", &sf) == 0 && sf.f_type == 0x01021994 /* TMPFS_MAGIC */ && ::access("/dev/shm", W_OK) == 0;
}

}  // namespace zvtest
