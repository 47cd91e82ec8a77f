// Parsing and classifying mountinfo text.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <string>

#include "platform/Mountinfo.h"
#include "zvtest/Mountinfo.h"
#include "zvtest/TempTree.h"

using namespace Platform;

namespace {

TEST(Mountinfo, ParsesFieldsAndUnescapes) {
  auto m = ParseMountinfo(zvtest::mountinfo::kDesktop);
  ASSERT_EQ(m.size(), 15u);
  EXPECT_EQ(m[0].mountId, 22);
  EXPECT_EQ(m[0].parentId, 1);
  EXPECT_EQ(m[0].Dev(), makedev(8, 2));
  EXPECT_EQ(m[0].mountPoint, "/");
  EXPECT_EQ(m[0].fsType, "ext4");
  EXPECT_EQ(m[0].source, "/dev/sda2");
  EXPECT_EQ(m[7].mountPoint, "/media/user/USB STICK");
  EXPECT_EQ(m[11].root, "/home/user");
  EXPECT_FALSE(m[0].ReadOnly());
  EXPECT_TRUE(m[12].ReadOnly());
  EXPECT_EQ(UnescapeMountField("a\\134b\\011c\\012"), "a\\b\tc\n");
  EXPECT_EQ(UnescapeMountField("end\\04"), "end\\04");  // a cut escape stays
  EXPECT_TRUE(ParseMountinfo("garbage\n1 2 3\n").empty());
  // Numbers beyond what the fields hold make the line unreadable, not wrap.
  for (const char* line :
       {"99999999999999999999 1 8:2 / / rw - ext4 /dev/sda2 rw\n", "22 1 8:4294967298 / / rw - ext4 /dev/sda2 rw\n",
        "2147483648 1 8:2 / / rw - ext4 /dev/sda2 rw\n"}) {
    SCOPED_TRACE(line);
    EXPECT_TRUE(ParseMountinfo(line).empty());
  }
}

TEST(Mountinfo, ClassifiesTheDesktop) {
  auto m = ParseMountinfo(zvtest::mountinfo::kDesktop);
  auto k = ClassifyMounts(m);
  std::map<std::string, MountKind> expected = {
      {"/", MountKind::Local},
      {"/proc", MountKind::NotAVolume},
      {"/sys", MountKind::NotAVolume},
      {"/sys/fs/cgroup", MountKind::NotAVolume},
      {"/dev", MountKind::NotAVolume},
      {"/dev/shm", MountKind::Hidden},
      {"/home", MountKind::Local},
      {"/media/user/USB STICK", MountKind::Local},
      {"/mnt/nfs", MountKind::Network},
      {"/mnt/share", MountKind::Network},
      {"/mnt/ssh", MountKind::Network},
      {"/srv/userbind", MountKind::Hidden},  // the home's device again: a bind mount
      {"/snap/core/1", MountKind::Hidden},
      {"/run", MountKind::Hidden},
      {"/proc/sys/fs/binfmt_misc", MountKind::NotAVolume},
  };
  ASSERT_EQ(k.size(), m.size());
  for (size_t i = 0; i < m.size(); ++i) {
    SCOPED_TRACE(m[i].mountPoint);
    ASSERT_TRUE(expected.count(m[i].mountPoint));
    EXPECT_EQ(int(k[i]), int(expected[m[i].mountPoint]));
  }
}

TEST(Mountinfo, ClassifiesAContainer) {
  auto m = ParseMountinfo(zvtest::mountinfo::kContainer);
  auto k = ClassifyMounts(m);
  ASSERT_EQ(m.size(), 6u);
  EXPECT_EQ(int(k[0]), int(MountKind::Local));       // overlay "/"
  EXPECT_EQ(int(k[1]), int(MountKind::NotAVolume));  // proc
  EXPECT_EQ(int(k[2]), int(MountKind::Hidden));      // tmpfs /dev
  EXPECT_EQ(int(k[3]), int(MountKind::NotAVolume));  // devpts
  EXPECT_EQ(int(k[5]), int(MountKind::Local));       // ext4 /work
}

TEST(Mountinfo, NetworkBySource) {
  MountEntry m;
  m.fsType = "fuse";
  m.source = "host:/export";
  EXPECT_TRUE(IsNetworkMount(m));
  m.source = "//nas/share";
  EXPECT_TRUE(IsNetworkMount(m));
  m.source = "/dev/sdb1";
  EXPECT_FALSE(IsNetworkMount(m));
}

// Only a local file system the administrator mounted keeps owners that
// nobody but root decides: a FUSE server (perhaps a user's), a network
// server or a user's mount reports whatever owners it likes.
TEST(Mountinfo, OwnersAreKeptLocallyOnlyOnLocalFileSystemsRootMounted) {
  struct Case {
    const char* line;
    bool kept;
  };
  for (const Case& c : {
           Case{"1 0 8:2 / / rw,relatime - ext4 /dev/sda2 rw", true},
           Case{"2 1 0:40 / /tmp rw,nosuid - tmpfs tmpfs rw,size=100k,mode=1777", true},
           Case{"3 1 0:41 / /srv rw - overlay overlay rw,lowerdir=/l,upperdir=/u,workdir=/w", true},
           Case{"4 1 8:3 / /data rw - xfs /dev/sda3 rw", true},
           Case{"5 1 8:4 / /boot/efi rw - vfat /dev/sda4 rw,uid=0,gid=0,fmask=0077", true},
           Case{"6 1 0:50 / /home/u/fs rw,nosuid,nodev - fuse /dev/fuse rw,user_id=1000,group_id=1000", false},
           Case{"7 1 0:51 / /mnt/any rw - fuse.zvfs zvfs rw,user_id=0,group_id=0,allow_other", false},
           Case{"8 1 8:17 / /mnt/ntfs rw - fuseblk /dev/sdb1 rw,user_id=0,group_id=0", false},
           Case{"9 1 0:52 / /home/u/ssh rw - fuse.sshfs u@host:/ rw,user_id=1000", false},
           Case{"10 1 0:53 / /mnt/nfs rw - nfs4 server:/export rw,vers=4.2", false},
           Case{"11 1 0:54 / /mnt/share rw - cifs //nas/share rw", false},
           Case{"12 1 0:55 / /mnt/smb rw - smb3 //nas/share rw", false},
           Case{"13 1 0:56 / /mnt/9p rw - 9p hostshare rw,trans=virtio", false},
           Case{"14 1 0:57 / /mnt/ceph rw - ceph 10.0.0.1:6789:/ rw", false},
           Case{"15 1 0:58 / /mnt/odd rw - ext4 server:/export rw", false},
           Case{"16 1 8:33 / /media/u/STICK rw,nosuid,nodev - ext4 /dev/sdc1 rw", false},
           Case{"17 1 8:34 / /run/media/u/DISK rw,nosuid,nodev - btrfs /dev/sdc2 rw", false},
           Case{"18 1 8:35 / /mnt/stick rw - vfat /dev/sdc3 rw,uid=1000,gid=1000", false},
           Case{"19 1 8:36 / /mnt/user rw - ext4 /dev/sdc4 rw,user=u", false},
           Case{"20 1 0:59 / /run/user/1000 rw - tmpfs tmpfs rw,mode=700,uid=1000,gid=1000", false},
           Case{"21 1 0:60 / /mnt/virtio rw - virtiofs share rw", false},
           Case{"22 1 0:61 / /proc/sys/fs/binfmt_misc rw - autofs systemd-1 rw", false},
           Case{"23 1 0:62 / /mnt/new rw - zvunknownfs /dev/sdd1 rw", false},
       }) {
    SCOPED_TRACE(c.line);
    const auto mounts = ParseMountinfo(c.line);
    ASSERT_EQ(mounts.size(), 1u);
    EXPECT_EQ(OwnersKeptLocally(mounts[0]), c.kept);
  }
}

// The watch answers true once a mount is made or taken away, and false
// while the table stands. The mounts are made in a child with a user and
// mount namespace of its own (no right needed, nothing of the machine's
// touched); where the system allows no such namespace the test skips.
TEST(Mountinfo, TheWatchTellsAChangedTableOnceAndAStandingOneNever) {
  zvtest::TempTree tree;
  const std::string point = tree.dir("point").path("point");
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(77);
    MountTableWatch watch;
    int failed = 0;
    auto expect = [&](bool changed, int bit) {
      if (watch.Changed() != changed) failed |= bit;
    };
    expect(true, 1);  // the first question: nothing read yet
    expect(false, 2);
    expect(false, 4);
    if (::mount("none", point.c_str(), "tmpfs", 0, "size=64k") != 0) _exit(77);
    expect(true, 8);
    expect(false, 16);
    if (::umount(point.c_str()) != 0) _exit(78);
    expect(true, 32);
    expect(false, 64);
    _exit(failed);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no user namespace with a mount of its own here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the questions whose answers were wrong, as bits (1: first, 2-4: standing, "
                                       "8-16: after a mount, 32-64: after the unmount; 78: unmount failed)";
}

TEST(Mountinfo, ReadsTheSystemsText) {
  std::string text = ReadMountinfoText();
  ASSERT_FALSE(text.empty());
  auto m = ParseMountinfo(text);
  ASSERT_FALSE(m.empty());
  bool haveRoot = false;
  for (const auto& e : m) haveRoot |= e.mountPoint == "/";
  EXPECT_TRUE(haveRoot);
}

}  // namespace
