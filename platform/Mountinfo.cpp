#include "platform/Mountinfo.h"

#include <limits>

#include <fcntl.h>
#include <linux/magic.h>
#include <poll.h>
#include <sys/sysmacros.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <set>
#include <sstream>
#include <utility>

namespace Platform {

uint64_t MountEntry::Dev() const { return makedev(major, minor); }

bool MountEntry::ReadOnly() const {
  std::string_view o = mountOptions;
  size_t start = 0;
  while (start <= o.size()) {
    size_t end = o.find(',', start);
    if (end == std::string_view::npos) end = o.size();
    if (o.substr(start, end - start) == "ro") return true;
    start = end + 1;
  }
  return false;
}

std::string UnescapeMountField(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  auto oct = [](char c) { return c >= '0' && c <= '7'; };
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && oct(s[i + 1]) && oct(s[i + 2]) && oct(s[i + 3])) {
      out.push_back(char(((s[i + 1] - '0') << 6) | ((s[i + 2] - '0') << 3) | (s[i + 3] - '0')));
      i += 3;
      continue;
    }
    out.push_back(s[i]);
  }
  return out;
}

namespace {

std::vector<std::string_view> splitSpaces(std::string_view line) {
  std::vector<std::string_view> f;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && line[i] == ' ') ++i;
    if (i >= line.size()) break;
    size_t j = line.find(' ', i);
    if (j == std::string_view::npos) j = line.size();
    f.push_back(line.substr(i, j - i));
    i = j;
  }
  return f;
}

bool parseInt(std::string_view s, long& out) {
  if (s.empty()) return false;
  long v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    if (v > (std::numeric_limits<int>::max() - (c - '0')) / 10) return false;  // beyond what the fields hold
    v = v * 10 + (c - '0');
  }
  out = v;
  return true;
}

}  // namespace

std::vector<MountEntry> ParseMountinfo(std::string_view text) {
  std::vector<MountEntry> out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    std::string_view line = text.substr(pos, nl - pos);
    pos = nl + 1;
    auto f = splitSpaces(line);
    // id parent major:minor root mountpoint options [optional...] - fstype source superopts
    if (f.size() < 10) continue;
    size_t dash = 6;
    while (dash < f.size() && f[dash] != "-") ++dash;
    if (dash + 3 > f.size()) continue;
    MountEntry m;
    long id = 0, parent = 0, maj = 0, min = 0;
    size_t colon = f[2].find(':');
    if (!parseInt(f[0], id) || !parseInt(f[1], parent) || colon == std::string_view::npos ||
        !parseInt(f[2].substr(0, colon), maj) || !parseInt(f[2].substr(colon + 1), min))
      continue;
    m.mountId = int(id);
    m.parentId = int(parent);
    m.major = uint32_t(maj);
    m.minor = uint32_t(min);
    m.root = UnescapeMountField(f[3]);
    m.mountPoint = UnescapeMountField(f[4]);
    m.mountOptions = std::string(f[5]);
    m.fsType = UnescapeMountField(f[dash + 1]);
    m.source = UnescapeMountField(f[dash + 2]);
    if (dash + 3 < f.size()) m.superOptions = std::string(f[dash + 3]);
    out.push_back(std::move(m));
  }
  return out;
}

std::string ReadMountinfoText() {
  std::ifstream in("/proc/self/mountinfo", std::ios::binary);
  if (!in) return {};
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool MountTableWatch::Changed() {
  if (!mFd.ok()) {
    mFd.reset(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
    return true;
  }
  pollfd p{mFd.get(), POLLPRI, 0};
  return ::poll(&p, 1, 0) != 0 && (p.revents & (POLLPRI | POLLERR | POLLNVAL));
}

bool IsPseudoFsType(std::string_view t) {
  static constexpr std::array<std::string_view, 22> kPseudo = {
      "proc",        "sysfs",    "devtmpfs",   "devpts", "cgroup",    "cgroup2",  "tracefs", "debugfs",
      "securityfs",  "bpf",      "mqueue",     "autofs", "pstore",    "configfs", "fusectl", "hugetlbfs",
      "binfmt_misc", "efivarfs", "rpc_pipefs", "nsfs",   "selinuxfs", "ramfs"};
  return std::find(kPseudo.begin(), kPseudo.end(), t) != kPseudo.end();
}

bool IsNetworkMount(const MountEntry& m) {
  std::string_view t = m.fsType;
  if (t.rfind("nfs", 0) == 0 || t == "cifs" || t == "smb3" || t == "smbfs" || t == "fuse.sshfs" || t == "sshfs" ||
      t == "9p" || t == "ceph" || t == "fuse.ceph" || t == "afs" || t == "ncpfs" || t == "fuse.rclone" ||
      t == "davfs" || t == "fuse.davfs2" || t == "glusterfs" || t == "fuse.glusterfs")
    return true;
  std::string_view s = m.source;
  if (s.rfind("//", 0) == 0) return true;
  // "host:/export" (but not a local device path such as "/dev/sda1")
  size_t colon = s.find(":/");
  if (colon != std::string_view::npos && colon > 0 && s[0] != '/') return true;
  return false;
}

namespace {
bool isLocalType(std::string_view t) {
  static constexpr std::array<std::string_view, 16> kLocal = {
      "ext2", "ext3",    "ext4", "xfs", "btrfs", "vfat",     "exfat",   "ntfs3",
      "ntfs", "fuseblk", "f2fs", "zfs", "jfs",   "reiserfs", "hfsplus", "msdos"};
  return std::find(kLocal.begin(), kLocal.end(), t) != kLocal.end();
}
}  // namespace

bool OwnersKeptLocally(const MountEntry& m) {
  // Local types only: an unknown one may well be a user's or a server's.
  static constexpr std::array<std::string_view, 26> kKept = {
      "ext2", "ext3",     "ext4",  "xfs",   "btrfs",   "f2fs",     "jfs",     "reiserfs", "nilfs2",
      "zfs",  "bcachefs", "tmpfs", "ramfs", "overlay", "squashfs", "erofs",   "iso9660",  "udf",
      "vfat", "msdos",    "exfat", "ntfs",  "ntfs3",   "hfs",      "hfsplus", "ufs"};
  if (std::find(kKept.begin(), kKept.end(), std::string_view(m.fsType)) == kKept.end()) return false;
  if (IsNetworkMount(m)) return false;
  // udisks mounts what a user plugs in (or asks for) there.
  for (std::string_view top : {std::string_view("/media/"), std::string_view("/run/media/")})
    if (m.mountPoint.rfind(top, 0) == 0 || m.mountPoint + "/" == top) return false;
  for (const std::string* options : {&m.mountOptions, &m.superOptions}) {
    std::string_view rest = *options;
    while (!rest.empty()) {
      const size_t comma = rest.find(',');
      const std::string_view option = rest.substr(0, comma);
      rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
      const size_t eq = option.find('=');
      const std::string_view key = option.substr(0, eq);
      const std::string_view value = eq == std::string_view::npos ? std::string_view() : option.substr(eq + 1);
      if (key == "user" || key == "users" || key == "user_id") return false;
      if (key == "uid" && value != "0") return false;
    }
  }
  return true;
}

std::vector<MountKind> ClassifyMounts(const std::vector<MountEntry>& mounts) {
  std::vector<MountKind> kinds;
  kinds.reserve(mounts.size());
  std::set<std::pair<uint32_t, uint32_t>> seenDevices;
  for (const auto& m : mounts) {
    MountKind k;
    if (IsPseudoFsType(m.fsType)) {
      k = MountKind::NotAVolume;
    } else if (IsNetworkMount(m)) {
      k = MountKind::Network;
    } else if (m.mountPoint == "/" && (isLocalType(m.fsType) || m.fsType == "overlay")) {
      k = MountKind::Local;
    } else if (m.fsType == "tmpfs" || m.fsType == "squashfs" || m.fsType == "overlay" || m.fsType == "fuse" ||
               !isLocalType(m.fsType)) {
      k = MountKind::Hidden;
    } else {
      k = MountKind::Local;
    }
    // A later mount of a device already mounted (a bind mount, or another
    // subvolume of the same btrfs) is hidden: the first one is the volume.
    auto key = std::make_pair(m.major, m.minor);
    if (k == MountKind::Local || k == MountKind::Hidden) {
      if (!seenDevices.insert(key).second && m.mountPoint != "/") k = MountKind::Hidden;
    }
    kinds.push_back(k);
  }
  return kinds;
}

bool IsPseudoFsMagic(uint64_t magic) {
  switch (magic) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case TRACEFS_MAGIC:
    case DEBUGFS_MAGIC:
    case SECURITYFS_MAGIC:
    case BPF_FS_MAGIC:
    case 0x19800202:  // mqueue
    case AUTOFS_SUPER_MAGIC:
    case PSTOREFS_MAGIC:
    case 0x62656570:  // configfs
    case 0x65735543:  // fusectl
    case EFIVARFS_MAGIC:
    case NSFS_MAGIC:
    case BINFMTFS_MAGIC: return true;
    default: return false;
  }
}

}  // namespace Platform
