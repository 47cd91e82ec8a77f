// The solid-state question by device number, over a fixture /sys tree.
#include <gtest/gtest.h>

#include <sys/sysmacros.h>

#include "fs/DiskProbe.h"
#include "zvtest/TempTree.h"

namespace {

// Points MacIORegistry at a small made-up sysfs tree and asks about devices by number, then uses
// the lookup counter to tell a remembered answer from a fresh read. The root must be set before
// the first question.
TEST(ItemsDiskProbe, AnswersFromSysfsAndKeepsAnswersBriefly) {
  zvtest::TempTree t;
  // 259:2 links to the partition's folder, which has no queue of its own, so the 0 that makes it
  // solid-state has to come from its parent, nvme0n1.
  t.text("sys/devices/nvme0n1/queue/rotational", "0\n")
      .text("sys/devices/nvme0n1/nvme0n1p2/partition", "2\n")
      .text("sys/devices/sda/queue/rotational", " 1 \n")
      .dir("sys/dev/block")
      .link("sys/dev/block/259:2", "../../devices/nvme0n1/nvme0n1p2")
      .link("sys/dev/block/8:0", "../../devices/sda");
  MacIORegistry::SetSysRootForTesting(t.path("sys"));
  struct Case {
    const char* name;
    uint64_t dev;
    bool solid;
  };
  const Case cases[] = {
      {"NVMe partition (major 259 does not fit a 32-bit device number)", makedev(259, 2), true},
      {"rotating disk", makedev(8, 0), false},
      {"no block device (tmpfs)", makedev(0, 45), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as the opposite of the expected answer, so a call that leaves it untouched fails,
    // also for 0:45, which has no link here.
    bool solid = !c.solid;
    MacIORegistry::GetMediaInfo(c.dev, solid);
    EXPECT_EQ(solid, c.solid);
  }
  // A second question within the second is answered from what was read.
  uint64_t before = MacIORegistry::LookupCountForTesting();
  bool solid = false;
  MacIORegistry::GetMediaInfo(makedev(259, 2), solid);
  EXPECT_TRUE(solid);
  EXPECT_EQ(MacIORegistry::LookupCountForTesting(), before);
  MacIORegistry::RefreshDiskPropertiesIfOld(true);
  MacIORegistry::GetMediaInfo(makedev(259, 2), solid);
  // The forced refresh and the repeated question together cost exactly one lookup, so the
  // remembered answer was not used again.
  EXPECT_EQ(MacIORegistry::LookupCountForTesting(), before + 1);
  MacIORegistry::SetSysRootForTesting("");
}

}  // namespace
