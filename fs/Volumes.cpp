/*
 * Turns the mount table into a list of volumes and answers questions about paths and volume
 * numbers from it. FromMountinfo builds the list; Current applies it to the live table, or to the
 * test text when one is set, and most lookups build a fresh list this way, while IsOnNetworkVolume
 * keeps one until the table changes. A volume's number is its mount ID, which VolumeRefNumOf gets
 * for a path from statx, so ByRefNum can find the same volume. ByRefNum and ForPath return
 * pointers into the list, which must outlive them.
 */
#include "core/Exceptions.h"
#include "fs/Volumes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>

#include <QCoreApplication>
#include <QThread>

#include "fs/FileManager.h"
#include "platform/Syscalls.h"

namespace MacFS {

namespace {

std::string lastComponent(const std::string& p) {
  if (p == "/") return "/";
  size_t s = p.rfind('/');
  return s == std::string::npos ? p : p.substr(s + 1);
}

// Labels: /dev/disk/by-label/<escaped label> -> ../../sdXN. The link names
// escape unusual bytes as \xHH. Each label is kept under the link's target
// path and, when that device node exists, under its device number: mountinfo
// names a mapped device (LVM, LUKS) /dev/mapper/<name> while the label link
// points at /dev/dm-N, and only the numbers say they are one device.
struct Labels {
  std::map<std::string, std::string> byPath;
  std::map<uint64_t, std::string> byDevice;
};

Labels labelsByDevice(const std::string& dir) {
  Labels out;
  if (dir.empty()) return out;
  std::error_code ec;
  // A missing or unreadable directory sets ec and ends the loop, so the result is simply empty or
  // partial and volumes fall back to other names.
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    std::string linkName = it->path().filename().string();
    std::error_code ec2;
    auto link = std::filesystem::read_symlink(it->path(), ec2);
    // An entry that is not a symbolic link is skipped; the separate ec2 keeps that failure from
    // ending the loop.
    if (ec2) continue;
    // Resolved by name first: the device node need not exist (fixtures).
    auto target = (link.is_absolute() ? link : std::filesystem::path(dir) / link).lexically_normal();
    std::string label;
    for (size_t i = 0; i < linkName.size(); ++i) {
      // For My\x20Disk the escape starts at i = 2: the digits 20 at 4 and 5 become a space, and i
      // += 3 plus the loop's own step resumes at D, index 6. An escape cut short by the end of the
      // name is copied as it stands.
      if (linkName[i] == '\\' && i + 3 < linkName.size() && linkName[i + 1] == 'x') {
        label.push_back(char(std::strtol(linkName.substr(i + 2, 2).c_str(), nullptr, 16)));
        i += 3;
      } else {
        label.push_back(linkName[i]);
      }
    }
    struct stat st {};
    // Only a block device has a device number in st_rdev that can be compared with a mount's;
    // other nodes are kept by path alone.
    if (::stat(target.c_str(), &st) == 0 && S_ISBLK(st.st_mode)) out.byDevice[uint64_t(st.st_rdev)] = label;
    out.byPath[target.string()] = label;
  }
  return out;
}

std::string hostName() {
  // One byte is held back from gethostname and the buffer is zeroed, so a truncated name still
  // ends in a null.
  char buf[256] = {};
  if (::gethostname(buf, sizeof buf - 1) != 0) return "/";
  return buf;
}

}  // namespace

VolumeList VolumeList::FromMountinfo(const std::string& text, const std::string& byLabelDir) {
  VolumeList list;
  auto mounts = Platform::ParseMountinfo(text);
  auto kinds = Platform::ClassifyMounts(mounts);
  auto labels = labelsByDevice(byLabelDir);
  // kinds runs parallel to mounts, so the same index must be used for both.
  for (size_t i = 0; i < mounts.size(); ++i) {
    if (kinds[i] == Platform::MountKind::NotAVolume) continue;
    const auto& m = mounts[i];
    Volume v;
    v.vRefNum = m.mountId;
    v.mountPoint = m.mountPoint;
    v.fsType = m.fsType;
    v.device = m.source;
    v.dev = m.Dev();
    v.kind = kinds[i];
    v.isBoot = m.mountPoint == "/";
    v.readOnly = m.ReadOnly();
    const std::string* label = nullptr;
    // The device number is tried before the path because a mapped device can have different paths
    // in mountinfo and in the label link.
    if (auto d = labels.byDevice.find(v.dev); d != labels.byDevice.end()) {
      label = &d->second;
    } else if (auto p = labels.byPath.find(m.source); p != labels.byPath.end()) {
      label = &p->second;
    }
    // A label names local volumes only. Otherwise the boot volume takes the host name, and the
    // rest take the last part of the mount point, so /mnt/data becomes data.
    if (label && kinds[i] == Platform::MountKind::Local)
      v.name = *label;
    else if (v.isBoot)
      v.name = hostName();
    else
      v.name = lastComponent(m.mountPoint);
    list.mVolumes.push_back(std::move(v));
  }
  return list;
}

namespace {
std::mutex gTestMu;
std::string gTestMountinfo;
}  // namespace

VolumeList VolumeList::Current() {
  {
    std::lock_guard lk(gTestMu);
    // The empty label directory keeps this machine's disk labels out of results built from test
    // text.
    if (!gTestMountinfo.empty()) return FromMountinfo(gTestMountinfo, "");
  }
  return FromMountinfo(Platform::ReadMountinfoText());
}

std::vector<Platform::MountEntry> CurrentMounts() {
  {
    std::lock_guard lk(gTestMu);
    if (!gTestMountinfo.empty()) return Platform::ParseMountinfo(gTestMountinfo);
  }
  return Platform::ParseMountinfo(Platform::ReadMountinfoText());
}

// Empty text switches back to the live mount table.
void VolumeList::SetMountinfoForTesting(const std::string& text) {
  std::lock_guard lk(gTestMu);
  gTestMountinfo = text;
}

namespace {

// The volumes as last read, kept until the kernel reports a change of the
// mount table: every reference made on the GUI thread asks whether its path
// lies on a network volume, and reading and parsing mountinfo (with its
// label links) each time held the loop half a second for ten thousand items
// on a machine of twenty mounts (19 ms kept), longer with more mounts.
// Made once and never destroyed, so that a thread still asking at exit
// finds it whole.
class NetworkVolumesWatch {
 public:
  bool IsOnNetworkVolume(const std::string& path) {
    std::lock_guard lk(mMu);
    // Changed() is asked first, on every call, and the list is then read if it reports a change or
    // no list exists yet. mMu covers both steps and the lookup, since v points into mList and
    // another thread could replace the list.
    if (mTable.Changed() || !mList) mList.emplace(VolumeList::FromMountinfo(Platform::ReadMountinfoText(), ""));
    const Volume* v = mList->ForPath(path);
    return v && v->network();
  }

 private:
  std::mutex mMu;
  Platform::MountTableWatch mTable;
  std::optional<VolumeList> mList;
};

}  // namespace

bool IsOnNetworkVolume(const std::string& path) {
  {
    std::lock_guard lk(gTestMu);
    // Test text bypasses the kept list and is parsed on each call, so a new text takes effect at
    // once.
    if (!gTestMountinfo.empty()) {
      VolumeList list = VolumeList::FromMountinfo(gTestMountinfo, "");
      const Volume* v = list.ForPath(path);
      return v && v->network();
    }
  }
  static auto* watch = new NetworkVolumesWatch;
  return watch->IsOnNetworkVolume(path);
}

bool OnEventLoopThread() {
  QCoreApplication* app = QCoreApplication::instance();
  // False when no application object exists, as there is then no event loop thread to compare
  // with.
  return app && QThread::currentThread() == app->thread();
}

const Volume* VolumeList::ByRefNum(int32_t vRefNum) const {
  for (const auto& v : mVolumes)
    if (v.vRefNum == vRefNum) return &v;
  return nullptr;
}

// Picks the volume with the longest mount point that contains the path. A plain prefix is not
// enough: /mnt/ab starts with /mnt/a, but the character after the prefix is b, not a slash, so it
// is not under that mount. The equal-size test comes first and accepts the mount point itself. A
// relative path is not under "/".
const Volume* VolumeList::ForPath(const std::string& path) const {
  const Volume* best = nullptr;
  size_t bestLen = 0;
  for (const auto& v : mVolumes) {
    const std::string& mp = v.mountPoint;
    bool under = mp == "/"
                     ? (!path.empty() && path[0] == '/')
                     : (path.compare(0, mp.size(), mp) == 0 && (path.size() == mp.size() || path[mp.size()] == '/'));
    // The later of two mounts on one mount point is the one in force.
    if (under && (mp.size() >= bestLen)) {
      best = &v;
      bestLen = mp.size();
    }
  }
  return best;
}

std::vector<Volume> VolumeList::LocalVisible() const {
  std::vector<Volume> out;
  for (const auto& v : mVolumes)
    if (v.kind == Platform::MountKind::Local) out.push_back(v);
  return out;
}

OSErr GetVolAttr(int32_t vRefNum, int32_t& attrib, int32_t& extAttrib, bool& network, std::string& deviceName) {
  // The outputs are reset before the lookup, so they hold defaults when nsvErr is returned.
  attrib = 0;
  extAttrib = 0;
  network = false;
  deviceName.clear();
  auto list = VolumeList::Current();
  const Volume* v = list.ByRefNum(vRefNum);
  if (!v) return nsvErr;
  if (v->kind == Platform::MountKind::Local) extAttrib |= kVolSupportsCatSearch;
  if (v->kind == Platform::MountKind::Hidden) extAttrib |= kVolIsNotDisplayed;
  network = v->network();
  deviceName = v->device;
  return noErr;
}

std::optional<Ref> RootFSRef(int32_t vRefNum, bool log) {
  auto list = VolumeList::Current();
  const Volume* v = list.ByRefNum(vRefNum);
  // Starts as nsvErr so that the log has the right code when no volume has this number and no path
  // lookup takes place.
  Status st{nsvErr, 0};
  std::optional<Ref> r;
  if (v) r = Ref::FromPOSIXPathWithFollowingSymlinks(v->mountPoint, &st);
  if (!r && log)
    Exceptions::SystemDebugLog("MacFS.RootFSRef vr=" + std::to_string(vRefNum) + " err: " + std::to_string(st.code));
  return r;
}

std::optional<Ref> RootFSRef(const Ref& item) {
  int32_t vr = VolumeRefNumOf(item.Path());
  if (vr == 0) return std::nullopt;
  return RootFSRef(vr, false);
}

std::optional<Ref> MacRef(const std::string& path) { return Ref::FromPOSIXPathNotFollowingSymlink(path); }

bool GetVolumeInfo(const std::string& path, bool& doNotDisplay, bool& network, std::string& deviceName) {
  auto list = VolumeList::Current();
  const Volume* v = list.ForPath(path);
  if (!v) {
    // A path on no known volume is reported as not to be displayed.
    doNotDisplay = true;
    network = false;
    deviceName.clear();
    return false;
  }
  doNotDisplay = v->hidden();
  network = v->network();
  deviceName = v->device;
  return true;
}

uint32_t MacItemID(const std::string& path) {
  auto r = Ref::FromPOSIXPathNotFollowingSymlink(path);
  return r ? r->NodeID() : 0;
}

bool VolSupportsCatalogSearch(int32_t vRefNum) {
  int32_t a, e;
  bool net;
  std::string dev;
  if (GetVolAttr(vRefNum, a, e, net, dev) != noErr) return false;
  return (e & kVolSupportsCatSearch) != 0;
}

int Label(const std::string& path) {
  auto r = Ref::FromPOSIXPathNotFollowingSymlink(path);
  return r ? r->Label() : 0;
}

void SetLabel(const std::string& path, int label) {
  if (auto r = Ref::FromPOSIXPathNotFollowingSymlink(path)) r->SetLabel(label);
}

int32_t VolumeRefNumOf(const std::string& path) {
  struct statx st;
  // The mount ID is the number mountinfo lists, hence comparable with vRefNum. The flags make the
  // call describe a link itself and not trigger an automount.
  if (Platform::Statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_MNT_ID, &st) != 0) return 0;
  // statx can succeed without supplying the mount ID, so its bit in stx_mask is checked; 0 stands
  // for unknown.
  return (st.stx_mask & STATX_MNT_ID) ? int32_t(st.stx_mnt_id) : 0;
}

bool GetAliasInfo(const std::string& linkPath, std::string& targetName, std::string& volumeName,
                  std::string& targetPath) {
  targetName.clear();
  volumeName.clear();
  targetPath.clear();
  char buf[PATH_MAX];
  ssize_t n = ::readlink(linkPath.c_str(), buf, sizeof buf);
  if (n <= 0) return false;
  // readlink adds no terminating null, so the string is built from the returned length.
  std::string target(buf, size_t(n));
  // A relative target counts from the link's own folder: ../c in /a/b/link gives /a/b/../c,
  // normalised below to /a/c. This works on the text alone, so the target need not exist.
  if (target[0] != '/') {
    size_t s = linkPath.rfind('/');
    std::string dir = s == std::string::npos ? "." : s == 0 ? "/" : linkPath.substr(0, s);
    target = dir + "/" + target;
  }
  std::string posix = std::filesystem::path(target).lexically_normal().string();
  // Normalising keeps a trailing slash, and lastComponent would then return an empty name; "/"
  // itself is left alone.
  if (posix.size() > 1 && posix.back() == '/') posix.pop_back();
  targetName = lastComponent(posix);
  auto list = VolumeList::Current();
  if (const Volume* v = list.ForPath(posix)) volumeName = v->name;
  targetPath = FileManager::ConvertPOSIXToHFSPath(posix);
  return !targetName.empty();
}

}  // namespace MacFS
