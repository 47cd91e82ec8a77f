#pragma once
// Volumes and item queries, answered from /proc/self/mountinfo.
//
// A volume is a mount; its reference number (vRefNum) is the mount id. The
// list comes from mountinfo only — no statfs/statx of a mount point — so
// every function here except VolumeOfItem's statx fallback is safe on the GUI
// thread even when a network server hangs. Classification: see
// platform/Mountinfo.h (local block devices; network; hidden: tmpfs,
// squashfs, bind mounts; pseudo file systems are no volumes).
//
// Threads: any. VolumeList is a value; Current() reads mountinfo each call
// (IsOnNetworkVolume keeps what it read until the mount table changes).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fs/MacFSErrors.h"
#include "fs/Ref.h"
#include "platform/Mountinfo.h"

namespace MacFS {

struct Volume {
  int32_t vRefNum = 0;     ///< mount id
  std::string mountPoint;  ///< raw path
  std::string name;  ///< label from /dev/disk/by-label, else the mount point's last part; "/" unlabeled: host name
  std::string fsType;
  std::string device;  ///< the mount source ("/dev/sda2", "server:/export")
  uint64_t dev = 0;    ///< makedev(major, minor)
  Platform::MountKind kind = Platform::MountKind::Local;
  bool isBoot = false;  ///< mounted on "/"
  bool readOnly = false;
  bool network() const { return kind == Platform::MountKind::Network; }
  bool hidden() const { return kind == Platform::MountKind::Hidden; }
};

// Extended attribute bits (vMExtendedAttributes) as GetVolAttr reports them.
inline constexpr int32_t kVolSupportsCatSearch = 0x4;     ///< local block-device volumes
inline constexpr int32_t kVolIsNotDisplayed = 0x1000000;  ///< hidden volumes

class VolumeList {
 public:
  /// Volumes of a mountinfo text (pseudo file systems left out). The label
  /// folder is consulted for names (tests pass an empty or fixture folder).
  static VolumeList FromMountinfo(const std::string& text, const std::string& byLabelDir = "/dev/disk/by-label");
  /// The current system's volumes.
  static VolumeList Current();
  /// Makes Current() and CurrentMounts() (and everything built on them) read `text` instead of
  /// /proc/self/mountinfo, and no label folder; "" restores. Tests only.
  static void SetMountinfoForTesting(const std::string& text);

  const std::vector<Volume>& volumes() const { return mVolumes; }
  const Volume* ByRefNum(int32_t vRefNum) const;
  /// The volume whose mount point is the longest prefix of `path` (by
  /// components, byte-exact; no system call). nullptr when none.
  const Volume* ForPath(const std::string& path) const;
  /// Local, visible volumes (the "all local volumes" search targets).
  std::vector<Volume> LocalVisible() const;

 private:
  std::vector<Volume> mVolumes;
};

/// Every mount of the system (pseudo file systems and hidden mounts too), as
/// /proc/self/mountinfo lists them, or the text VolumeList's test seam set.
std::vector<Platform::MountEntry> CurrentMounts();

/// Volume parameters of a mount: attribute bits (0), extended bits
/// (kVolSupportsCatSearch, kVolIsNotDisplayed), network flag and device name.
/// nsvErr when no such volume. Never touches the mount.
OSErr GetVolAttr(int32_t vRefNum, int32_t& attrib, int32_t& extAttrib, bool& network, std::string& deviceName);
/// The root folder of a volume; nullopt (and when `log`, the line
/// "MacFS.RootFSRef vr=<n> err: <code>") when it has none. Stats the mount
/// point: not for network volumes on the GUI thread.
std::optional<Ref> RootFSRef(int32_t vRefNum, bool log);
/// The root folder of the volume holding `item`.
std::optional<Ref> RootFSRef(const Ref& item);
/// A reference for a path (not following a final symlink); nullopt when missing.
std::optional<Ref> MacRef(const std::string& path);
/// The volume holding a path: do-not-display, network, device name; false
/// (hidden true, network false, device "") when unknown. Mountinfo only.
bool GetVolumeInfo(const std::string& path, bool& doNotDisplay, bool& network, std::string& deviceName);
/// The catalog node ID of an item: 2 for a volume's root folder, 0 when missing.
uint32_t MacItemID(const std::string& path);
/// True for local block-device volumes (our catalog search runs on them).
bool VolSupportsCatalogSearch(int32_t vRefNum);
/// The Finder label of an item (0..7); 0 when missing.
int Label(const std::string& path);
void SetLabel(const std::string& path, int label);
// The same queries on a file item.
inline std::optional<Ref> MacRef(const FolderItem& item) {
  return item.IsNull() ? std::nullopt : MacRef(item.NativePath());
}
inline uint32_t MacItemID(const FolderItem& item) { return MacItemID(item.NativePath()); }
inline int Label(const FolderItem& item) { return Label(item.NativePath()); }
inline void SetLabel(const FolderItem& item, int label) { SetLabel(item.NativePath(), label); }
inline bool GetVolumeInfo(const FolderItem& item, bool& doNotDisplay, bool& network, std::string& deviceName) {
  return GetVolumeInfo(item.NativePath(), doNotDisplay, network, deviceName);
}

/// True when `path` (absolute, as given) lies on a network volume; mountinfo
/// only, read again only once the kernel reports that the mount table changed.
bool IsOnNetworkVolume(const std::string& path);
/// True on the thread that runs the Qt event loop (the GUI thread).
bool OnEventLoopThread();

/// The mount id of the item (statx STATX_MNT_ID, not following a final
/// link); 0 on failure.
int32_t VolumeRefNumOf(const std::string& path);
/// The target of a symbolic link (our aliases): its name, the name of the
/// volume it is on, and its path in the colon form ("Volume:dir:name", as
/// `FileManager::ConvertPOSIXToHFSPath` writes it). False when `linkPath`
/// is no link.
bool GetAliasInfo(const std::string& linkPath, std::string& targetName, std::string& volumeName,
                  std::string& targetPath);

}  // namespace MacFS
