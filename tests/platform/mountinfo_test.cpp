// Parsing and classifying mountinfo text.
#include <gtest/gtest.h>

#include <sched.h>
#include <sys/mount.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <initializer_list>
#include <map>
#include <optional>
#include <set>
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

// ---------------------------------------------------------------- the rule for root's mounts

// A small sysfs: a SATA disk with partitions, a loop device on root's image
// and one on a user's image (with a partition), one whose file was deleted,
// a mapped device on the user's loop and one on a partition, a network
// block device and a memory disk.
void buildSys(zvtest::TempTree& t) {
  t.text("sys/devices/pci/sda/dev", "8:0\n");
  t.dir("sys/devices/pci/sda/sda2").text("sys/devices/pci/sda/sda2/partition", "2\n");
  t.dir("sys/devices/pci/sda/sda3").text("sys/devices/pci/sda/sda3/partition", "3\n");
  t.dir("sys/devices/pci/sda/sda4").text("sys/devices/pci/sda/sda4/partition", "4\n");
  t.text("sys/devices/virtual/block/loop0/loop/backing_file", "/srv/images/root.img\n")
      .text("sys/devices/virtual/block/loop1/loop/backing_file", "/home/u/disk.img\n")
      .text("sys/devices/virtual/block/loop1/loop1p1/partition", "1\n")
      .text("sys/devices/virtual/block/loop2/loop/backing_file", "/srv/images/old.img (deleted)\n")
      .dir("sys/devices/virtual/block/dm-0/slaves")
      .link("sys/devices/virtual/block/dm-0/slaves/loop1", "../../loop1")
      .dir("sys/devices/virtual/block/dm-1/slaves")
      .link("sys/devices/virtual/block/dm-1/slaves/sda4", "../../../../pci/sda/sda4")
      .dir("sys/devices/virtual/block/nbd0")
      .dir("sys/devices/virtual/block/zram0")
      .dir("sys/dev/block")
      .link("sys/dev/block/8:2", "../../devices/pci/sda/sda2")
      .link("sys/dev/block/8:3", "../../devices/pci/sda/sda3")
      .link("sys/dev/block/8:4", "../../devices/pci/sda/sda4")
      .link("sys/dev/block/7:0", "../../devices/virtual/block/loop0")
      .link("sys/dev/block/7:1", "../../devices/virtual/block/loop1")
      .link("sys/dev/block/259:0", "../../devices/virtual/block/loop1/loop1p1")
      .link("sys/dev/block/7:2", "../../devices/virtual/block/loop2")
      .link("sys/dev/block/253:0", "../../devices/virtual/block/dm-0")
      .link("sys/dev/block/253:1", "../../devices/virtual/block/dm-1")
      .link("sys/dev/block/43:0", "../../devices/virtual/block/nbd0")
      .link("sys/dev/block/251:0", "../../devices/virtual/block/zram0");
  // Two btrfs file systems of two devices each: one on a partition and the
  // user's loop device, one on a partition and root's.
  t.text("sys/devices/pci/sda/sda2/dev", "8:2\n")
      .text("sys/devices/pci/sda/sda4/dev", "8:4\n")
      .text("sys/devices/virtual/block/loop0/dev", "7:0\n")
      .text("sys/devices/virtual/block/loop1/dev", "7:1\n")
      .dir("sys/fs/btrfs/features")
      .link("sys/fs/btrfs/1111/devices/sda4", "../../../../devices/pci/sda/sda4")
      .link("sys/fs/btrfs/1111/devices/loop1", "../../../../devices/virtual/block/loop1")
      .link("sys/fs/btrfs/2222/devices/sda2", "../../../../devices/pci/sda/sda2")
      .link("sys/fs/btrfs/2222/devices/loop0", "../../../../devices/virtual/block/loop0");
}

// What mount(8) noted of the mounts it made, and the administrator's table.
constexpr const char* kUtab =
    "ID=41 SRC=/home/u/disk.img TARGET=/mnt/usb ROOT=/ ATTRS=loop OPTS=user=u\n"
    "ID=42 SRC=/dev/loop0 TARGET=/mnt/noted ROOT=/ OPTS=user=u\n"
    "SRC=/dev/loop0 TARGET=/mnt/by\\040name ROOT=/ OPTS=uhelper=udisks2,user=u\n"
    "ID=50 SRC=/dev/sda4 TARGET=/mnt/plain ROOT=/ OPTS=x-gvfs-show\n";
constexpr const char* kFstab =
    "# <file system> <mount point> <type> <options> <dump> <pass>\n"
    "/dev/sda2 / ext4 errors=remount-ro 0 1\n"
    "/home/u/disk.img /mnt/usb ext4 user,noauto,loop 0 0\n"
    "/dev/sdc1\t/mnt/stick\tvfat\tusers,noauto\t0 0\n"
    "/dev/sdd1 /mnt/my\\040disk ext4 noauto,owner 0 0\n"
    "/dev/sde1 /srv/shared/ ext4 noauto,group 0 0\n"
    "/dev/sdf1 /mnt/nouser ext4 noauto,nouser 0 0\n"
    "# /dev/sdg1 /mnt/commented ext4 user 0 0\n"
    "/swapfile none swap sw 0 0\n";

// The paths only root can change, as the walk would answer.
const std::set<std::string> kRootsPaths = {"/srv/images/root.img", "/l",         "/u",         "/w",
                                           "/srv/lower",           "/srv/upper", "/srv/work",  "/srv/data",
                                           "/srv/low er",          "/srv/l2",    "/srv/a,b:c", "/srv/d\\"};

using Node = MountSources::Node;
// A device node as most systems make it: root:disk 0660, no ACL.
const Node kDiskNode{0, 6, 0660, std::nullopt};
// The groups: root's and "disk" have no user but root, "users" (100) has
// others, and 99 is one the databases cannot tell of.
std::optional<bool> groupHasOthers(uint32_t gid) {
  if (gid == 99) return std::nullopt;
  return gid != 0 && gid != 6;
}

// Every device's node is kDiskNode but those `nodes` names.
MountSources sourcesFor(const std::string& line, const std::string& sys, std::optional<std::string> utab = kUtab,
                        std::optional<std::string> fstab = kFstab,
                        const std::map<uint64_t, std::vector<Node>>& nodes = {}) {
  return MountSources(
      ParseMountinfo(line), std::move(utab), std::move(fstab), sys,
      [](const std::string& path) -> std::optional<uint64_t> {
        if (path == "/dev/sda3") return makedev(8, 3);
        if (path == "/dev/sda2") return makedev(8, 2);
        if (path == "/dev/sda4") return makedev(8, 4);
        if (path == "/dev/loop1") return makedev(7, 1);
        return std::nullopt;
      },
      [nodes](uint64_t dev) {
        const auto it = nodes.find(dev);
        return it == nodes.end() ? std::vector<Node>{kDiskNode} : it->second;
      },
      groupHasOthers,
      [](const std::string& path) -> std::optional<std::string> {
        if (path == "/mnt/linked") return std::string("/srv/real");
        return path;
      });
}

// A mount keeps its owners for root only when root alone decides what it
// shows: a local disk file system on the machine's disks or on a file only
// root can change, or a memory file system whose root folder is root's
// alone; made by root, not for a user (options, utab, fstab, removable
// media); not idmapped; an overlay of folders only root can change. Each
// row is one mount line (id first) and the path at which the walk reaches
// it ("" for a file below its mount point).
TEST(Mountinfo, AMountKeepsOwnersForRootOnlyWhenRootAloneDecidesWhatItShows) {
  zvtest::TempTree t;
  buildSys(t);
  const std::string sys = t.path("sys");
  struct Case {
    const char* line;
    const char* path;
    bool kept;
  };
  for (const Case& c : {
           // Local disk and memory file systems root mounted.
           Case{"1 0 8:2 / / rw,relatime - ext4 /dev/sda2 rw", "/etc/passwd", true},
           Case{"1 0 8:2 / / rw,relatime - ext4 /dev/sda2 rw", "/", true},
           Case{"4 1 8:3 / /data rw - xfs /dev/sda3 rw", "", true},
           Case{"5 1 8:4 / /boot/efi rw - vfat /dev/sda4 rw,uid=0,gid=0,fmask=0077", "", true},
           Case{"6 1 0:45 / /home rw - btrfs /dev/sda3 rw,subvol=/home", "", true},
           Case{"6 1 0:46 / /home rw - btrfs /dev/mapper/gone rw", "", false},
           Case{"6 1 0:47 / /tank rw - zfs tank/data rw,xattr", "", false},
           // A btrfs spans every device it lists.
           Case{"6 1 0:48 / /pool rw - btrfs /dev/sda4 rw", "", false},
           Case{"6 1 0:49 / /pool rw - btrfs /dev/sda2 rw", "", true},
           Case{"7 1 251:0 / /scratch rw - ext4 /dev/zram0 rw", "", true},
           Case{"8 1 43:0 / /mnt/nbd rw - ext4 /dev/nbd0 rw", "", false},
           Case{"9 1 8:9 / /mnt/nodev rw - ext4 /dev/sda9 rw", "", false},
           // A bind is judged by its own path (the walk); its line alone is kept.
           Case{"10 1 8:3 /home/u /srv/userbind rw,relatime - ext4 /dev/sda3 rw", "", true},
           // Memory file systems: their root folder root's alone.
           Case{"2 1 0:40 / /tmp rw,nosuid - tmpfs tmpfs rw,size=100k,mode=1777", "", true},
           Case{"2 1 0:40 / /dev/shm rw,nosuid - tmpfs tmpfs rw", "", true},
           Case{"2 1 0:40 / /run rw,nosuid - tmpfs tmpfs rw,mode=755", "", true},
           Case{"2 1 0:40 / /run/user/1000 rw - tmpfs tmpfs rw,mode=700,uid=1000,gid=1000", "", false},
           Case{"2 1 0:40 / /srv/team rw - tmpfs tmpfs rw,mode=775,gid=1000", "", false},
           Case{"2 1 0:40 / /srv/open rw - tmpfs tmpfs rw,mode=777", "", false},
           Case{"2 1 0:40 / /srv/odd rw - tmpfs tmpfs rw,mode=9x", "", false},
           Case{"2 1 0:41 / /srv/ram rw - ramfs ramfs rw", "", true},
           // A user's fstab mount of an image, and what utab notes.
           Case{"41 1 7:1 / /mnt/usb rw,nosuid,nodev,relatime - ext4 /dev/loop1 rw", "", false},
           Case{"42 1 7:0 / /mnt/noted rw,nosuid,nodev - ext4 /dev/loop0 rw", "", false},
           Case{"43 1 7:0 / /mnt/by\\040name rw,nosuid,nodev - ext4 /dev/loop0 rw", "", false},
           Case{"50 1 8:4 / /mnt/plain rw - ext4 /dev/sda4 rw", "", true},
           // fstab's mount points a user may mount on, mounted or not.
           Case{"1 0 8:2 / / rw - ext4 /dev/sda2 rw", "/mnt/stick", false},
           Case{"1 0 8:2 / / rw - ext4 /dev/sda2 rw", "/mnt/stick/photo.jpg", false},
           Case{"1 0 8:2 / / rw - ext4 /dev/sda2 rw", "/mnt/sticker/photo.jpg", true},
           Case{"1 0 8:2 / / rw - ext4 /dev/sda2 rw", "/mnt", true},
           Case{"1 0 8:2 / / rw - ext4 /dev/sda2 rw", "/mnt/my disk/f", false},
           Case{"1 0 8:2 / / rw - ext4 /dev/sda2 rw", "/srv/shared/f", false},
           Case{"1 0 8:2 / / rw - ext4 /dev/sda2 rw", "/mnt/nouser/f", true},
           Case{"1 0 8:2 / / rw - ext4 /dev/sda2 rw", "/mnt/commented/f", true},
           Case{"1 0 8:2 / / rw - ext4 /dev/sda2 rw", "/none", true},
           Case{"51 1 8:3 / /mnt/stick rw - vfat /dev/sda3 rw", "", false},
           // Loop devices: what the image file holds is what the mount shows.
           Case{"60 1 7:0 / /mnt/img rw - ext4 /dev/loop0 rw", "", true},
           Case{"60 1 7:0 / /snap/core/1 ro - squashfs /dev/loop0 ro", "", true},
           Case{"61 1 7:1 / /mnt/img rw - ext4 /dev/loop1 rw", "", false},
           Case{"62 1 259:0 / /mnt/img rw - ext4 /dev/loop1p1 rw", "", false},
           Case{"63 1 7:2 / /mnt/img rw - ext4 /dev/loop2 rw", "", false},
           Case{"64 1 253:0 / /mnt/img rw - ext4 /dev/mapper/img rw", "", false},
           Case{"65 1 0:48 / /mnt/img rw - btrfs /dev/loop1 rw", "", false},
           // Idmapped: the owners shown are mapped from others'.
           Case{"70 1 8:3 /home/u /srv/idm rw,relatime,idmapped - ext4 /dev/sda3 rw", "", false},
           // Overlays: each of their folders only root can change.
           Case{"3 1 0:41 / /srv rw - overlay overlay rw,lowerdir=/l,upperdir=/u,workdir=/w", "", true},
           Case{"80 1 0:50 / /srv/m rw - overlay overlay "
                "rw,lowerdir=/home/u/lower,upperdir=/srv/upper,workdir=/srv/work",
                "", false},
           Case{"80 1 0:50 / /srv/m rw - overlay overlay rw,lowerdir=/srv/lower,upperdir=/home/u/up,workdir=/srv/work",
                "", false},
           Case{"80 1 0:50 / /srv/m rw - overlay overlay rw,lowerdir=/srv/lower,upperdir=/srv/upper,workdir=/home/u/w",
                "", false},
           Case{"80 1 0:50 / /srv/m rw - overlay overlay rw,lowerdir=/srv/lower:/home/u/l2", "", false},
           Case{"80 1 0:50 / /srv/m rw - overlay overlay rw,lowerdir=/srv/lower:/srv/l2", "", true},
           Case{"80 1 0:50 / /srv/m rw - overlay overlay rw,lowerdir=/srv/lower::/srv/data", "", true},
           Case{"80 1 0:50 / /srv/m rw - overlay overlay rw,lowerdir=/srv/low\\040er", "", true},
           // ",", ":" and "\" of a name, as the kernel shows them.
           Case{"80 1 0:50 / /srv/m rw - overlay overlay rw,lowerdir=/srv/a\\134\\054b\\134:c:/srv/d\\134\\134,uuid=on",
                "", true},
           Case{"80 1 0:50 / /srv/m rw - overlay overlay rw,lowerdir=lower,upperdir=/srv/upper,workdir=/srv/work", "",
                false},
           Case{"80 1 0:50 / /srv/m rw - overlay overlay rw,upperdir=/srv/upper,workdir=/srv/work", "", false},
           // FUSE, network, removable media, a user's options, unknown types.
           Case{"11 1 0:50 / /home/u/fs rw,nosuid,nodev - fuse /dev/fuse rw,user_id=1000,group_id=1000", "", false},
           Case{"12 1 0:51 / /mnt/any rw - fuse.zvfs zvfs rw,user_id=0,group_id=0,allow_other", "", false},
           Case{"13 1 8:17 / /mnt/ntfs rw - fuseblk /dev/sdb1 rw,user_id=0,group_id=0", "", false},
           Case{"14 1 0:52 / /home/u/ssh rw - fuse.sshfs u@host:/ rw,user_id=1000", "", false},
           Case{"15 1 0:53 / /mnt/nfs rw - nfs4 server:/export rw,vers=4.2", "", false},
           Case{"16 1 0:54 / /mnt/share rw - cifs //nas/share rw", "", false},
           Case{"17 1 0:55 / /mnt/smb rw - smb3 //nas/share rw", "", false},
           Case{"18 1 0:56 / /mnt/9p rw - 9p hostshare rw,trans=virtio", "", false},
           Case{"19 1 0:57 / /mnt/ceph rw - ceph 10.0.0.1:6789:/ rw", "", false},
           Case{"20 1 8:2 / /mnt/odd rw - ext4 server:/export rw", "", false},
           Case{"21 1 8:3 / /media/u/STICK rw,nosuid,nodev - ext4 /dev/sda3 rw", "", false},
           Case{"22 1 8:3 / /run/media/u/DISK rw,nosuid,nodev - ext4 /dev/sda3 rw", "", false},
           Case{"23 1 8:3 / /mnt/stick2 rw - vfat /dev/sda3 rw,uid=1000,gid=1000", "", false},
           Case{"24 1 8:3 / /mnt/user rw - ext4 /dev/sda3 rw,user=u", "", false},
           Case{"25 1 0:60 / /mnt/virtio rw - virtiofs share rw", "", false},
           Case{"26 1 0:61 / /proc/sys/fs/binfmt_misc rw - autofs systemd-1 rw", "", false},
           Case{"27 1 8:3 / /mnt/new rw - zvunknownfs /dev/sda3 rw", "", false},
       }) {
    const auto mounts = ParseMountinfo(c.line);
    ASSERT_EQ(mounts.size(), 1u) << c.line;
    const std::string path = *c.path ? std::string(c.path) : mounts[0].mountPoint + "/f";
    SCOPED_TRACE(std::string(c.line) + " at " + path);
    std::vector<std::string> asked;
    const auto rootsAlone = [&](const std::string& p) {
      asked.push_back(p);
      return kRootsPaths.count(p) != 0;
    };
    EXPECT_EQ(KeepsOwnersForRoot(sourcesFor(c.line, sys), mounts[0].mountId, path, rootsAlone), c.kept);
    // A mount the table does not hold is nobody's to trust.
    EXPECT_FALSE(KeepsOwnersForRoot(sourcesFor(c.line, sys), mounts[0].mountId + 1000, path, rootsAlone));
  }
}

// An ACL's binary form: the version, then tag, permissions and id of each
// entry.
struct AclEntry {
  uint16_t tag, perm;
  uint32_t id;
};
std::string acl(std::initializer_list<AclEntry> entries) {
  std::string b;
  const auto put = [&b](uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) b.push_back(char((v >> (8 * i)) & 0xff));
  };
  put(2, 4);
  for (const AclEntry& e : entries) {
    put(e.tag, 2);
    put(e.perm, 2);
    put(e.id, 4);
  }
  return b;
}
constexpr uint16_t kUserObj = 0x01, kUser = 0x02, kGroupObj = 0x04, kGroup = 0x08, kMask = 0x10, kOther = 0x20;
constexpr uint32_t kNoId = 0xffffffff;
// `setfacl -m u:1000:PERM` on a root:disk 0660 node, with the mask `mask`.
std::string userGranted(uint16_t perm, uint16_t mask = 6, uint32_t user = 1000) {
  return acl(
      {{kUserObj, 6, kNoId}, {kUser, perm, user}, {kGroupObj, 6, kNoId}, {kMask, mask, kNoId}, {kOther, 0, kNoId}});
}

// A mount is not root's alone when someone besides root may open a block
// device it stands on (the device, a partition's disk, a device under a
// mapped one, a loop device, which whoever opens it may point at their own
// file): by the node's owner, its bits for others, its group's bits for a
// group a user other than root has, or an ACL entry of a named user or
// group. Each row: the mount (root's image on loop0, a partition, a mapped
// device on a partition), the device whose node differs from root:disk
// 0660, its nodes, and whether the mount keeps its owners for root.
TEST(Mountinfo, AMountOnADeviceSomeoneElseMayOpenIsNotRootsAlone) {
  zvtest::TempTree t;
  buildSys(t);
  const std::string sys = t.path("sys");
  const std::string loop = "60 1 7:0 / /mnt/img ro - ext4 /dev/loop0 ro";
  const std::string partition = "4 1 8:3 / /data rw - xfs /dev/sda3 rw";
  const std::string mapped = "5 1 253:1 / /srv/lv rw - ext4 /dev/mapper/vg-lv rw";
  const auto node = [](uint32_t uid, uint32_t gid, uint32_t mode, std::optional<std::string> a = std::nullopt) {
    return std::vector<Node>{Node{uid, gid, mode, std::move(a)}};
  };
  struct Case {
    const char* what;
    const std::string& line;
    uint64_t dev;
    std::vector<Node> nodes;
    bool kept;
  };
  for (const Case& c : {
           Case{"root:disk 0660", loop, makedev(7, 0), node(0, 6, 0660), true},
           Case{"root:root 0600", loop, makedev(7, 0), node(0, 0, 0600), true},
           Case{"readable by the disk group, which no user has", loop, makedev(7, 0), node(0, 6, 0640), true},
           Case{"an ACL of the owner's and group's entries alone", loop, makedev(7, 0),
                node(0, 6, 0660, acl({{kUserObj, 6, kNoId}, {kGroupObj, 6, kNoId}, {kOther, 0, kNoId}})), true},
           Case{"an ACL that names root", loop, makedev(7, 0), node(0, 6, 0660, userGranted(6, 6, 0)), true},
           Case{"a user's ACL entry the mask lets nothing through", loop, makedev(7, 0),
                node(0, 6, 0600, userGranted(6, 0)), true},
           Case{"a user's ACL entry, read and write", loop, makedev(7, 0), node(0, 6, 0660, userGranted(6)), false},
           Case{"a user's ACL entry, read only", loop, makedev(7, 0), node(0, 6, 0640, userGranted(4, 4)), false},
           Case{"a named group's ACL entry", loop, makedev(7, 0),
                node(0, 6, 0660,
                     acl({{kUserObj, 6, kNoId},
                          {kGroupObj, 6, kNoId},
                          {kGroup, 6, 6},
                          {kMask, 6, kNoId},
                          {kOther, 0, kNoId}})),
                false},
           Case{"an ACL not understood", loop, makedev(7, 0), node(0, 6, 0660, std::string("\x01\x00")), false},
           Case{"open to others", loop, makedev(7, 0), node(0, 6, 0666), false},
           Case{"readable by others", loop, makedev(7, 0), node(0, 6, 0664), false},
           Case{"a group a user has", loop, makedev(7, 0), node(0, 100, 0660), false},
           Case{"a group the databases cannot tell of", loop, makedev(7, 0), node(0, 99, 0660), false},
           Case{"a group a user has, with no bits", loop, makedev(7, 0), node(0, 100, 0600), true},
           Case{"a user's node", loop, makedev(7, 0), node(1000, 6, 0600), false},
           Case{"no node found", loop, makedev(7, 0), {}, false},
           Case{"one of two nodes open to others",
                loop,
                makedev(7, 0),
                {Node{0, 6, 0660, std::nullopt}, Node{0, 6, 0666, std::nullopt}},
                false},
           Case{"the partition's own node", partition, makedev(8, 3), node(0, 6, 0660, userGranted(6)), false},
           Case{"the disk of the partition", partition, makedev(8, 0), node(0, 6, 0666), false},
           Case{"another partition of the disk", partition, makedev(8, 2), node(0, 6, 0666), true},
           Case{"the mapped device's own node", mapped, makedev(253, 1), node(1000, 1000, 0600), false},
           Case{"the partition under the mapped device", mapped, makedev(8, 4), node(0, 6, 0660, userGranted(6)),
                false},
           Case{"the disk under the mapped device", mapped, makedev(8, 0), node(0, 100, 0660), false},
           Case{"no node of the mapped device's disk found", mapped, makedev(8, 0), {}, false},
           Case{"nothing under the mapped device open", mapped, makedev(8, 3), node(0, 6, 0666), true},
       }) {
    SCOPED_TRACE(c.what);
    const auto mounts = ParseMountinfo(c.line);
    ASSERT_EQ(mounts.size(), 1u);
    const MountSources sources = sourcesFor(c.line, sys, kUtab, kFstab, {{c.dev, c.nodes}});
    const auto rootsAlone = [](const std::string& p) { return kRootsPaths.count(p) != 0; };
    EXPECT_EQ(KeepsOwnersForRoot(sources, mounts[0].mountId, mounts[0].mountPoint + "/f", rootsAlone), c.kept);
  }
}

// What the rule cannot read or does not understand is the user's: utab or
// fstab unreadable, a user's mount noted without saying which; and a
// mount point fstab names through a link is a user's where it leads.
TEST(Mountinfo, WhatTheRuleCannotReadLeavesNoMountToRoot) {
  zvtest::TempTree t;
  buildSys(t);
  const std::string sys = t.path("sys");
  const std::string root = "1 0 8:2 / / rw,relatime - ext4 /dev/sda2 rw";
  const auto yes = [](const std::string&) { return true; };
  ASSERT_TRUE(KeepsOwnersForRoot(sourcesFor(root, sys), 1, "/srv/f", yes));
  ASSERT_TRUE(KeepsOwnersForRoot(sourcesFor(root, sys, "", ""), 1, "/srv/f", yes));
  EXPECT_FALSE(KeepsOwnersForRoot(sourcesFor(root, sys, std::nullopt), 1, "/srv/f", yes));
  EXPECT_FALSE(KeepsOwnersForRoot(sourcesFor(root, sys, kUtab, std::nullopt), 1, "/srv/f", yes));
  EXPECT_FALSE(KeepsOwnersForRoot(sourcesFor(root, sys, "SRC=/dev/sdb1 OPTS=user=u\n"), 1, "/srv/f", yes));
  const std::string linked = "/dev/sdc1 /mnt/linked vfat user,noauto 0 0\n";
  EXPECT_FALSE(KeepsOwnersForRoot(sourcesFor(root, sys, "", linked), 1, "/srv/real/f", yes));
  EXPECT_FALSE(KeepsOwnersForRoot(sourcesFor(root, sys, "", linked), 1, "/mnt/linked/f", yes));
  EXPECT_TRUE(KeepsOwnersForRoot(sourcesFor(root, sys, "", linked), 1, "/srv/realm/f", yes));
  // A bind of a folder above a mount point a user may mount on shows what
  // the user mounts there too (the mount propagates to it).
  const std::string table = root + "\n" + "2 1 8:2 /mnt /srv/mntbind rw - ext4 /dev/sda2 rw\n" +
                            "3 1 8:3 / /data rw - xfs /dev/sda3 rw\n" +
                            "4 1 8:3 /pool /srv/poolbind rw - xfs /dev/sda3 rw\n";
  const std::string userPoints = "/dev/sdc1 /mnt/stick vfat users,noauto 0 0\n/dev/sdd1 /data/pool/usb ext4 user 0 0\n";
  struct Bound {
    int id;
    const char* path;
    bool kept;
  };
  for (const Bound& b :
       {Bound{2, "/srv/mntbind/stick/f", false}, Bound{2, "/srv/mntbind/other/f", true},
        Bound{4, "/srv/poolbind/usb/f", false}, Bound{4, "/srv/poolbind/f", true}, Bound{3, "/data/pool/usb", false}}) {
    SCOPED_TRACE(b.path);
    EXPECT_EQ(KeepsOwnersForRoot(sourcesFor(table, sys, "", userPoints), b.id, b.path, yes), b.kept);
  }
  // A sysfs that is not there knows no device.
  EXPECT_FALSE(KeepsOwnersForRoot(sourcesFor(root, t.path("nosys")), 1, "/srv/f", yes));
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
