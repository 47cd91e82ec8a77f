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
#include <optional>
#include <string>
#include <utility>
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

/// The devices (as "major:minor") of the btrfs file system that has the
/// device `major:minor` among its devices, as /sys/fs/btrfs/<fsid>/devices
/// lists them (each a link to the device's folder, whose "dev" file holds
/// its number): a btrfs spans them all, while the mount table names one.
/// Just that device when no btrfs lists it; nullopt when a listed device's
/// number cannot be read. Any thread.
std::optional<std::vector<std::pair<unsigned, unsigned>>> BtrfsDevices(unsigned major, unsigned minor,
                                                                       const std::string& sysRoot = "/sys");

/// The block device `major:minor` and every device it stands on, as
/// LeafDisks climbs (the disk a partition lies on, the devices under a
/// mapped or md device, and theirs), each once, the device itself first;
/// the numbers read from each folder's "dev" file. nullopt when the device
/// is not in `sysRoot`, a number cannot be read or the climb cannot be
/// completed. Whoever may open one of these may change what the device
/// shows. Any thread.
std::optional<std::vector<std::pair<unsigned, unsigned>>> StackDevices(unsigned major, unsigned minor,
                                                                       const std::string& sysRoot = "/sys");

/// The name the kernel gives the node of the block device `major:minor`
/// below /dev (DEVNAME in its uevent file: "sda2", "loop0", "dm-1"); nullopt
/// when it cannot be read or is not a plain relative path. Any thread.
std::optional<std::string> DeviceName(unsigned major, unsigned minor, const std::string& sysRoot = "/sys");

/// Where the bytes of the block device `major:minor` come from, climbing
/// as LeafDisks does: the backing files of the loop devices among its
/// leaves (a leaf with a "loop" folder; its loop/backing_file as the kernel
/// names it), none when every leaf is a disk of the machine (a device with
/// a bus, or a memory disk: zram, ram). nullopt when a leaf is of any other
/// kind (a virtual device whose bytes a process serves or that is not
/// known: nbd, ublk, a mapped device over nothing), a loop device's backing
/// file cannot be read or was deleted, or the climb cannot be completed.
/// Any thread.
std::optional<std::vector<std::string>> BackingFiles(unsigned major, unsigned minor,
                                                     const std::string& sysRoot = "/sys");

}  // namespace SysBlock
