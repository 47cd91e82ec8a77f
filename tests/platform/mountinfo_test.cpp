// Parsing and classifying mountinfo text.
#include <gtest/gtest.h>

#include <sys/sysmacros.h>

#include <map>

#include "platform/Mountinfo.h"
#include "zvtest/Mountinfo.h"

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
