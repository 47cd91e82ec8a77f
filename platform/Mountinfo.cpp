#include "platform/Mountinfo.h"

#include <limits>

#include <fcntl.h>
#include <grp.h>
#include <linux/magic.h>
#include <poll.h>
#include <pwd.h>
#include <sys/sysmacros.h>
#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <cerrno>
#include <cstdlib>

#include <algorithm>
#include <array>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <utility>

#include "platform/PosixAcl.h"
#include "platform/SysBlock.h"
#include "platform/Xattr.h"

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

namespace {

// The options of a mount-option field, split at its commas: key and value
// (empty without "=").
std::vector<std::pair<std::string_view, std::string_view>> splitOptions(std::string_view options) {
  std::vector<std::pair<std::string_view, std::string_view>> out;
  while (!options.empty()) {
    const size_t comma = options.find(',');
    const std::string_view option = options.substr(0, comma);
    options = comma == std::string_view::npos ? std::string_view() : options.substr(comma + 1);
    const size_t eq = option.find('=');
    out.emplace_back(option.substr(0, eq), eq == std::string_view::npos ? std::string_view() : option.substr(eq + 1));
  }
  return out;
}

bool namesAUser(std::string_view key) { return key == "user" || key == "users" || key == "owner" || key == "group"; }

// Whether `path` is `folder` or lies below it (by components, byte-exact).
bool atOrBelow(std::string_view path, std::string_view folder) {
  if (folder == "/") return !path.empty() && path[0] == '/';
  return path.rfind(folder, 0) == 0 && (path.size() == folder.size() || path[folder.size()] == '/');
}

// A folder and a path below it ("" or starting with "/").
std::string joinedPath(const std::string& folder, const std::string& below) {
  if (folder == "/") return below.empty() ? folder : below;
  return folder + below;
}

std::string withoutTrailingSlashes(std::string p) {
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  return p;
}

// A whole small file: "" when it is not there, nullopt when it cannot be
// read (or is larger than any such table).
std::optional<std::string> readTable(const char* path) {
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return errno == ENOENT ? std::optional<std::string>(std::string()) : std::nullopt;
  constexpr size_t kMax = 16u << 20;
  std::string text;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || text.size() + size_t(n) > kMax) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buf, size_t(n));
  }
  ::close(fd);
  return text;
}

// The lines of a text, each split at its blanks (spaces and tabs).
std::vector<std::vector<std::string_view>> tableLines(std::string_view text) {
  std::vector<std::vector<std::string_view>> lines;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t nl = text.find('\n', pos);
    if (nl == std::string_view::npos) nl = text.size();
    const std::string_view line = text.substr(pos, nl - pos);
    pos = nl + 1;
    std::vector<std::string_view> fields;
    size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
      if (i >= line.size()) break;
      size_t j = i;
      while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != '\r') ++j;
      fields.push_back(line.substr(i, j - i));
      i = j;
    }
    lines.push_back(std::move(fields));
  }
  return lines;
}

constexpr std::array<std::string_view, 23> kDiskTypes = {
    "ext2",   "ext3",  "ext4",     "xfs",      "btrfs", "f2fs",    "jfs", "reiserfs",
    "nilfs2", "zfs",   "bcachefs", "squashfs", "erofs", "iso9660", "udf", "vfat",
    "msdos",  "exfat", "ntfs",     "ntfs3",    "hfs",   "hfsplus", "ufs"};

// An overlay's folder as its options show it: mountinfo's octal escapes,
// then overlay's own backslash before a ",", ":" or "\" of a name.
std::string overlayFolder(std::string_view shown) {
  const std::string decoded = UnescapeMountField(shown);
  std::string out;
  for (size_t i = 0; i < decoded.size(); ++i) {
    if (decoded[i] == '\\' && i + 1 < decoded.size()) ++i;
    out.push_back(decoded[i]);
  }
  return out;
}

// An overlay's folders from its super options: the lower ones (":"
// between them, "::" before data-only ones), the upper and the work folder.
// Empty when it names no lower folder.
std::vector<std::string> overlayFolders(std::string_view superOptions) {
  std::vector<std::string> folders;
  bool lower = false;
  for (const auto& [key, value] : splitOptions(superOptions)) {
    if (key == "lowerdir" || key == "lowerdir+" || key == "datadir+") {
      // A ":" of a name is shown after an escaped backslash ("\134:").
      size_t from = 0;
      for (size_t i = 0; i <= value.size(); ++i) {
        if (i < value.size() && (value[i] != ':' || (i >= 4 && value.substr(i - 4, 4) == "\\134"))) continue;
        if (i > from) {
          folders.push_back(overlayFolder(value.substr(from, i - from)));
          lower = true;
        }
        from = i + 1;
      }
    } else if (key == "upperdir" || key == "workdir") {
      folders.push_back(overlayFolder(value));
    }
  }
  if (!lower) folders.clear();
  return folders;
}

}  // namespace

MountSources::MountSources(std::vector<MountEntry> mounts, std::optional<std::string> utab,
                           std::optional<std::string> fstab, std::string sysRoot, DeviceOfPath deviceOfPath,
                           NodesOf nodesOf, GroupHasOthers groupHasOthers, Resolve resolve)
    : mMounts(std::move(mounts)),
      mSysRoot(std::move(sysRoot)),
      mDeviceOfPath(std::move(deviceOfPath)),
      mNodesOf(std::move(nodesOf)),
      mGroupHasOthers(std::move(groupHasOthers)) {
  if (!utab || !fstab) {
    mUnreadable = true;
    return;
  }
  // utab: "ID=… SRC=… TARGET=… ROOT=… OPTS=…", values escaped as in mountinfo.
  for (const auto& fields : tableLines(*utab)) {
    UserMount m;
    bool forUser = false;
    for (std::string_view f : fields) {
      const size_t eq = f.find('=');
      if (eq == std::string_view::npos) continue;
      const std::string_view key = f.substr(0, eq), value = f.substr(eq + 1);
      if (key == "ID") m.id = std::string(value);
      if (key == "TARGET") m.target = withoutTrailingSlashes(UnescapeMountField(value));
      if (key == "OPTS")
        for (const auto& [k, v] : splitOptions(value)) forUser = forUser || namesAUser(k);
    }
    if (!forUser) continue;
    if (m.id.empty() && m.target.empty()) mUnreadable = true;  // a user's mount, but which?
    mUserMounts.push_back(std::move(m));
  }
  // fstab: "source mountpoint type options …"; comments start with "#".
  for (const auto& fields : tableLines(*fstab)) {
    if (fields.size() < 4 || fields[0].front() == '#') continue;
    bool forUser = false;
    for (const auto& [k, v] : splitOptions(fields[3])) forUser = forUser || namesAUser(k);
    if (!forUser) continue;
    std::string point = withoutTrailingSlashes(UnescapeMountField(fields[1]));
    if (point.empty() || point[0] != '/') continue;  // swap, "none"
    // mount(8) mounts on the folder the line's path leads to.
    if (resolve)
      if (std::optional<std::string> real = resolve(point); real && *real != point) mUserMountPoints.push_back(*real);
    mUserMountPoints.push_back(std::move(point));
  }
  // A bind of a folder at or above such a mount point shows that folder
  // elsewhere too, and a mount made on it there as well (propagation).
  const size_t named = mUserMountPoints.size();
  for (size_t i = 0; i < named; ++i) {
    const std::string point = mUserMountPoints[i];
    for (const MountEntry& on : mMounts) {
      if (!atOrBelow(point, on.mountPoint)) continue;
      // The folder's path within the file system of a mount it lies on.
      const std::string inFs = joinedPath(on.root, point.substr(on.mountPoint == "/" ? 0 : on.mountPoint.size()));
      for (const MountEntry& bind : mMounts)
        if (&bind != &on && bind.major == on.major && bind.minor == on.minor && atOrBelow(inFs, bind.root))
          mUserMountPoints.push_back(joinedPath(bind.mountPoint, inFs.substr(bind.root == "/" ? 0 : bind.root.size())));
    }
  }
}

namespace {

// The nodes of a block device in /dev: /dev/block/MAJ:MIN (udev's link) and
// the kernel's own name for it, each only when it is a block device of that
// number (another node is not this device's).
std::vector<MountSources::Node> systemNodesOf(uint64_t dev) {
  const unsigned maj = major(dev), min = minor(dev);
  std::vector<std::string> paths{"/dev/block/" + std::to_string(maj) + ":" + std::to_string(min)};
  if (const std::optional<std::string> name = SysBlock::DeviceName(maj, min)) paths.push_back("/dev/" + *name);
  std::vector<MountSources::Node> nodes;
  for (const std::string& path : paths) {
    const UniqueFd fd(::open(path.c_str(), O_PATH | O_CLOEXEC));
    if (!fd.ok() && (errno == ENOENT || errno == ENOTDIR)) continue;
    struct stat st {};
    if (!fd.ok() || ::fstat(fd.get(), &st) != 0) return {};
    if (!S_ISBLK(st.st_mode) || st.st_rdev != dev) continue;
    MountSources::Node node{uint32_t(st.st_uid), uint32_t(st.st_gid), uint32_t(st.st_mode & 07777), std::nullopt};
    node.acl = GetXattrFd(fd.get(), "system.posix_acl_access");
    if (!node.acl && errno != ENODATA && errno != ENOTSUP && errno != EOPNOTSUPP) return {};
    nodes.push_back(std::move(node));
  }
  return nodes;
}

// getpwent walks the password database from one position per process.
std::mutex gPasswdWalk;

// Whether a user other than root has the group `gid`, by the group and
// password databases (NSS): a member its entry lists (whose name is not a
// user of id 0), or a user whose own group it is.
std::optional<bool> systemGroupHasOthers(uint32_t gid) {
  std::vector<char> buf(16384);
  const auto grow = [&buf](int rc) {
    if (rc != ERANGE || buf.size() >= (size_t(1) << 24)) return false;
    buf.resize(buf.size() * 2);
    return true;
  };
  struct group gr {};
  struct group* entry = nullptr;
  int rc;
  while (grow(rc = ::getgrgid_r(gid_t(gid), &gr, buf.data(), buf.size(), &entry))) {}
  if (rc != 0) return std::nullopt;
  std::vector<std::string> members;
  if (entry)
    for (char** m = gr.gr_mem; m && *m; ++m) members.emplace_back(*m);
  for (const std::string& name : members) {
    struct passwd pw {};
    struct passwd* user = nullptr;
    while (grow(rc = ::getpwnam_r(name.c_str(), &pw, buf.data(), buf.size(), &user))) {}
    if (rc != 0 || !user || user->pw_uid != 0) return true;
  }
  std::lock_guard lock(gPasswdWalk);
  ::setpwent();
  std::optional<bool> others = false;
  for (;;) {
    struct passwd pw {};
    struct passwd* user = nullptr;
    rc = ::getpwent_r(&pw, buf.data(), buf.size(), &user);
    if (grow(rc)) continue;
    if (rc == ENOENT) break;
    if (rc != 0 || !user) {
      others = std::nullopt;
      break;
    }
    if (user->pw_gid == gid_t(gid) && user->pw_uid != 0) {
      others = true;
      break;
    }
  }
  ::endpwent();
  return others;
}

}  // namespace

MountSources MountSources::System(std::vector<MountEntry> mounts) {
  // Each group is asked once for this reading of the sources.
  struct Groups {
    std::mutex mutex;
    std::map<uint32_t, std::optional<bool>> known;
  };
  auto groups = std::make_shared<Groups>();
  return MountSources(
      std::move(mounts), readTable("/run/mount/utab"), readTable("/etc/fstab"), "/sys",
      [](const std::string& path) -> std::optional<uint64_t> {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0 || !S_ISBLK(st.st_mode)) return std::nullopt;
        return uint64_t(st.st_rdev);
      },
      systemNodesOf,
      [groups](uint32_t gid) {
        std::lock_guard lock(groups->mutex);
        auto it = groups->known.find(gid);
        if (it == groups->known.end()) it = groups->known.emplace(gid, systemGroupHasOthers(gid)).first;
        return it->second;
      },
      [](const std::string& path) -> std::optional<std::string> {
        char buf[PATH_MAX];
        if (!::realpath(path.c_str(), buf)) return std::nullopt;
        return std::string(buf);
      });
}

bool KeepsOwnersForRoot(const MountSources& s, int mountId, std::string_view path,
                        const std::function<bool(const std::string&)>& onlyRootCanChange) {
  if (s.mUnreadable) return false;
  const MountEntry* found = nullptr;
  for (const MountEntry& e : s.mMounts)
    if (e.mountId == mountId) found = &e;
  if (!found) return false;
  const MountEntry& m = *found;

  // (b) made by root, not for a user.
  for (const std::string& point : s.mUserMountPoints)
    if (atOrBelow(path, point) || atOrBelow(m.mountPoint, point)) return false;
  const std::string id = std::to_string(mountId);
  for (const MountSources::UserMount& u : s.mUserMounts)
    if (u.id == id || (!u.target.empty() && u.target == m.mountPoint)) return false;
  // udisks mounts what a user plugs in (or asks for) there.
  for (std::string_view top : {std::string_view("/media"), std::string_view("/run/media")})
    if (atOrBelow(m.mountPoint, top)) return false;
  if (IsNetworkMount(m)) return false;
  std::optional<unsigned> mode;
  for (const std::string* options : {&m.mountOptions, &m.superOptions}) {
    for (const auto& [key, value] : splitOptions(*options)) {
      if (key == "user" || key == "users" || key == "user_id") return false;
      if (key == "uid" && value != "0") return false;
      if (key == "idmapped") return false;  // (c)
      if (key == "mode" && options == &m.superOptions) {
        unsigned v = 0;
        for (char c : value) v = c >= '0' && c <= '7' && v < 010000 ? v * 8 + unsigned(c - '0') : ~0u;
        mode = value.empty() ? ~0u : v;
      }
    }
  }

  const std::string_view type = m.fsType;
  // (a) a memory file system whose root folder is root's alone.
  if (type == "tmpfs" || type == "ramfs") {
    const unsigned rootMode = mode.value_or(type == "tmpfs" ? 01777u : 0755u);
    if (rootMode > 07777u) return false;
    return !(rootMode & 022u) || (rootMode & 01000u);
  }
  // (e) an overlay shows its folders.
  if (type == "overlay") {
    const std::vector<std::string> folders = overlayFolders(m.superOptions);
    if (folders.empty()) return false;
    for (const std::string& f : folders)
      if (!onlyRootCanChange(f)) return false;
    return true;
  }
  // (a) a local disk file system, (d) on the machine's disks or on files
  // only root can change.
  if (std::find(kDiskTypes.begin(), kDiskTypes.end(), type) == kDiskTypes.end()) return false;
  std::optional<uint64_t> dev;
  if (m.major != 0)
    dev = m.Dev();
  else if (m.source.rfind("/dev/", 0) == 0 && s.mDeviceOfPath)
    dev = s.mDeviceOfPath(m.source);  // btrfs, bcachefs: an anonymous device number
  if (!dev) return false;
  // A btrfs spans every device it lists, the mount table names one.
  using Devices = std::vector<std::pair<unsigned, unsigned>>;
  const std::optional<Devices> devices = type == "btrfs" ? SysBlock::BtrfsDevices(major(*dev), minor(*dev), s.mSysRoot)
                                                         : std::optional<Devices>(Devices{{major(*dev), minor(*dev)}});
  if (!devices || devices->empty()) return false;
  // (f) Who may open a device's node may change what it shows: write to a
  // disk, point a loop device at a file of theirs (LOOP_CHANGE_FD, LOOP_CLR_FD
  // ask for no more than a descriptor, read-only too). The node's group
  // counts as someone else's only when a user other than root has it (a
  // listed member, or a user whose own group it is; a group the databases
  // cannot tell of counts too): the disk nodes of most systems are
  // root:disk 0660 and "disk" has no member, and to count every group but
  // root's would make every disk someone else's.
  const auto othersMayOpen = [&s](uint64_t dev) {
    // Read or write, in the bits of others, of the group (<< 3) and of an
    // ACL entry alike.
    constexpr unsigned kOpen = kAclRead | kAclWrite;
    const std::vector<MountSources::Node> nodes = s.mNodesOf ? s.mNodesOf(dev) : std::vector<MountSources::Node>();
    if (nodes.empty()) return true;
    for (const MountSources::Node& node : nodes) {
      if (node.uid != 0 || (node.mode & kOpen)) return true;
      if ((node.mode >> 3) & kOpen)
        if (!s.mGroupHasOthers || s.mGroupHasOthers(node.gid).value_or(true)) return true;
      if (node.acl && AclGrantsOthers(*node.acl, kOpen).value_or(true)) return true;
    }
    return false;
  };
  for (const auto& [maj, min] : *devices) {
    const std::optional<Devices> stack = SysBlock::StackDevices(maj, min, s.mSysRoot);
    if (!stack) return false;
    for (const auto& [dmaj, dmin] : *stack)
      if (othersMayOpen(makedev(dmaj, dmin))) return false;
    const std::optional<std::vector<std::string>> files = SysBlock::BackingFiles(maj, min, s.mSysRoot);
    if (!files) return false;
    for (const std::string& f : *files)
      if (!onlyRootCanChange(f)) return false;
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
