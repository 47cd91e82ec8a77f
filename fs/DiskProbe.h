#pragma once
// Is the disk behind a device a solid-state disk? The busy-device marking of
// the attribute collectors asks this when a search starts on a volume: a
// solid-state disk does not suffer from the collectors reading beside the
// search, so it is never marked busy.
//
// The answer comes from sysfs (platform/SysBlock.h) and is kept for one
// second per device, so that the volumes of one search share the lookups.
#include <cstdint>
#include <string>

namespace MacIORegistry {

/// Sets `solidState` to whether every disk under the block device `dev`
/// (a Linux dev_t as makedev() builds it, e.g. from statx's stx_dev_major /
/// stx_dev_minor) is solid-state. False for a device that is not a block
/// device (network, tmpfs, overlay upper layers without one), and whenever
/// the lookup fails. Any thread; answers are cached for one second.
void GetMediaInfo(uint64_t dev, bool& solidState);

/// Drops the cache so that the next question reads sysfs again.
void RefreshDiskPropertiesIfOld(bool force = false);

/// Tests: read `root` instead of "/sys" (empty restores it); drops the cache.
void SetSysRootForTesting(const std::string& root);

/// Tests: how many sysfs lookups have been made since start.
uint64_t LookupCountForTesting();

}  // namespace MacIORegistry
