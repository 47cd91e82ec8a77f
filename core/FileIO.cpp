#include "core/FileIO.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/AppServices.h"

namespace CoreFileIO {

std::string FolderOf(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool MakeFolders(const std::string& path) {
  if (path.empty()) return false;
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) return S_ISDIR(st.st_mode);
  const std::string parent = FolderOf(path);
  if (parent != path && parent != "." && parent != "/" && !MakeFolders(parent)) return false;
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return false;
  if (App::RunsAsRoot()) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      App::FixFileOwnerFd(fd);
      ::close(fd);
    }
  }
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int ReadWholeFile(const std::string& path, std::string& out, bool noFollow) {
  out.clear();
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | (noFollow ? O_NOFOLLOW : 0));
  if (fd < 0) return errno;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    const int e = S_ISREG(st.st_mode) ? errno : EINVAL;
    ::close(fd);
    return e ? e : EINVAL;
  }
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      const int e = errno;
      ::close(fd);
      return e;
    }
    if (n == 0) break;
    out.append(buf, size_t(n));
  }
  ::close(fd);
  return 0;
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

int ReplaceFile(const std::string& path, std::string_view bytes, unsigned mode) {
  std::string tmpl = path + ".tmp-XXXXXX";
  const int fd = ::mkostemp(tmpl.data(), O_CLOEXEC);  // O_EXCL: never follows a link
  if (fd < 0) return errno;
  int err = 0;
  if (::fchmod(fd, mode) != 0) err = errno;
  if (!err && App::RunsAsRoot() && !App::FixFileOwnerFd(fd)) err = errno ? errno : EPERM;
  if (!err && !WriteAll(fd, bytes)) err = errno ? errno : EIO;
  if (!err && ::fsync(fd) != 0) err = errno;
  if (::close(fd) != 0 && !err) err = errno;
  if (!err && ::rename(tmpl.c_str(), path.c_str()) != 0) err = errno;
  if (err) ::unlink(tmpl.c_str());
  return err;
}

static int openCreating(const std::string& path, int flags, unsigned mode) {
  const int fd = ::open(path.c_str(), flags | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, mode);
  if (fd >= 0 && App::RunsAsRoot()) App::FixFileOwnerFd(fd);
  return fd;
}

int OpenForAppend(const std::string& path, unsigned mode) { return openCreating(path, O_WRONLY | O_APPEND, mode); }

int OpenForReplace(const std::string& path, unsigned mode) { return openCreating(path, O_WRONLY | O_TRUNC, mode); }

}  // namespace CoreFileIO
