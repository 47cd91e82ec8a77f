#pragma once
// Named fixture trees: a temporary folder that a test fills with files of
// given sizes and times, folders, hidden items, links and loops, and that
// is removed again (permissions restored first) when the test ends.
#include <ctime>
#include <string>
#include <vector>

namespace zvtest {

class TempTree {
 public:
  /// Each tree is named kPrefix + the process id + "-" + six random characters,
  /// so that the tree of a test executable that was killed is removed by the
  /// next one (Environment).
  static constexpr const char* kPrefix = "zvtree-";

  TempTree();                                    ///< makes an empty folder under $TMPDIR or /tmp
  explicit TempTree(const std::string& parent);  ///< ... under another folder (e.g. /dev/shm)
  ~TempTree();
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::string& root() const { return mRoot; }
  /// Absolute path of a relative one ("a/b" -> root + "/a/b").
  std::string path(const std::string& rel) const;

  /// A file with `size` bytes of 'x' (or the given content), parents made as needed.
  TempTree& file(const std::string& rel, size_t size = 0);
  TempTree& text(const std::string& rel, const std::string& content);
  /// A folder, parents made as needed.
  TempTree& dir(const std::string& rel);
  /// A symbolic link at `rel` whose content is `target` (relative or absolute).
  TempTree& link(const std::string& rel, const std::string& target);
  /// Sets access and modification time (seconds since 1970, UTC).
  TempTree& mtime(const std::string& rel, std::time_t t);
  TempTree& chmod(const std::string& rel, unsigned mode);
  /// Sets an extended attribute; returns false when the file system refuses (ENOTSUP).
  bool xattr(const std::string& rel, const std::string& name, const std::string& value);

  /// `levels` folders named `name`, each in the one before, below the folder
  /// `rel` (made as needed), with the `files` (empty) in the deepest; made
  /// through descriptors, so the path may pass PATH_MAX. Returns the deepest
  /// folder's path.
  std::string deepChain(const std::string& rel, int levels, const std::string& name,
                        const std::vector<std::string>& files);

  /// Every path below the root (relative, sorted), for comparing walk results.
  std::vector<std::string> list() const;

 private:
  std::string mRoot;
};

/// Runs `fn` in a forked child as the unprivileged user 65534 and returns its
/// exit status (or 255 when the child died). Use it for permission tests:
/// root reads everything, so those tests mean nothing as root. Only root can
/// become another user: put ZV_SKIP_UNLESS_NOBODY_POSSIBLE() before the call
/// so that the test is skipped, not failed, elsewhere.
int RunAsNobody(int (*fn)(void*), void* arg);
/// True when this process may switch to user 65534 (it runs as root).
bool CanRunAsNobody();

/// True when /dev/shm is a mounted tmpfs we can use as a second mount.
bool HaveDevShm();

}  // namespace zvtest

/// Skips the current test (GoogleTest) when RunAsNobody cannot switch users.
#define ZV_SKIP_UNLESS_NOBODY_POSSIBLE() \
  if (!::zvtest::CanRunAsNobody()) GTEST_SKIP() << "needs root to run a step as user 65534"
