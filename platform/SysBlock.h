#pragma once
// What kind of disk lies behind a block device, read from sysfs.
//
// /sys/dev/block/MAJ:MIN links to the device's folder. A partition (it has a
// "partition" file) stands on the disk that is its parent folder; a
// device-mapper or md device (its "slaves" folder is not empty) stands on
// every device listed there, which may again be partitions or mapped
// devices. The leaves of that climb are whole disks, each with
// queue/rotational ("0" for solid-state media). A device is solid-state only
// when every leaf says so; a device that is not in sysfs at all (network
// and virtual file systems have device numbers without a block device) is
// not.
#include <cstdint>
#include <string>
#include <vector>

namespace SysBlock {

/// The whole disks under the block device `major:minor`, as sysfs folder
/// paths (canonical), in the order found. Empty when the device is not a
/// block device in `sysRoot` or a leaf cannot be resolved. `sysRoot` is
/// "/sys" except in tests, which pass a fixture tree. Any thread.
std::vector<std::string> LeafDisks(unsigned major, unsigned minor, const std::string& sysRoot = "/sys");

/// True when `major:minor` has at least one leaf disk and every leaf's
/// queue/rotational reads "0". Reads sysfs on every call (no cache).
/// Any thread.
bool IsSolidState(unsigned major, unsigned minor, const std::string& sysRoot = "/sys");

}  // namespace SysBlock
