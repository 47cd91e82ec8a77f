// The folder-size walk: allocated sizes of every entry below a folder, links
// not followed, other mounts (bind-mount loops included) not entered,
// unreadable folders reported rather than measured as 0.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "results/FolderSizeWalk.h"
#include "zvtest/PrivateMountNamespace.h"
#include "zvtest/TempTree.h"

namespace {

int64_t Allocated(const std::string& path) {
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return -1;
  return int64_t(st.st_blocks) * 512;
}

// The sum the walk must find: every path below the root, by lstat.
int64_t ExpectedBelow(const zvtest::TempTree& tree, const std::string& rel = "") {
  int64_t sum = 0;
  const std::string prefix = rel.empty() ? "" : rel + "/";
  for (const std::string& p : tree.list()) {
    if (!prefix.empty() && p.compare(0, prefix.size(), prefix) != 0) continue;
    sum += Allocated(tree.path(p));
  }
  return sum;
}

void BuildPackage(zvtest::TempTree& tree) {
  tree.file("Pkg.app/Contents/Info.plist", 300)
      .file("Pkg.app/Contents/MacOS/tool", 70000)
      .file("Pkg.app/Contents/Resources/.hidden-file", 1)
      .file("Pkg.app/Contents/Resources/empty", 0)
      .dir("Pkg.app/Contents/Resources/Inner.bundle/Contents")
      .file("Pkg.app/Contents/Resources/Inner.bundle/Contents/data", 9000)
      .link("Pkg.app/Contents/link-to-tool", "MacOS/tool");
  ASSERT_EQ(::link(tree.path("Pkg.app/Contents/MacOS/tool").c_str(), tree.path("Pkg.app/Contents/hardlink").c_str()),
            0);
}

TEST(CollectFolderSize, SumsTheAllocatedSizeOfEveryEntryBelowTheFolder) {
  zvtest::TempTree tree;
  BuildPackage(tree);
  auto out = FolderSizeWalk::Measure(tree.path("Pkg.app"), nullptr);
  EXPECT_TRUE(out.measured);
  EXPECT_FALSE(out.stopped);
  EXPECT_EQ(out.errors, 0u);
  // Hidden files, nested packages, both names of the hard link, the link as
  // itself and the sub-folders' own records; not the package's own record.
  EXPECT_EQ(out.total, ExpectedBelow(tree, "Pkg.app"));
  // A trailing "/" names the same folder.
  EXPECT_EQ(FolderSizeWalk::Measure(tree.path("Pkg.app") + "/", nullptr).total, out.total);
}

TEST(CollectFolderSize, CountsAllocatedSpaceNotLengthAndAnEmptyFolderAsZero) {
  zvtest::TempTree tree;
  tree.file("One/byte", 1).dir("Empty");
  EXPECT_EQ(FolderSizeWalk::Measure(tree.path("One"), nullptr).total, Allocated(tree.path("One/byte")));
  auto empty = FolderSizeWalk::Measure(tree.path("Empty"), nullptr);
  EXPECT_TRUE(empty.measured);
  EXPECT_EQ(empty.total, 0);
}

TEST(CollectFolderSize, ALinkIsCountedAsItselfAndNeverFollowed) {
  zvtest::TempTree tree;
  tree.file("big", 1 << 20).dir("Pkg").link("Pkg/to-big", tree.path("big")).link("Pkg/to-root", "/");
  auto out = FolderSizeWalk::Measure(tree.path("Pkg"), nullptr);
  EXPECT_EQ(out.total, Allocated(tree.path("Pkg/to-big")) + Allocated(tree.path("Pkg/to-root")));
  // The folder to measure itself being a link: nothing is measured.
  tree.link("LinkToPkg", tree.path("Pkg"));
  EXPECT_FALSE(FolderSizeWalk::Measure(tree.path("LinkToPkg"), nullptr).measured);
}

TEST(CollectFolderSize, AFolderThatCannotBeReadIsNotMeasuredAndAnUnreadableSubfolderAddsNothing) {
  ZV_SKIP_UNLESS_NOBODY_POSSIBLE();
  zvtest::TempTree tree;
  tree.chmod("", 0755);
  tree.file("Locked.app/Contents/x", 5000).chmod("Locked.app", 0700);
  tree.file("Open.app/a", 3000).file("Open.app/Sealed/b", 8000).chmod("Open.app", 0755).chmod("Open.app/Sealed", 0700);
  struct Arg {
    std::string locked, open;
    int64_t expectOpen;
  } arg{tree.path("Locked.app"), tree.path("Open.app"),
        Allocated(tree.path("Open.app/a")) + Allocated(tree.path("Open.app/Sealed"))};
  int rc = zvtest::RunAsNobody(
      [](void* p) -> int {
        auto* a = static_cast<Arg*>(p);
        auto locked = FolderSizeWalk::Measure(a->locked, nullptr);
        auto open = FolderSizeWalk::Measure(a->open, nullptr);
        return (locked.measured ? 1 : 0) | (open.measured ? 0 : 2) | (open.total == a->expectOpen ? 0 : 4) |
               (open.errors >= 1 ? 0 : 8);
      },
      &arg);
  EXPECT_EQ(rc, 0);
  EXPECT_FALSE(FolderSizeWalk::Measure(tree.path("missing"), nullptr).measured);
}

TEST(CollectFolderSize, AStopRequestEndsTheWalk) {
  zvtest::TempTree tree;
  for (int i = 0; i < 50; ++i) tree.file("Pkg/d" + std::to_string(i) + "/f", 10);
  std::atomic<bool> stop{true};
  auto out = FolderSizeWalk::Measure(tree.path("Pkg"), &stop);
  EXPECT_TRUE(out.stopped);
  EXPECT_LT(out.total, ExpectedBelow(tree, "Pkg"));
}

TEST(CollectFolderSize, StaysOnTheFoldersMountAndNeverLoopsThroughABindMount) {
  zvtest::TempTree tree;
  tree.file("Pkg.app/Contents/file", 20000).dir("Pkg.app/Contents/loop").dir("Pkg.app/Contents/other");
  tree.file("elsewhere/big", 1 << 20);
  const int64_t before = FolderSizeWalk::Measure(tree.path("Pkg.app"), nullptr).total;
  ASSERT_EQ(before, ExpectedBelow(tree, "Pkg.app"));
  const std::string pkg = tree.path("Pkg.app"), loop = tree.path("Pkg.app/Contents/loop"),
                    other = tree.path("Pkg.app/Contents/other"), elsewhere = tree.path("elsewhere");
  // Once mounted over, the two folders' own records are hidden by the mounted
  // roots, which belong to other mounts: neither is counted.
  const int64_t expect = before - Allocated(loop) - Allocated(other);
  int rc = zvtest::InPrivateMountNamespace([&]() -> int {
    // The package mounted inside itself: a walk that followed it would never
    // end. Another folder of the same device mounted beside it.
    if (::mount(pkg.c_str(), loop.c_str(), nullptr, MS_BIND, nullptr) != 0) return 77;
    if (::mount(elsewhere.c_str(), other.c_str(), nullptr, MS_BIND, nullptr) != 0) return 77;
    auto out = FolderSizeWalk::Measure(pkg, nullptr);
    return (out.measured ? 0 : 1) | (out.stopped ? 2 : 0) | (out.total == expect ? 0 : 4);
  });
  if (rc == 77) GTEST_SKIP() << "cannot make a mount namespace here";
  EXPECT_EQ(rc, 0);
}

}  // namespace
