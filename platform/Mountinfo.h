#pragma once
// /proc/self/mountinfo: parsing and classification of mounts.
//
// Pure functions over the text (tests feed fixture text); ReadMountinfoText()
// and MountTableWatch alone touch the system, and they read or poll one
// /proc file — no statfs or statx of any mount, so they are safe on the GUI
// thread even with hung network mounts.
#include <cstdint>
#include <functional>
#include <optional>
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
/// What the rule for trusting a mount reads besides the mount table, each
/// as the system has it (System) or as a test gives it. The texts are
/// parsed once when it is made.
class MountSources {
 public:
  /// The device number of a block device's path (a btrfs mount's source,
  /// "/dev/sda3"); nullopt when it names none.
  using DeviceOfPath = std::function<std::optional<uint64_t>(const std::string& path)>;
  /// A path with its links resolved (realpath); nullopt when it cannot be.
  using Resolve = std::function<std::optional<std::string>(const std::string& path)>;
  /// A block device's node: who may open it.
  struct Node {
    uint32_t uid = 0;
    uint32_t gid = 0;
    uint32_t mode = 0;               ///< the permission bits
    std::optional<std::string> acl;  ///< system.posix_acl_access; nullopt for none
  };
  /// The nodes of the block device `dev` (its number); empty when none is
  /// found or one cannot be read.
  using NodesOf = std::function<std::vector<Node>(uint64_t dev)>;
  /// Whether a user other than root has the group `gid`: one its entry
  /// lists, or one whose own group it is; nullopt when that cannot be read.
  using GroupHasOthers = std::function<std::optional<bool>(uint32_t gid)>;

  /// `utab` and `fstab` are the texts of /run/mount/utab (where mount(8)
  /// notes a mount it made for a user: "OPTS=user=NAME") and /etc/fstab, ""
  /// for a file that is not there, nullopt for one that could not be read;
  /// `sysRoot` is where the block devices' folders are read (SysBlock).
  MountSources(std::vector<MountEntry> mounts, std::optional<std::string> utab, std::optional<std::string> fstab,
               std::string sysRoot, DeviceOfPath deviceOfPath, NodesOf nodesOf, GroupHasOthers groupHasOthers,
               Resolve resolve = {});
  /// The system's: the given table (the process's mountinfo), utab, fstab,
  /// /sys, stat(2), realpath(3), the device nodes in /dev
  /// (/dev/block/MAJ:MIN and the kernel's name for the device, each a block
  /// device of that number, with its ACL) and the group and password
  /// databases (each group asked once).
  static MountSources System(std::vector<MountEntry> mounts);

  const std::vector<MountEntry>& mounts() const { return mMounts; }

 private:
  friend bool KeepsOwnersForRoot(const MountSources&, int, std::string_view,
                                 const std::function<bool(const std::string&)>&);
  struct UserMount {
    std::string id;  ///< the mount id ("" when the line has none)
    std::string target;
  };
  std::vector<MountEntry> mMounts;
  bool mUnreadable = false;                   ///< utab or fstab could not be read, or is not understood
  std::vector<UserMount> mUserMounts;         ///< utab lines of mounts made for a user
  std::vector<std::string> mUserMountPoints;  ///< fstab's mount points a user may mount on (and where they lead)
  std::string mSysRoot;
  DeviceOfPath mDeviceOfPath;
  NodesOf mNodesOf;
  GroupHasOthers mGroupHasOthers;
};

/// The one rule that decides whether the owners and modes a mount shows are
/// root's to decide alone, so that what root finds on it stays what it is:
/// the mount of id `mountId` (found in the sources' table; none known is
/// nobody's to trust), reached at `path` (absolute, the walked path on it).
/// True only when all of these hold:
///  (a) its type is a local disk file system (ext4, xfs, btrfs, vfat ...)
///      on block devices whose bytes are the machine's (a btrfs: every
///      device it lists), or a memory file
///      system (tmpfs, ramfs) whose root folder is root's alone (no uid=
///      but 0, no mode= that others may write but a sticky one);
///  (b) root made it, not for a user: no option naming a user (user=,
///      users, user_id=, uid= but 0), no line of utab with user= for it,
///      neither its mount point nor `path` nor a folder above `path` named
///      in fstab by a line with user, users, owner or group, nor shown
///      by a bind of a folder above such a line's mount point (a user may
///      mount there at any time), not a desktop's removable-media mount
///      (under /media or /run/media);
///  (c) it is not idmapped (the owners shown are mapped from others');
///  (d) a loop device under it (also under a mapped device) has a backing
///      file that `onlyRootCanChange` passes: the file's bytes are what the
///      mount shows;
///  (e) an overlay's lower folders, upper folder and work folder each pass
///      `onlyRootCanChange` (a bind is judged by its own path, by the
///      walk);
///  (f) nobody but root may open a block device it stands on (the device,
///      a partition's disk, the devices under a mapped one, a loop device:
///      whoever holds a loop device open may point it at another file): each
///      one's node is root's, with no read or write bit for others, none for
///      its group unless no user but root has that group, and no ACL entry
///      for a named user but root or a named group with read or write.
/// False for FUSE (its server answers every owner), a network file system
/// (its server decides), a type not known, and whatever the sources cannot
/// tell (utab or fstab unreadable, a device not in /sys, a device node not
/// found or not readable, a group the databases cannot tell of, an
/// overlay's options not understood). `onlyRootCanChange` is the walk of the layer
/// above, which asks this rule again for the mounts on its way (bounded
/// there). Any thread.
bool KeepsOwnersForRoot(const MountSources& sources, int mountId, std::string_view path,
                        const std::function<bool(const std::string&)>& onlyRootCanChange);
/// Classifies each entry of `mounts` (same order). A device seen earlier in
/// the list (same major:minor) makes later entries Hidden (bind mounts),
/// except that "/" is always Local when it is a local type or overlay.
std::vector<MountKind> ClassifyMounts(const std::vector<MountEntry>& mounts);
/// True when the statfs f_type magic is a pseudo file system (proc, sysfs, ...).
bool IsPseudoFsMagic(uint64_t magic);

}  // namespace Platform
