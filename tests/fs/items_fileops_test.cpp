// Names, same-item tests, the safe recursive delete, and the two stages of
// moving items to the trash.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QScopeGuard>
#include <QThread>
#include <QtTest/QTest>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <cerrno>
#include <cstring>
#include <functional>
#include <map>
#include <sys/mount.h>
#include <sys/sysmacros.h>
#include <sys/resource.h>
#include <thread>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

#include "fs/FileOps.h"
#include "fs/Volumes.h"
#include "platform/Mountinfo.h"
#include "platform/Trash.h"
#include "zvtest/Environment.h"
#include "zvtest/PrivateMountNamespace.h"
#include "zvtest/TempTree.h"
#include "zvtest/Try.h"

namespace {

bool exists(const std::string& p) {
  struct stat st;
  return ::lstat(p.c_str(), &st) == 0;
}

TEST(ItemsFiles, NameWithoutExtension) {
  const std::pair<const char*, const char*> cases[] = {
      {"report", "report"}, {".profile", ".profile"},          {"a.b.c", "a.b"},
      {"photo.", "photo"},  {"archive.tar.gz", "archive.tar"}, {"..x", "."},
      {".zvn", ".zvn"},
  };
  for (const auto& [in, out] : cases) {
    SCOPED_TRACE(in);
    EXPECT_EQ(Files::NameWithoutExtension(std::string(in)), out);
  }
}

TEST(ItemsFiles, TrueNameFollowAliasSameAs) {
  zvtest::TempTree t;
  t.file("a.txt", 1).link("link", "a.txt").link("dangling", "nowhere").dir("Backup");
  EXPECT_EQ(Files::TrueName(FolderItem(t.path("Backup"))), "Backup");
  EXPECT_FALSE(Files::TrueName(FolderItem("/")).empty());
  FolderItem plain(t.path("a.txt"));
  EXPECT_EQ(Files::FollowAlias(plain), plain);
  EXPECT_TRUE(Files::FollowAlias(FolderItem()).IsNull());
  EXPECT_TRUE(Files::SameAs(Files::FollowAlias(FolderItem(t.path("link"))), plain));
  EXPECT_EQ(Files::FollowAlias(FolderItem(t.path("dangling"))).NativePath(), t.path("nowhere"));
  EXPECT_TRUE(Files::SameAs(FolderItem(), FolderItem()));
  EXPECT_FALSE(Files::SameAs(plain, FolderItem()));
  EXPECT_TRUE(Files::SameAs(plain, FolderItem(t.path("Backup/../a.txt"))));
  EXPECT_FALSE(Files::SameAs(plain, FolderItem(t.path("link"))));  // the link is an item of its own
}

TEST(ItemsFiles, DeleteFolderRemovesTreeButNotLinkTargets) {
  zvtest::TempTree outside;
  outside.file("keep/precious.txt", 3);
  zvtest::TempTree t;
  t.file("d/a", 1)
      .file("d/sub/b", 1)
      .dir("d/sub/empty")
      .link("d/tolink", outside.path("keep"))
      .link("d/sub/tofile", outside.path("keep/precious.txt"));
  std::vector<Files::ItemFailure> failures;
  EXPECT_EQ(Files::DeleteFolder(FolderItem(t.path("d")), false, &failures), 0);
  EXPECT_FALSE(exists(t.path("d")));
  EXPECT_TRUE(failures.empty());
  EXPECT_TRUE(exists(outside.path("keep/precious.txt")));
  EXPECT_EQ(Files::DeleteFolder(FolderItem(t.path("d")), false), 0);  // missing: nothing to do
  // A link given as the item is deleted itself; the folder it points to stays whole.
  t.link("top-link", outside.path("keep"));
  EXPECT_EQ(Files::DeleteFolder(FolderItem(t.path("top-link")), false), 0);
  EXPECT_FALSE(exists(t.path("top-link")));
  EXPECT_TRUE(exists(outside.path("keep/precious.txt")));
  EXPECT_EQ(Files::DeleteFolder(FolderItem(), false), 0);
}

// ---------------------------------------------------------------- what only root can change

// The mount table with the line of mount `id` given another file system
// (what follows " - ": type, source, options).
std::string withMount(const std::string& text, uint64_t id, const std::string& fs) {
  std::istringstream in(text);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind(std::to_string(id) + " ", 0) == 0) line = line.substr(0, line.find(" - ") + 3) + fs;
    out += line + "\n";
  }
  return out;
}

// A system-wide ACL entry in its binary form (system.posix_acl_access).
void aclEntry(std::string& acl, uint16_t tag, uint16_t perm, uint32_t id) {
  for (uint32_t v : {uint32_t(tag) | uint32_t(perm) << 16, id})
    for (int i = 0; i < 4; ++i) acl.push_back(char((v >> (8 * i)) & 0xff));
}

// A program runs as root only on a path that nobody but root can change:
// every folder from "/" and the item root's, writable by nobody else (a
// sticky folder on the way counts), no link, on a mount whose owners the
// kernel keeps. Ownership needs chown: the test is skipped where it is
// refused.
TEST(ItemsFiles, OnlyRootCanChangeAPathOfRootsAloneOnAKeptMount) {
  constexpr uid_t kThird = 4242;  // nobody's uid: a third ordinary user
  zvtest::TempTree t;
  if (::chown(t.root().c_str(), 0, 0) != 0 || ::chmod(t.root().c_str(), 0755) != 0)
    GTEST_SKIP() << "the test's folder cannot be made root's";
  if (!Files::OnlyRootCanChange(t.root()))
    GTEST_SKIP() << "the temporary folder " << t.root() << " is not root's alone";
  t.dir("sys").text("sys/f", "x").chmod("sys/f", 0644);
  t.dir("third/d").text("third/d/pic.png", "x").text("third/rootfile", "x");
  t.dir("groupw").text("groupw/f", "x").chmod("groupw", 0775);
  t.dir("otherw").text("otherw/f", "x").chmod("otherw", 0757);
  t.dir("sticky").text("sticky/f", "x").text("sticky/theirs", "x").chmod("sticky", 01777);
  t.text("gw", "x").chmod("gw", 0664).text("ow", "x").chmod("ow", 0646);
  t.link("sys/ln", "f").link("lnd", "sys");
  for (const char* p : {"third", "third/d", "third/d/pic.png", "sticky/theirs"})
    if (::chown(t.path(p).c_str(), kThird, kThird) != 0) GTEST_SKIP() << "chown refused";
  struct Case {
    const char* item;
    bool only;
  };
  for (const Case& c :
       {Case{"sys/f", true}, Case{"sys", true}, Case{"third/d/pic.png", false}, Case{"third/rootfile", false},
        Case{"groupw/f", false}, Case{"otherw/f", false}, Case{"sticky/f", true}, Case{"sticky/theirs", false},
        Case{"sticky", false}, Case{"gw", false}, Case{"ow", false}, Case{"sys/ln", false}, Case{"lnd/f", false},
        Case{"sys/missing", false}, Case{"sys/../sys/f", false}}) {
    SCOPED_TRACE(c.item);
    EXPECT_EQ(Files::OnlyRootCanChange(t.path(c.item)), c.only);
  }
  EXPECT_FALSE(Files::OnlyRootCanChange("relative/path"));

  // An ACL entry that lets another user (or a group) write the item or a
  // folder on the way; one the mask keeps from writing changes nothing.
  const auto setAcl = [&](const char* rel, uint16_t namedPerm, uint16_t maskPerm) {
    std::string acl("\x02\0\0\0", 4);        // the version
    aclEntry(acl, 0x01, 6, ~0u);             // the owner
    aclEntry(acl, 0x02, namedPerm, kThird);  // a named user
    aclEntry(acl, 0x04, 4, ~0u);             // the owning group
    aclEntry(acl, 0x10, maskPerm, ~0u);      // the mask
    aclEntry(acl, 0x20, 4, ~0u);             // others
    return ::setxattr(t.path(rel).c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) == 0;
  };
  t.dir("acl").text("acl/f", "x").dir("acld").text("acld/f", "x").dir("masked").text("masked/f", "x");
  if (!setAcl("acl/f", 6, 6) || !setAcl("acld", 7, 7) || !setAcl("masked/f", 6, 4)) {
    ADD_FAILURE() << "no ACLs here: " << std::strerror(errno);
  } else {
    EXPECT_FALSE(Files::OnlyRootCanChange(t.path("acl/f")));
    EXPECT_FALSE(Files::OnlyRootCanChange(t.path("acld/f")));
    EXPECT_TRUE(Files::OnlyRootCanChange(t.path("masked/f")));
  }

  // A hard link is another name of the same file: judged by the folders of
  // that name, and by the file's own owner and mode wherever it is named.
  if (::link(t.path("sys/f").c_str(), t.path("sys/hard").c_str()) != 0 ||
      ::link(t.path("sys/f").c_str(), t.path("third/d/hard").c_str()) != 0 ||
      ::link(t.path("third/d/pic.png").c_str(), t.path("sys/theirs").c_str()) != 0) {
    ADD_FAILURE() << "no hard links here: " << std::strerror(errno);
  } else {
    EXPECT_TRUE(Files::OnlyRootCanChange(t.path("sys/hard")));
    EXPECT_FALSE(Files::OnlyRootCanChange(t.path("third/d/hard")));
    EXPECT_FALSE(Files::OnlyRootCanChange(t.path("sys/theirs")));
  }

  // The same path on a mount whose owners a FUSE server, a network server
  // or a user decides, as the mount table tells (found by the mount id of
  // each held folder).
  struct statx sx {};
  ASSERT_EQ(::statx(AT_FDCWD, t.root().c_str(), 0, STATX_MNT_ID, &sx), 0);
  ASSERT_TRUE(sx.stx_mask & STATX_MNT_ID);
  const std::string text = Platform::ReadMountinfoText();
  const auto restore = qScopeGuard([] { MacFS::VolumeList::SetMountinfoForTesting(""); });
  struct MountCase {
    std::string fs;
    bool only;
  };
  for (const MountCase& m :
       {MountCase{"ext4 /dev/vda1 rw", true}, MountCase{"fuse /dev/fuse rw,user_id=0", false},
        MountCase{"fuse.zvfs zvfs rw,user_id=1000,group_id=1000,allow_other", false},
        MountCase{"fuseblk /dev/sdb1 rw,user_id=0,group_id=0", false},
        MountCase{"nfs4 server:/export rw,vers=4.2", false}, MountCase{"cifs //nas/share rw", false},
        MountCase{"ext4 /dev/sdb1 rw,user=someone", false}, MountCase{"ext4 /dev/sdb1 rw,user_id=1000", false}}) {
    SCOPED_TRACE(m.fs);
    MacFS::VolumeList::SetMountinfoForTesting(withMount(text, sx.stx_mnt_id, m.fs));
    EXPECT_EQ(Files::OnlyRootCanChange(t.path("sys/f")), m.only);
  }
  // A mount the table does not know is nobody's to trust.
  std::string without;
  {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
      if (line.rfind(std::to_string(sx.stx_mnt_id) + " ", 0) != 0) without += line + "\n";
  }
  MacFS::VolumeList::SetMountinfoForTesting(without);
  EXPECT_FALSE(Files::OnlyRootCanChange(t.path("sys/f")));
}

// The same rule on real mounts, made in a mount namespace of the test's own
// (root only; elsewhere the test skips): a tmpfs of root's and one of a
// user's, an overlay over root's folders and one over a third user's, and
// the tmpfs's line of the mount table standing for a loop mount of root's
// image and of the user's, an idmapped mount, a user's mount noted in utab
// and a mount point fstab lets a user mount on. The walk reaches every
// folder of the paths for real; utab, fstab and the loop devices' backing
// files are the test's texts.
TEST(ItemsFiles, OnlyRootCanChangeAPathOnAMountOnlyRootControls) {
  constexpr uid_t kThird = 4242;
  zvtest::TempTree t;
  if (::chown(t.root().c_str(), 0, 0) != 0 || ::chmod(t.root().c_str(), 0755) != 0)
    GTEST_SKIP() << "the test's folder cannot be made root's";
  if (!Files::OnlyRootCanChange(t.root()))
    GTEST_SKIP() << "the temporary folder " << t.root() << " is not root's alone";
  t.dir("mem").dir("memu").dir("merged").dir("mergedu").dir("lower").text("lower/f", "x").dir("upper").dir("work");
  t.dir("third/lower").text("third/lower/f", "x").dir("third/upper").dir("third/work");
  t.text("root.img", "x").chmod("root.img", 0600).text("third/disk.img", "x");
  for (const char* p : {"third", "third/lower", "third/lower/f", "third/upper", "third/work", "third/disk.img"})
    if (::chown(t.path(p).c_str(), kThird, kThird) != 0) GTEST_SKIP() << "chown refused";
  // A sysfs of two loop devices, one on root's image, one on the user's,
  // besides the system's devices.
  zvtest::TempTree sys;
  for (const Platform::MountEntry& m : Platform::ParseMountinfo(Platform::ReadMountinfoText())) {
    const std::string dev = std::to_string(m.major) + ":" + std::to_string(m.minor);
    if (m.major != 0 && m.major != 7 && !std::filesystem::exists(sys.path("dev/block/" + dev)))
      sys.link("dev/block/" + dev, "/sys/dev/block/" + dev);
  }
  sys.text("devices/virtual/block/loop0/loop/backing_file", t.path("root.img") + "\n")
      .text("devices/virtual/block/loop1/loop/backing_file", t.path("third/disk.img") + "\n")
      .dir("dev/block")
      .link("dev/block/7:0", "../../devices/virtual/block/loop0")
      .link("dev/block/7:1", "../../devices/virtual/block/loop1");

  const int rc = zvtest::InPrivateMountNamespace([&]() -> int {
    const auto mount = [&](const char* where, const char* type, const std::string& options) {
      return ::mount(type, t.path(where).c_str(), type, 0, options.c_str()) == 0;
    };
    if (!mount("mem", "tmpfs", "size=64k,mode=755") || !mount("memu", "tmpfs", "size=64k,uid=4242") ||
        !mount("merged", "overlay",
               "lowerdir=" + t.path("lower") + ",upperdir=" + t.path("upper") + ",workdir=" + t.path("work")) ||
        !mount("mergedu", "overlay",
               "lowerdir=" + t.path("third/lower") + ",upperdir=" + t.path("upper") + ",workdir=" + t.path("work")))
      return 77;
    const std::string table = Platform::ReadMountinfoText();
    // Every device node is root:disk 0660 ("disk" has no user but root),
    // but those `nodes` names.
    using Node = Platform::MountSources::Node;
    const auto sources = [&](const std::string& text, const std::string& utab = "", const std::string& fstab = "",
                             std::map<uint64_t, std::vector<Node>> nodes = {}) {
      return Platform::MountSources(
          Platform::ParseMountinfo(text), utab, fstab, sys.root(), [](const std::string&) { return std::nullopt; },
          [nodes](uint64_t dev) {
            const auto it = nodes.find(dev);
            return it == nodes.end() ? std::vector<Node>{Node{0, 6, 0660, std::nullopt}} : it->second;
          },
          [](uint32_t gid) { return std::optional<bool>(gid != 0 && gid != 6); });
    };
    struct statx sx {};
    if (::statx(AT_FDCWD, t.path("mem").c_str(), 0, STATX_MNT_ID, &sx) != 0) return 77;
    const uint64_t memId = sx.stx_mnt_id;
    // The table with the tmpfs's line given another device and file system.
    const auto asMount = [&](const std::string& device, const std::string& fs, const std::string& options = "rw") {
      std::istringstream in(table);
      std::string out;
      for (std::string line; std::getline(in, line);) {
        if (line.rfind(std::to_string(memId) + " ", 0) == 0) {
          std::istringstream f(line);
          std::string id, parent, dev, root, point;
          f >> id >> parent >> dev >> root >> point;
          line = id + " " + parent + " " + device + " " + root + " " + point + " " + options + " - " + fs;
        }
        out += line + "\n";
      }
      return out;
    };
    const std::string file = t.path("mem/f");
    if (::close(::open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644)) != 0) return 77;
    // The first case that failed: an exit status holds no more than 8 bits.
    int failed = 0;
    const auto expect = [&](bool got, bool want, int n) {
      if (got != want && !failed) failed = n;
    };
    expect(Files::OnlyRootCanChange(file, sources(table)), true, 1);
    expect(Files::OnlyRootCanChange(t.path("memu"), sources(table)), false, 2);
    expect(Files::OnlyRootCanChange(t.path("merged/f"), sources(table)), true, 3);
    expect(Files::OnlyRootCanChange(t.path("mergedu/f"), sources(table)), false, 4);
    expect(Files::OnlyRootCanChange(file, sources(asMount("7:0", "ext4 /dev/loop0 rw"))), true, 5);
    expect(Files::OnlyRootCanChange(file, sources(asMount("7:1", "ext4 /dev/loop1 rw"))), false, 6);
    expect(Files::OnlyRootCanChange(file, sources(asMount("7:0", "ext4 /dev/loop0 rw", "rw,idmapped"))), false, 7);
    const std::string utab =
        "ID=" + std::to_string(memId) + " SRC=/dev/loop0 TARGET=" + t.path("mem") + " ROOT=/ OPTS=user=someone\n";
    expect(Files::OnlyRootCanChange(file, sources(asMount("7:0", "ext4 /dev/loop0 rw"), utab)), false, 8);
    const std::string fstab = "/dev/sdz1 " + t.path("mem") + " ext4 users,noauto 0 0\n";
    expect(Files::OnlyRootCanChange(file, sources(table, "", fstab)), false, 9);
    expect(Files::OnlyRootCanChange(t.path("lower/f"), sources(table, "", fstab)), true, 10);
    // `setfacl -m u:4242:rw` on the loop device (a user entry, and the mask).
    std::string granted("\x02\0\0\0", 4);
    aclEntry(granted, 0x01, 6, ~0u);
    aclEntry(granted, 0x02, 6, kThird);
    aclEntry(granted, 0x04, 6, ~0u);
    aclEntry(granted, 0x10, 6, ~0u);
    aclEntry(granted, 0x20, 0, ~0u);
    const std::string loop0 = asMount("7:0", "ext4 /dev/loop0 rw");
    expect(Files::OnlyRootCanChange(file, sources(loop0, "", "", {{makedev(7, 0), {Node{0, 6, 0660, granted}}}})),
           false, 11);
    expect(Files::OnlyRootCanChange(file, sources(loop0, "", "", {{makedev(7, 0), {}}})), false, 12);
    return failed;
  });
  if (rc == 77) GTEST_SKIP() << "cannot mount in a namespace of the test's own here";
  EXPECT_EQ(rc, 0) << "the first case that failed, of 1: root's tmpfs; 2: a user's tmpfs; 3: an overlay of root's "
                      "folders; 4: an overlay of a user's lower folder; 5: a loop of root's image; 6: a loop of a "
                      "user's image; 7: idmapped; 8: a user's mount in utab; 9: fstab's user mount point; 10: a path "
                      "beside it; 11: a loop of root's image whose device node an ACL gives a user; 12: one whose node "
                      "is not found";
}

TEST(ItemsFiles, DeleteFolderRefusesRootHomeAndMountPoints) {
  const char* home = std::getenv("HOME");
  ASSERT_TRUE(home);
  // (The test home stands for the home folder; "/" itself is only refused by
  // the same check and is not put at risk here.) /proc is a mount point.
  for (const std::string& p : {std::string(home), std::string("/proc")}) {
    SCOPED_TRACE(p);
    if (!exists(p)) continue;
    std::vector<Files::ItemFailure> failures;
    EXPECT_EQ(Files::DeleteFolder(FolderItem(p), true, &failures), MacFS::fBsyErr);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].err, EBUSY);
    EXPECT_TRUE(exists(p));
  }
}

// A file that cannot be deleted: the delete runs as user 65534 on a tree it
// owns, except one folder owned by root whose entry it may not remove.
struct LockedArgs {
  std::string root;
  bool cont;
};

int deleteAsNobody(void* p) {
  auto* a = static_cast<LockedArgs*>(p);
  std::vector<Files::ItemFailure> failures;
  int32_t code = Files::DeleteFolder(FolderItem(a->root + "/d"), a->cont, &failures);
  if (code != MacFS::afpAccessDenied) return 10;
  if (failures.empty() || failures.front().item.NativePath() != a->root + "/d/b/locked/x") return 11;
  return 0;
}

TEST(ItemsFiles, DeleteFolderGoesOnAfterErrorsWhenAsked) {
  ZV_SKIP_UNLESS_NOBODY_POSSIBLE();
  for (bool cont : {true, false}) {
    SCOPED_TRACE(cont ? "continue after errors" : "stop at first error");
    zvtest::TempTree t;
    t.file("d/a1", 1).file("d/b/locked/x", 1).file("d/b/c", 1).file("d/z/y", 1).file("d/z/w", 1);
    t.chmod("d/b/locked", 0555);
    ASSERT_EQ(::chown(t.root().c_str(), 65534, 65534), 0);
    for (const char* rel : {"d", "d/a1", "d/b", "d/b/c", "d/b/locked/x", "d/z", "d/z/y", "d/z/w"})
      ASSERT_EQ(::lchown(t.path(rel).c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(t.path("d/b/locked").c_str(), 0, 0), 0);  // not ours: x cannot be removed
    LockedArgs args{t.root(), cont};
    EXPECT_EQ(zvtest::RunAsNobody(deleteAsNobody, &args), 0);
    EXPECT_TRUE(exists(t.path("d/b/locked/x")));
    EXPECT_TRUE(exists(t.path("d/b")));
    EXPECT_TRUE(exists(t.path("d")));
    EXPECT_FALSE(exists(t.path("d/a1")));  // files of a folder go before its subfolders
    EXPECT_FALSE(exists(t.path("d/b/c")));
    // Folder z comes after b: only the run that goes on reaches it.
    EXPECT_EQ(exists(t.path("d/z")), !cont);
    t.chmod("d/b/locked", 0755);
  }
}

TEST(ItemsFiles, FolderSwappedForLinkIsNotEntered) {
  zvtest::TempTree outside;
  outside.file("victim/keep.txt", 1);
  zvtest::TempTree t;
  t.file("d/sub/inner.txt", 1);
  const std::string target = outside.path("victim");
  const std::string top = t.path("d");
  Files::SetDeleteListedHookForTesting([&](const std::string& folder) {
    if (folder != top) return;
    // Between listing "d" and entering "d/sub": sub becomes a link.
    ::rename((top + "/sub").c_str(), (outside.root() + "/moved-sub").c_str());
    ::symlink(target.c_str(), (top + "/sub").c_str());
  });
  EXPECT_EQ(Files::DeleteFolder(FolderItem(top), true), 0);
  Files::SetDeleteListedHookForTesting({});
  EXPECT_FALSE(exists(top));
  EXPECT_TRUE(exists(outside.path("victim/keep.txt")));
}

// A link the delete must not follow: made under a temporary name, handed to
// another user when the test runs as root (a link root owns is the system's
// own layout and is followed), then renamed into place in one step.
void plantForeignLink(const std::string& target, const std::string& at) {
  const std::string tmp = at + ".planting";
  ASSERT_EQ(::symlink(target.c_str(), tmp.c_str()), 0);
  if (::geteuid() == 0) {
    ASSERT_EQ(::lchown(tmp.c_str(), 65534, 65534), 0);
  }
  ASSERT_EQ(::rename(tmp.c_str(), at.c_str()), 0);
}

TEST(ItemsFiles, DeleteFolderNeverFollowsALinkOnTheWayToTheItem) {
  zvtest::TempTree t;
  t.file("victim/x/keep.txt", 1).dir("real");
  plantForeignLink(t.path("victim"), t.path("p"));
  std::vector<Files::ItemFailure> failures;
  EXPECT_NE(Files::DeleteFolder(FolderItem(t.path("p/x")), true, &failures), 0);
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].err, ELOOP);
  EXPECT_TRUE(exists(t.path("victim/x/keep.txt")));
  // A link root owns is followed (the system's own layout).
  if (::geteuid() == 0) {
    t.file("real/y/f", 1).link("rootlink", t.path("real"));
    EXPECT_EQ(Files::DeleteFolder(FolderItem(t.path("rootlink/y")), false), 0);
    EXPECT_FALSE(exists(t.path("real/y")));
  }
}

// Another thread keeps swapping the item's parent folder for a link to a
// folder beside it that holds an entry of the same name; thousands of deletes
// race it. Whatever the timing, nothing outside the real parent is deleted.
TEST(ItemsFiles, DeleteFolderRacedByAParentSwappedForALinkStaysInside) {
  zvtest::TempTree t;
  t.file("victim/x/keep.txt", 1);
  const std::string real = t.path("p.real"), p = t.path("p"), victim = t.path("victim");
  std::atomic<bool> stop{false};
  std::atomic<long> swaps{0};
  std::thread racer([&] {
    while (!stop.load()) {
      ::mkdir(real.c_str(), 0755);
      ::mkdir((real + "/x").c_str(), 0755);
      ::close(::open((real + "/x/f").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
      ::rename(real.c_str(), p.c_str());  // the real parent, for a moment
      ::rename(p.c_str(), real.c_str());
      const std::string tmp = p + ".planting";
      if (::symlink(victim.c_str(), tmp.c_str()) == 0) {
        if (::geteuid() == 0) ::lchown(tmp.c_str(), 65534, 65534);
        ::rename(tmp.c_str(), p.c_str());  // the link, for a moment
      }
      ::unlink(p.c_str());
      swaps.fetch_add(1);
    }
  });
  // Rounds go on until the racer has had its turns too: on a loaded machine
  // it may get few turns or none while the first thousands of deletes run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  for (int round = 0; round < 5000 || (swaps.load() < 1000 && std::chrono::steady_clock::now() < deadline); ++round) {
    (void)Files::DeleteFolder(FolderItem(p + "/x"), false);  // fails while the link is swapped in
    if (!exists(victim + "/x/keep.txt")) break;
  }
  stop = true;
  racer.join();
  EXPECT_TRUE(exists(victim + "/x/keep.txt")) << "the delete followed the swapped-in link";
  EXPECT_GT(swaps.load(), 0);
  ::unlink(p.c_str());
}

TEST(ItemsFiles, DeleteFolderDeletesAnyDepthWithFewDescriptors) {
  zvtest::TempTree t;
  t.dir("deep");
  constexpr int kDepth = 3000;  // far deeper than the open-file limit below allows a descriptor per level
  int fd = ::open(t.path("deep").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  for (int i = 0; i < kDepth; ++i) {
    ASSERT_EQ(::mkdirat(fd, "d", 0755), 0);
    if (i % 500 == 0) ::close(::openat(fd, "f", O_CREAT | O_WRONLY | O_CLOEXEC, 0644));
    const int next = ::openat(fd, "d", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ::close(fd);
    ASSERT_GE(next, 0);
    fd = next;
  }
  ::close(fd);
  // Tight open-file limit: a descriptor per level would run out at once.
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &old), 0);
  struct rlimit tight = old;
  tight.rlim_cur = std::min<rlim_t>(old.rlim_cur, 128);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  const int32_t code = Files::DeleteFolder(FolderItem(t.path("deep")), false);
  ::setrlimit(RLIMIT_NOFILE, &old);
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(exists(t.path("deep")));
}

TEST(ItemsFiles, TrashingTwoFilesCompletesOnceOnTheEventLoop) {
  // The names the trash gives depend on what it already holds: an earlier
  // run in this process (--gtest_repeat) left a "one.txt" there.
  Cocoa::NSWorkspace::WaitForRecycles();
  const std::string trash = Trash::HomeTrash();
  ASSERT_EQ(trash.rfind(zvtest::TestHome() + "/", 0), 0u) << trash;
  std::filesystem::remove_all(trash);
  zvtest::TempTree t;
  t.file("one.txt", 1).file("two.txt", 2);
  std::vector<FolderItem> items{FolderItem(t.path("one.txt")), FolderItem(t.path("two.txt")),
                                FolderItem(t.path("one.txt"))};
  int calls = 0;
  bool onMainThread = false;
  std::vector<FolderItem> moved, notMoved;
  Files::MoveItemsToTrashWithErrorHandling(
      items, [&](const std::vector<FolderItem>& m, const std::vector<FolderItem>& n,
                 const std::optional<Cocoa::NSError>& err) {
        ++calls;
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        moved = m;
        notMoved = n;
        EXPECT_FALSE(err.has_value());
      });
  EXPECT_EQ(calls, 0);  // never before the event loop runs
  ZV_TRY_ASSERT(calls > 0);
  Cocoa::NSWorkspace::WaitForRecycles();
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(onMainThread);
  EXPECT_EQ(moved.size(), 2u);
  EXPECT_TRUE(notMoved.empty());
  for (const char* n : {"one.txt", "two.txt"}) {
    SCOPED_TRACE(n);
    EXPECT_FALSE(exists(t.path(n)));
    std::ifstream info(Trash::HomeTrash() + "/info/" + n + ".trashinfo");
    std::string first, path;
    std::getline(info, first);
    std::getline(info, path);
    EXPECT_EQ(first, "[Trash Info]");
    EXPECT_EQ(path, "Path=" + Trash::EncodeTrashInfoPath(t.path(n)));
  }
}

TEST(ItemsFiles, CompletionDroppedWhenContextIsGone) {
  zvtest::TempTree t;
  t.file("gone.txt", 1);
  int calls = 0;
  auto* context = new QObject;
  Files::MoveItemsToTrashWithErrorHandling(
      {FolderItem(t.path("gone.txt"))}, [&](auto&, auto&, auto&) { ++calls; }, context);
  delete context;
  Cocoa::NSWorkspace::WaitForRecycles();
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 0);
  EXPECT_FALSE(exists(t.path("gone.txt")));  // the move itself still happened
}

TEST(ItemsFiles, EmptyBatchNeverCompletes) {
  int calls = 0;
  Files::MoveItemsToTrashWithErrorHandling({}, [&](auto&, auto&, auto&) { ++calls; });
  Cocoa::NSWorkspace::WaitForRecycles();
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 0);
}

TEST(ItemsFiles, VolumeWithoutTrashIsReportedItemByItem) {
  if (!zvtest::HaveDevShm()) GTEST_SKIP() << "no /dev/shm";
  zvtest::TempTree t("/dev/shm");
  const std::string top = t.root();
  // The test folder stands for the top of the mount; a file where the
  // per-user trash folder would be leaves the mount without a usable trash.
  t.file(".Trash-" + std::to_string(::geteuid()), 0).file("a", 1).file("b", 1);
  Trash::SetMountTopForTesting([top](const std::string&) { return top; });

  std::vector<FolderItem> items{FolderItem(t.path("a")), FolderItem(t.path("b"))};
  std::vector<FolderItem> notMoved;
  std::optional<Cocoa::NSError> error;
  bool done = false;
  Files::MoveItemsToTrashWithErrorHandling(items, [&](auto&, const std::vector<FolderItem>& n, auto& e) {
    notMoved = n;
    error = e;
    done = true;
  });
  ZV_TRY_ASSERT(done);
  EXPECT_EQ(notMoved.size(), 2u);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->code, -120);

  bool hadError = false, allDone = true;
  std::string text;
  std::vector<Files::ItemFailure> failures;
  Files::MoveItemsToTrashViaFinder(notMoved, hadError, allDone, text, &failures);
  Trash::SetMountTopForTesting({});
  EXPECT_TRUE(hadError);
  EXPECT_FALSE(allDone);
  ASSERT_EQ(failures.size(), 2u);
  for (const Files::ItemFailure& f : failures) EXPECT_EQ(f.code, -120);
  EXPECT_EQ(text, "There was an error (code -120): The Trash folder “" +
                      t.path(".Trash-" + std::to_string(::geteuid())) +
                      "” is a link or a file, not a folder. Use \"Delete Immediately\" instead.\n" + t.path("a") +
                      "\n" + t.path("b"));
  EXPECT_TRUE(exists(t.path("a")));
  EXPECT_TRUE(exists(t.path("b")));
}

// The copy relaunched as root refuses a trash folder of root's that is there
// but not fit for root's items; the report says which folder and why, not
// that the volume has none. This process stands for root (the "others" are
// its own uid), another uid for the invoking user; the test folder is the
// top of the mount. Without any trash folder there to refuse (none can be
// made), the report still says the volume has none. Giving a folder to
// another user needs root: those cases run only as root.
TEST(ItemsFiles, ARefusedTrashFolderIsNamedWithWhyItWasRefused) {
  if (!zvtest::HaveDevShm()) GTEST_SKIP() << "no /dev/shm";
  const uid_t me = ::geteuid();
  const uid_t user = me == 65534 ? 65533 : 65534;
  const std::string mine = ".Trash-" + std::to_string(me);
  struct Case {
    const char* name;
    std::function<void(zvtest::TempTree&)> make;
    std::string why;  // "$0": the refused folder's path
    const char* folder;
    bool needsRoot;
  };
  auto give = [user](const std::string& p) { ASSERT_EQ(::lchown(p.c_str(), user, user), 0); };
  const Case cases[] = {
      {"open to others", [&](zvtest::TempTree& t) { t.dir(mine).chmod(mine, 0755); },
       "The Trash folder “$0” is open to other users. Use \"Delete Immediately\" instead.", "", false},
      {"a link",
       [&](zvtest::TempTree& t) { t.dir("elsewhere").chmod("elsewhere", 0700).link(mine, t.path("elsewhere")); },
       "The Trash folder “$0” is a link or a file, not a folder. Use \"Delete Immediately\" instead.", "", false},
      {"a file", [&](zvtest::TempTree& t) { t.file(mine, 0); },
       "The Trash folder “$0” is a link or a file, not a folder. Use \"Delete Immediately\" instead.", "", false},
      {"another user's", [&](zvtest::TempTree& t) { t.dir(mine).chmod(mine, 0700), give(t.path(mine)); },
       "The Trash folder “$0” belongs to another user. Use \"Delete Immediately\" instead.", "", true},
      {"its files folder another user's",
       [&](zvtest::TempTree& t) { t.dir(mine + "/files").chmod(mine, 0700), give(t.path(mine + "/files")); },
       "The Trash folder “$0” belongs to another user. Use \"Delete Immediately\" instead.", "/files", true},
      {"the top another user's", [&](zvtest::TempTree& t) { give(t.root()); },
       "The volume's top folder “$0” belongs to another user: no Trash folder is made there. Use \"Delete "
       "Immediately\" instead.",
       "top", true},
      {"no trash there, none made", [](zvtest::TempTree&) {},
       "Volume has no Trash folder. Use \"Delete Immediately\" instead.", nullptr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && me != 0) continue;  // giving a folder to another user needs root
    zvtest::TempTree t("/dev/shm");
    t.file("item", 1);
    c.make(t);
    // Without a folder to refuse: the top stands for a mount whose top
    // cannot be opened, where nothing can be made.
    const std::string top = c.folder ? t.root() : t.path("no-top");
    Trash::SetMountTopForTesting([top](const std::string&) { return top; });
    Trash::SetTrashUser(Trash::TrashUser{user, "/proc/no-home-trash/Trash", {}});
    Trash::SetOthersTrashUser(Trash::TrashUser{me, "/proc/no-root-home/Trash", {}});
    struct stat st {};
    ASSERT_EQ(::lstat(t.path("item").c_str(), &st), 0);
    const std::vector<Files::ItemFailure> failures =
        Files::MoveToTrash({FolderItem(t.path("item")).WithIdentity(st.st_dev, st.st_ino)});
    Trash::SetOthersTrashUser(std::nullopt);
    Trash::SetTrashUser(std::nullopt);
    Trash::SetMountTopForTesting({});
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].code, -120);
    std::string why = c.why;
    if (c.folder) {
      const std::string folder = std::string(c.folder) == "top" ? top : top + "/" + mine + c.folder;
      why.replace(why.find("$0"), 2, folder);
    }
    EXPECT_EQ(Files::TrashFailureText(failures[0]), "There was an error (code -120): " + why);
    EXPECT_TRUE(exists(t.path("item")));
  }
}

TEST(ItemsFiles, MovingAMissingItemIsNotReportedAsMoved) {
  zvtest::TempTree t;
  EXPECT_EQ(Files::MoveToTrashLeopard(FolderItem()), 0);  // nothing given, nothing attempted
  int err = 0;
  EXPECT_EQ(Files::MoveToTrashLeopard(FolderItem(t.path("missing")), &err), MacFS::fnfErr);
  EXPECT_EQ(err, ENOENT);
  std::vector<Files::ItemFailure> f = Files::MoveToTrash({FolderItem(), FolderItem(t.path("missing"))});
  ASSERT_EQ(f.size(), 1u);
  EXPECT_EQ(f[0].item.NativePath(), t.path("missing"));
}

TEST(ItemsFiles, SecondStageWithNothingLeft) {
  bool hadError = true, allDone = false;
  std::string text = "unchanged";
  Files::MoveItemsToTrashViaFinder({}, hadError, allDone, text);
  EXPECT_FALSE(hadError);
  EXPECT_TRUE(allDone);
}

}  // namespace

// A found file whose folder was swapped for a link to another folder that
// holds a file of the same name: Move to Trash refuses the other file, in
// the background batch and in the retry alike, and says why.
TEST(ItemsFiles, TrashingAFoundItemRefusesAnotherItemAtItsPath) {
  zvtest::TempTree t;
  t.file("mine/f", 1).file("theirs/f", 2);
  struct stat found {};
  ASSERT_EQ(::lstat(t.path("mine/f").c_str(), &found), 0);
  ASSERT_EQ(::rename(t.path("mine").c_str(), t.path("mine-away").c_str()), 0);
  t.link("mine", t.path("theirs"));
  const FolderItem item = FolderItem(t.path("mine/f")).WithIdentity(found.st_dev, found.st_ino);

  std::vector<FolderItem> moved, notMoved;
  std::optional<Cocoa::NSError> error;
  bool done = false;
  Files::MoveItemsToTrashWithErrorHandling(
      {item},
      [&](const std::vector<FolderItem>& m, const std::vector<FolderItem>& n, const std::optional<Cocoa::NSError>& e) {
        moved = m;
        notMoved = n;
        error = e;
        done = true;
      });
  ZV_TRY_ASSERT(done);
  EXPECT_TRUE(moved.empty());
  ASSERT_EQ(notMoved.size(), 1u);
  ASSERT_TRUE(error.has_value());
  EXPECT_EQ(error->err, ESTALE);

  bool hadError = false, allDone = false;
  std::string text;
  Files::MoveItemsToTrashViaFinder({item}, hadError, allDone, text);
  EXPECT_TRUE(hadError);
  EXPECT_NE(text.find("another item than the one found"), std::string::npos) << text;
  EXPECT_TRUE(exists(t.path("theirs/f")));
  EXPECT_TRUE(exists(t.path("mine-away/f")));
}

TEST(ItemsFiles, DeleteFolderByIdentityLeavesAReplacedItem) {
  zvtest::TempTree t;
  t.file("plain.txt", 4).file("folder/inside", 1).file("kept.txt", 2);
  auto identity = [&](const std::string& rel) {
    struct stat st {};
    EXPECT_EQ(::lstat(t.path(rel).c_str(), &st), 0);
    return std::pair<uint64_t, uint64_t>(st.st_dev, st.st_ino);
  };
  const auto plainId = identity("plain.txt");
  const auto folderId = identity("folder");
  const auto keptId = identity("kept.txt");

  // Replaced after it was found: a new file and a new folder take the names.
  ASSERT_EQ(::rename(t.path("plain.txt").c_str(), t.path("moved-away.txt").c_str()), 0);
  t.file("plain.txt", 9);
  ASSERT_EQ(::rename(t.path("folder").c_str(), t.path("old-folder").c_str()), 0);
  t.file("folder/other", 1);
  for (const auto& [rel, id] :
       {std::pair{std::string("plain.txt"), plainId}, std::pair{std::string("folder"), folderId}}) {
    SCOPED_TRACE(rel);
    std::vector<Files::ItemFailure> failures;
    EXPECT_EQ(Files::DeleteFolder(FolderItem(t.path(rel)), id.first, id.second, true, &failures), MacFS::fnfErr);
    EXPECT_TRUE(exists(t.path(rel)));
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].item.NativePath(), t.path(rel));
    EXPECT_EQ(failures[0].err, ESTALE);
  }
  EXPECT_TRUE(exists(t.path("folder/other")));
  EXPECT_TRUE(exists(t.path("moved-away.txt")));
  EXPECT_TRUE(exists(t.path("old-folder/inside")));

  // The very item is deleted; a missing one is nothing to do; an unknown
  // identity lets the path decide.
  EXPECT_EQ(Files::DeleteFolder(FolderItem(t.path("kept.txt")), keptId.first, keptId.second, true), 0);
  EXPECT_FALSE(exists(t.path("kept.txt")));
  EXPECT_EQ(Files::DeleteFolder(FolderItem(t.path("kept.txt")), keptId.first, keptId.second, true), 0);
  const auto oldFolderId = identity("old-folder");
  EXPECT_EQ(Files::DeleteFolder(FolderItem(t.path("old-folder")), oldFolderId.first, oldFolderId.second, true), 0);
  EXPECT_FALSE(exists(t.path("old-folder")));
  EXPECT_EQ(Files::DeleteFolder(FolderItem(t.path("plain.txt")), 0, 0, true), 0);
  EXPECT_FALSE(exists(t.path("plain.txt")));
}
