// Opening a folder below a held one: real folders of the same mount only,
// never through a link and never out of it, at any depth. Each case runs
// with openat2 and with the walk one name at a time that stands in for it
// on kernels without openat2.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <set>
#include <string>

#include "platform/Syscalls.h"
#include "zvtest/PrivateMountNamespace.h"
#include "zvtest/TempTree.h"

namespace {

struct Way {
  const char* name;
  int (*open)(int, std::string_view);
};

const Way kWays[] = {{"openat2", Platform::OpenFolderBeneath}, {"stepwise", Platform::OpenFolderBeneathStepwise}};

struct Case {
  const char* rel;
  std::set<int> errs;  // empty: opens, and is the folder of that path
};

ino_t InodeOf(int fd) {
  struct stat st {};
  return ::fstat(fd, &st) == 0 ? st.st_ino : 0;
}

ino_t InodeOf(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(FolderBeneath, OnlyRealFoldersBelowTheHeldOne) {
  zvtest::TempTree outside;
  outside.dir("sec/.ssh");
  zvtest::TempTree t;
  t.dir("a/b/c").file("a/file").link("a/link", outside.path("sec")).link("a/up", "..").link("a/b/c/self", ".");
  t.link("a/abs", "/");
  const Case cases[] = {
      {"a", {}},
      {"a/b", {}},
      {"a/b/c", {}},
      {"a//b/./c", {}},
      {"a/link", {ELOOP, ENOTDIR}},       // a link as the last name
      {"a/link/.ssh", {ELOOP, ENOTDIR}},  // a link on the way
      {"a/abs/tmp", {ELOOP, ENOTDIR}},    // an absolute one
      {"a/up/a", {ELOOP, ENOTDIR}},       // a relative one
      {"a/b/c/self/self", {ELOOP, ENOTDIR}},
      {"a/file", {ENOTDIR}},
      {"a/none", {ENOENT}},
      {"../a", {EXDEV}},
      {"/tmp", {EXDEV, ENOENT}},  // never from "/"
  };
  const int held = ::open(t.root().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  for (const Way& way : kWays) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(way.name) + ": " + c.rel);
      errno = 0;
      const int fd = way.open(held, c.rel);
      const int err = errno;
      if (c.errs.empty()) {
        ASSERT_GE(fd, 0) << err;
        EXPECT_EQ(InodeOf(fd), InodeOf(t.path(c.rel)));
      } else {
        EXPECT_LT(fd, 0);
        EXPECT_TRUE(c.errs.count(err)) << err;
      }
      if (fd >= 0) ::close(fd);
    }
  }
  ::close(held);
}

TEST(FolderBeneath, AFolderDeeperThanPathMaxIsReachedInPieces) {
  zvtest::TempTree t;
  const std::string name = "a-long-folder-name-of-forty-characters-x";
  const int levels = 3 * PATH_MAX / int(name.size() + 1);
  t.deepChain("top", levels, name, {"leaf"});
  std::string rel = "top";
  for (int i = 0; i < levels; ++i) rel += "/" + name;
  ASSERT_GT(rel.size(), size_t(2 * PATH_MAX));
  const int held = ::open(t.root().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    const int fd = way.open(held, rel);
    ASSERT_GE(fd, 0) << errno;
    struct stat st {};
    EXPECT_EQ(::fstatat(fd, "leaf", &st, AT_SYMLINK_NOFOLLOW), 0);
    ::close(fd);
  }
  // A link at the bottom is still refused.
  const int deep = Platform::OpenFolderBeneath(held, rel);
  ASSERT_GE(deep, 0);
  ASSERT_EQ(::symlinkat("/", deep, "to-root"), 0);
  ::close(deep);
  for (const Way& way : kWays) {
    SCOPED_TRACE(way.name);
    errno = 0;
    EXPECT_LT(way.open(held, rel + "/to-root/tmp"), 0);
    EXPECT_TRUE(errno == ELOOP || errno == ENOTDIR) << errno;
  }
  ::close(held);
}

TEST(FolderBeneath, NoMountIsCrossed) {
  zvtest::TempTree t;
  t.dir("a/m");
  const int rc = zvtest::InPrivateMountNamespace([&t] {
    if (::mount("tmpfs", t.path("a/m").c_str(), "tmpfs", 0, nullptr) != 0) return 77;
    if (::mkdir(t.path("a/m/x").c_str(), 0755) != 0) return 1;
    const int held = ::open(t.root().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (held < 0) return 1;
    int crossed = 0;  // one bit per way and path that did not answer EXDEV
    int bit = 1;
    for (const Way& way : kWays) {
      for (const char* rel : {"a/m", "a/m/x"}) {
        errno = 0;
        const int fd = way.open(held, rel);
        if (fd >= 0 || errno != EXDEV) crossed |= bit;
        if (fd >= 0) ::close(fd);
        bit <<= 1;
      }
    }
    ::close(held);
    return crossed == 0 ? 0 : 2 + crossed;
  });
  if (rc == 77) GTEST_SKIP() << "cannot mount here";
  EXPECT_EQ(rc, 0);
}

}  // namespace
