// The solid-state probe on a fixture /sys tree: partitions climb to their
// disk, mapped devices to every device under them, and the answer is "solid
// state" only when every leaf disk says so.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "platform/SysBlock.h"
#include "zvtest/TempTree.h"

namespace {

// A small sysfs: an NVMe disk (solid) and a SATA disk (rotating), each with
// one partition; dm-0 on both partitions, dm-1 on the NVMe partition only,
// md0 on dm-1, and a disk whose rotational file is missing.
void buildSys(zvtest::TempTree& t) {
  t.text("sys/devices/pci/nvme0n1/queue/rotational", "0\n")
      .text("sys/devices/pci/nvme0n1/nvme0n1p1/partition", "1\n")
      .text("sys/devices/pci/sda/queue/rotational", "1\n")
      .text("sys/devices/pci/sda/sda1/partition", "1\n")
      .dir("sys/devices/virtual/block/dm-0/slaves")
      .link("sys/devices/virtual/block/dm-0/slaves/nvme0n1p1", "../../../../pci/nvme0n1/nvme0n1p1")
      .link("sys/devices/virtual/block/dm-0/slaves/sda1", "../../../../pci/sda/sda1")
      .dir("sys/devices/virtual/block/dm-1/slaves")
      .link("sys/devices/virtual/block/dm-1/slaves/nvme0n1p1", "../../../../pci/nvme0n1/nvme0n1p1")
      .dir("sys/devices/virtual/block/md0/slaves")
      .link("sys/devices/virtual/block/md0/slaves/dm-1", "../../dm-1")
      .dir("sys/devices/pci/vdb")
      .dir("sys/dev/block")
      .link("sys/dev/block/259:0", "../../devices/pci/nvme0n1")
      .link("sys/dev/block/259:1", "../../devices/pci/nvme0n1/nvme0n1p1")
      .link("sys/dev/block/8:0", "../../devices/pci/sda")
      .link("sys/dev/block/8:1", "../../devices/pci/sda/sda1")
      .link("sys/dev/block/253:0", "../../devices/virtual/block/dm-0")
      .link("sys/dev/block/253:1", "../../devices/virtual/block/dm-1")
      .link("sys/dev/block/9:0", "../../devices/virtual/block/md0")
      .link("sys/dev/block/252:16", "../../devices/pci/vdb");
}

struct Case {
  const char* name;
  unsigned major, minor;
  bool solid;
  size_t leaves;
};

TEST(ItemsSysBlock, SolidStateOnFixtureTree) {
  zvtest::TempTree t;
  buildSys(t);
  const std::string sys = t.path("sys");
  const Case cases[] = {
      {"whole solid disk", 259, 0, true, 1},
      {"partition of a solid disk", 259, 1, true, 1},
      {"partition of a rotating disk", 8, 1, false, 1},
      {"mapped over solid and rotating", 253, 0, false, 2},
      {"mapped over solid only", 253, 1, true, 1},
      {"md over a mapped device", 9, 0, true, 1},
      {"disk without a rotational file", 252, 16, false, 1},
      {"device not in sysfs (tmpfs, network)", 0, 45, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(SysBlock::IsSolidState(c.major, c.minor, sys), c.solid);
    EXPECT_EQ(SysBlock::LeafDisks(c.major, c.minor, sys).size(), c.leaves);
  }
}

TEST(ItemsSysBlock, LoopOfSlavesEndsWithoutAnswer) {
  zvtest::TempTree t;
  t.dir("sys/devices/virtual/block/dm-7/slaves")
      .link("sys/devices/virtual/block/dm-7/slaves/dm-7", "../../dm-7")
      .dir("sys/dev/block")
      .link("sys/dev/block/253:7", "../../devices/virtual/block/dm-7");
  EXPECT_TRUE(SysBlock::LeafDisks(253, 7, t.path("sys")).empty());
  EXPECT_FALSE(SysBlock::IsSolidState(253, 7, t.path("sys")));
}

// Where a device's bytes come from: the machine's disks (no file), the
// backing files of loop devices under it (a partition of one, a mapped
// device on one too), or nobody knows (a deleted backing file, a network
// block device, a device not in sysfs).
TEST(ItemsSysBlock, BackingFilesOfLoopDevicesUnderADevice) {
  zvtest::TempTree t;
  buildSys(t);
  t.text("sys/devices/virtual/block/loop0/loop/backing_file", "/srv/images/a b.img\n")
      .text("sys/devices/virtual/block/loop0/loop0p1/partition", "1\n")
      .text("sys/devices/virtual/block/loop1/loop/backing_file", "/srv/old.img (deleted)\n")
      .text("sys/devices/virtual/block/loop2/loop/backing_file", "relative.img\n")
      .dir("sys/devices/virtual/block/dm-5/slaves")
      .link("sys/devices/virtual/block/dm-5/slaves/loop0p1", "../../loop0/loop0p1")
      .link("sys/devices/virtual/block/dm-5/slaves/sda1", "../../../../pci/sda/sda1")
      .dir("sys/devices/virtual/block/dm-6/slaves")
      .dir("sys/devices/virtual/block/nbd0")
      .dir("sys/devices/virtual/block/zram0")
      .link("sys/dev/block/253:6", "../../devices/virtual/block/dm-6")
      .link("sys/dev/block/7:0", "../../devices/virtual/block/loop0")
      .link("sys/dev/block/259:9", "../../devices/virtual/block/loop0/loop0p1")
      .link("sys/dev/block/7:1", "../../devices/virtual/block/loop1")
      .link("sys/dev/block/7:2", "../../devices/virtual/block/loop2")
      .link("sys/dev/block/253:5", "../../devices/virtual/block/dm-5")
      .link("sys/dev/block/43:0", "../../devices/virtual/block/nbd0")
      .link("sys/dev/block/251:0", "../../devices/virtual/block/zram0");
  using Files = std::vector<std::string>;
  struct Row {
    const char* name;
    unsigned major, minor;
    std::optional<Files> files;
  };
  const Files image{"/srv/images/a b.img"};
  for (const Row& r :
       {Row{"a partition of a disk", 8, 1, Files{}}, Row{"mapped over disks", 253, 0, Files{}},
        Row{"md over a mapped device", 9, 0, Files{}}, Row{"a memory disk", 251, 0, Files{}},
        Row{"a loop device", 7, 0, image}, Row{"a partition of a loop device", 259, 9, image},
        Row{"mapped over a loop and a disk", 253, 5, image}, Row{"a deleted backing file", 7, 1, std::nullopt},
        Row{"a relative backing file", 7, 2, std::nullopt}, Row{"a network block device", 43, 0, std::nullopt},
        Row{"a mapped device over nothing", 253, 6, std::nullopt}, Row{"not in sysfs", 0, 45, std::nullopt}}) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(SysBlock::BackingFiles(r.major, r.minor, t.path("sys")), r.files);
  }
}

// A btrfs spans the devices its sysfs folder lists; a device no btrfs
// lists stands alone; a listed device whose number cannot be read leaves
// the answer unknown.
TEST(ItemsSysBlock, BtrfsDevicesAreTheDevicesItsFolderLists) {
  zvtest::TempTree t;
  buildSys(t);
  t.text("sys/devices/pci/nvme0n1/nvme0n1p1/dev", "259:1\n")
      .text("sys/devices/pci/sda/sda1/dev", "8:1\n")
      .dir("sys/fs/btrfs/features")
      .link("sys/fs/btrfs/aaaa/devices/nvme0n1p1", "../../../../devices/pci/nvme0n1/nvme0n1p1")
      .link("sys/fs/btrfs/aaaa/devices/sda1", "../../../../devices/pci/sda/sda1")
      .link("sys/fs/btrfs/bbbb/devices/vdb", "../../../../devices/pci/vdb");
  using Devices = std::vector<std::pair<unsigned, unsigned>>;
  EXPECT_EQ(SysBlock::BtrfsDevices(8, 1, t.path("sys")), (Devices{{259, 1}, {8, 1}}));
  EXPECT_EQ(SysBlock::BtrfsDevices(259, 1, t.path("sys")), (Devices{{259, 1}, {8, 1}}));
  EXPECT_EQ(SysBlock::BtrfsDevices(8, 0, t.path("sys")), (Devices{{8, 0}}));
  EXPECT_EQ(SysBlock::BtrfsDevices(252, 16, t.path("sys")), std::nullopt);  // vdb has no "dev"
}

// The devices a device stands on, each once, itself first: a partition's
// disk, the devices under a mapped or md device and theirs. A device not in
// sysfs, or one on the way whose number cannot be read, leaves it unknown.
TEST(ItemsSysBlock, StackDevicesAreTheDeviceAndEveryDeviceUnderIt) {
  zvtest::TempTree t;
  buildSys(t);
  t.text("sys/devices/pci/nvme0n1/dev", "259:0\n")
      .text("sys/devices/pci/nvme0n1/nvme0n1p1/dev", "259:1\n")
      .text("sys/devices/pci/sda/dev", "8:0\n")
      .text("sys/devices/pci/sda/sda1/dev", "8:1\n")
      .text("sys/devices/virtual/block/dm-1/dev", "253:1\n")
      .text("sys/devices/virtual/block/dm-8/dev", "253:8\n")
      .text("sys/devices/virtual/block/dm-8/uevent", "MAJOR=253\nMINOR=8\nDEVNAME=dm-8\nDEVTYPE=disk\n")
      .text("sys/devices/virtual/block/dm-9/uevent", "MAJOR=253\nDEVNAME=../sda\n")
      .dir("sys/devices/virtual/block/dm-8/slaves")
      .link("sys/devices/virtual/block/dm-8/slaves/vdb", "../../../../pci/vdb")
      .link("sys/dev/block/253:8", "../../devices/virtual/block/dm-8")
      .link("sys/dev/block/253:9", "../../devices/virtual/block/dm-9");
  using Devices = std::vector<std::pair<unsigned, unsigned>>;
  struct Row {
    const char* name;
    unsigned major, minor;
    std::optional<Devices> devices;
  };
  for (const Row& r : {Row{"a whole disk", 8, 0, Devices{{8, 0}}}, Row{"a partition", 8, 1, Devices{{8, 1}, {8, 0}}},
                       Row{"mapped over two partitions", 253, 0, Devices{{253, 0}, {259, 1}, {259, 0}, {8, 1}, {8, 0}}},
                       Row{"md over a mapped device", 9, 0, Devices{{9, 0}, {253, 1}, {259, 1}, {259, 0}}},
                       Row{"mapped over a disk whose number is not there", 253, 8, std::nullopt},
                       Row{"not in sysfs", 0, 45, std::nullopt}}) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(SysBlock::StackDevices(r.major, r.minor, t.path("sys")), r.devices);
  }
  EXPECT_EQ(SysBlock::DeviceName(253, 8, t.path("sys")), std::optional<std::string>("dm-8"));
  EXPECT_EQ(SysBlock::DeviceName(253, 9, t.path("sys")), std::nullopt);  // a name that leaves /dev
  EXPECT_EQ(SysBlock::DeviceName(8, 0, t.path("sys")), std::nullopt);    // no uevent file
}

}  // namespace
