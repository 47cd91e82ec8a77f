#pragma once
// /proc/self/mountinfo: parsing and classification of mounts.
//
// Pure functions over the text (tests feed fixture text); ReadMountinfoText()
// and MountTableWatch alone touch the system, and they read or poll one
// /proc file — no statfs or statx of any mount, so they are safe on the GUI
// thread even with hung network mounts.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/UniqueFd.h"

namespace Platform {

struct MountEntry {
  int mountId = 0;
  int parentId = 0;
  uint32_t major = 0;
  uint32_t minor = 0;
  std::string root;        ///< root of the mount within its file system (unescaped)
  std::string mountPoint;  ///< unescaped raw bytes
  std::string mountOptions;
  std::string fsType;  ///< e.g. "ext4", "fuse.sshfs"
  std::string source;  ///< unescaped; "/dev/sda2", "server:/export", "//nas/share"
  std::string superOptions;
  uint64_t Dev() const;   ///< makedev(major, minor)
  bool ReadOnly() const;  ///< "ro" in the mount options
};

enum class MountKind {
  Local,       ///< a block-device file system: a volume the user sees
  Network,     ///< nfs*, cifs/smb3, fuse.sshfs, 9p, ceph, "host:/..." or "//host/..." sources
  Hidden,      ///< squashfs, tmpfs, a later mount of an already mounted device (bind)
  NotAVolume,  ///< pseudo file systems: proc, sysfs, devtmpfs, devpts, cgroup*, ...
};

/// Decodes "\040"-style octal escapes; other bytes stay.
std::string UnescapeMountField(std::string_view s);
/// Parses the whole text; malformed lines are skipped.
std::vector<MountEntry> ParseMountinfo(std::string_view text);
/// Reads /proc/self/mountinfo ("" when it cannot).
std::string ReadMountinfoText();

/// Tells whether this process's mount table may have changed since last
/// asked: a descriptor of mountinfo, which the kernel marks (POLLPRI) when a
/// mount is made, moved or taken away. Not thread-safe: its owner locks.
class MountTableWatch {
 public:
  /// True the first time, after a change, and always when mountinfo cannot
  /// be opened. The descriptor is opened before the caller reads the table,
  /// so a change between the two reads the table again, never goes unseen.
  bool Changed();

 private:
  UniqueFd mFd;
};

/// True for the pseudo file-system types a walk never enters and the volume
/// list never shows.
bool IsPseudoFsType(std::string_view fsType);
/// True for a network file system by type or by source form.
bool IsNetworkMount(const MountEntry& m);
/// True when the kernel of this machine keeps the owners and modes of the
/// mount's items and no ordinary user chose them: a local disk or memory
/// file system (ext4, xfs, btrfs, tmpfs, overlay ...) as the administrator
/// mounted it. False for FUSE (fuse, fuse.*, fuseblk: its server, perhaps a
/// user's, answers every owner), a network file system (its server decides),
/// a type not known to be local, and a volume mounted for a user: options
/// naming a user (user=, user_id=, uid= other than 0) or a removable volume
/// that udisks mounted under /media or /run/media.
bool OwnersKeptLocally(const MountEntry& m);
/// Classifies each entry of `mounts` (same order). A device seen earlier in
/// the list (same major:minor) makes later entries Hidden (bind mounts),
/// except that "/" is always Local when it is a local type or overlay.
std::vector<MountKind> ClassifyMounts(const std::vector<MountEntry>& mounts);
/// True when the statfs f_type magic is a pseudo file system (proc, sysfs, ...).
bool IsPseudoFsMagic(uint64_t magic);

}  // namespace Platform
