/*
 * Answers questions about a block device by walking the sysfs tree under sysRoot. Each query
 * starts from the link dev/block/MAJ:MIN; most resolve it to a canonical folder, so that devices
 * reached by different links compare equal as strings. LeafDisks climbs with collect() to the
 * whole disks, and IsSolidState and BackingFiles judge those leaves; StackDevices climbs with
 * stack() and gathers the numbers on the way. A climb that fails part way gives no partial answer,
 * since a missing device could turn a caller's conclusion around. Nothing is cached between calls.
 */
#include "platform/SysBlock.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SysBlock {
namespace {

// A mapped device can stand on mapped devices in turn (LVM on LUKS on md on
// partitions); real stacks are a handful deep. The bound only stops a
// malformed or fixture tree from recursing without end.
constexpr int kMaxDepth = 16;

bool canonical(const std::string& p, std::string& out) {
  char buf[PATH_MAX];
  if (!::realpath(p.c_str(), buf)) return false;
  out = buf;
  return true;
}

bool exists(const std::string& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0;
}

// A folder that cannot be opened gives the same empty list as an empty one, which is how a device
// without "slaves" becomes a leaf. Sorting makes the result independent of readdir's order.
std::vector<std::string> listNames(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (struct dirent* e = ::readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(std::move(n));
  }
  ::closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// Reads once, at most 64 bytes, and trims blanks at both ends and newlines at the end, so "0\n"
// becomes "0". An empty file succeeds with an empty string.
bool readSmallFile(const std::string& p, std::string& out) {
  int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char buf[64];
  ssize_t n;
  do {
    n = ::read(fd, buf, sizeof buf);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  if (n < 0) return false;
  out.assign(buf, static_cast<size_t>(n));
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ' || out.back() == '\t')) out.pop_back();
  size_t b = out.find_first_not_of(" \t");
  out.erase(0, b == std::string::npos ? out.size() : b);
  return true;
}

// Appends the leaves under `dir`; false when the climb cannot be completed.
bool collect(std::string dir, int depth, std::vector<std::string>& leaves) {
  if (depth > kMaxDepth) return false;
  // A partition is replaced by its disk before the slaves are listed: .../sda/sda2 goes on as
  // .../sda.
  if (exists(dir + "/partition")) {
    std::string parent;
    if (!canonical(dir + "/..", parent)) return false;
    dir = parent;
  }
  std::vector<std::string> slaves = listNames(dir + "/slaves");
  if (slaves.empty()) {
    // Two branches can end on one disk, as when a mapped device stands on sda1 and sda2; the disk
    // is listed once.
    if (std::find(leaves.begin(), leaves.end(), dir) == leaves.end()) leaves.push_back(dir);
    return true;
  }
  for (const std::string& s : slaves) {
    std::string target;
    if (!canonical(dir + "/slaves/" + s, target)) return false;
    if (!collect(target, depth + 1, leaves)) return false;
  }
  return true;
}

using Devices = std::vector<std::pair<unsigned, unsigned>>;

// The number in a device folder's "dev" file ("8:2").
bool deviceNumber(const std::string& dir, std::pair<unsigned, unsigned>& out) {
  std::string text;
  char end = 0;
  // The trailing %c catches leftovers: "8:2" converts two fields and passes, "8:2x" converts three
  // and is refused.
  return readSmallFile(dir + "/dev", text) && std::sscanf(text.c_str(), "%u:%u%c", &out.first, &out.second, &end) == 2;
}

void addOnce(Devices& devices, std::pair<unsigned, unsigned> d) {
  if (std::find(devices.begin(), devices.end(), d) == devices.end()) devices.push_back(d);
}

// Appends the devices under `dir` (not its own), as collect() climbs.
bool stack(std::string dir, int depth, Devices& devices) {
  if (depth > kMaxDepth) return false;
  std::pair<unsigned, unsigned> number;
  if (exists(dir + "/partition")) {
    // The disk's number is added here because the partition's own was already recorded by the
    // caller, and `dir` then points to the disk for the listing of slaves.
    if (!canonical(dir + "/..", dir) || !deviceNumber(dir, number)) return false;
    addOnce(devices, number);
  }
  for (const std::string& s : listNames(dir + "/slaves")) {
    std::string target;
    if (!canonical(dir + "/slaves/" + s, target) || !deviceNumber(target, number)) return false;
    addOnce(devices, number);
    if (!stack(target, depth + 1, devices)) return false;
  }
  return true;
}

}  // namespace

std::vector<std::string> LeafDisks(unsigned major, unsigned minor, const std::string& sysRoot) {
  std::vector<std::string> leaves;
  std::string dev;
  if (!canonical(sysRoot + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor), dev)) return leaves;
  // Drops the leaves found before the failure, so callers see "unknown" and not a shorter list of
  // disks.
  if (!collect(dev, 0, leaves)) leaves.clear();
  return leaves;
}

bool IsSolidState(unsigned major, unsigned minor, const std::string& sysRoot) {
  std::vector<std::string> leaves = LeafDisks(major, minor, sysRoot);
  if (leaves.empty()) return false;
  for (const std::string& leaf : leaves) {
    std::string v;
    // An unreadable file counts as not solid-state, as does any value but "0".
    if (!readSmallFile(leaf + "/queue/rotational", v) || v != "0") return false;
  }
  return true;
}

// Goes through the file systems until one lists this device's canonical folder. A device without a
// sysfs folder is returned alone, as is one that no file system lists.
std::optional<Devices> BtrfsDevices(unsigned major, unsigned minor, const std::string& sysRoot) {
  std::string self;
  if (!canonical(sysRoot + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor), self))
    return Devices{{major, minor}};
  const std::string btrfs = sysRoot + "/fs/btrfs";
  for (const std::string& fsid : listNames(btrfs)) {
    const std::string devices = btrfs + "/" + fsid + "/devices";
    Devices found;
    bool listsSelf = false, readable = true;
    for (const std::string& name : listNames(devices)) {
      std::string dir, number;
      unsigned maj = 0, min = 0;
      char end = 0;
      if (!canonical(devices + "/" + name, dir)) {
        // Only noted for now: the failure matters if this file system turns out to hold the
        // device, and another one's broken entry must not spoil the answer.
        readable = false;
        continue;
      }
      listsSelf = listsSelf || dir == self;
      if (!readSmallFile(dir + "/dev", number) || std::sscanf(number.c_str(), "%u:%u%c", &maj, &min, &end) != 2) {
        readable = false;
        continue;
      }
      found.emplace_back(maj, min);
    }
    if (listsSelf) return readable ? std::optional<Devices>(found) : std::nullopt;
  }
  return Devices{{major, minor}};
}

std::optional<Devices> StackDevices(unsigned major, unsigned minor, const std::string& sysRoot) {
  std::string dev;
  if (!canonical(sysRoot + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor), dev))
    return std::nullopt;
  Devices devices{{major, minor}};
  if (!stack(dev, 0, devices)) return std::nullopt;
  return devices;
}

std::optional<std::string> DeviceName(unsigned major, unsigned minor, const std::string& sysRoot) {
  const int fd =
      ::open((sysRoot + "/dev/block/" + std::to_string(major) + ":" + std::to_string(minor) + "/uevent").c_str(),
             O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string text(4096, '\0');
  ssize_t n;
  do {
    n = ::read(fd, text.data(), text.size());
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  // A read that fills the whole buffer may have been cut short, so it is refused like an empty or
  // failed one.
  if (n <= 0 || size_t(n) == text.size()) return std::nullopt;
  text.resize(size_t(n));
  static const std::string kKey = "DEVNAME=";
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    // Compared only at the start of a line, so the key inside another value does not match. For
    // "DEVNAME=sda2" at 20 with its end at 32, the name is 32 - 20 - 8 = 4 characters long.
    if (text.compare(at, kKey.size(), kKey) == 0) {
      const std::string name = text.substr(at + kKey.size(), end - at - kKey.size());
      // Below /dev ("sda2", "bus/…"): never absolute, never "..".
      if (name.empty() || name[0] == '/' || name.find("..") != std::string::npos) return std::nullopt;
      return name;
    }
    at = end + 1;
  }
  return std::nullopt;
}

std::optional<std::vector<std::string>> BackingFiles(unsigned major, unsigned minor, const std::string& sysRoot) {
  const std::vector<std::string> leaves = LeafDisks(major, minor, sysRoot);
  if (leaves.empty()) return std::nullopt;
  std::string virtualDevices;
  // When this folder cannot be resolved, the empty string makes every leaf without a "loop" folder
  // count as virtual below, so only the memory disks still pass.
  if (!canonical(sysRoot + "/devices/virtual/block", virtualDevices)) virtualDevices.clear();
  std::vector<std::string> files;
  for (const std::string& leaf : leaves) {
    if (exists(leaf + "/loop")) {
      // A path holds up to PATH_MAX bytes; the kernel cuts a longer one.
      std::string file(PATH_MAX + 1, '\0');
      const int fd = ::open((leaf + "/loop/backing_file").c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) return std::nullopt;
      ssize_t n;
      do {
        n = ::read(fd, file.data(), file.size());
      } while (n < 0 && errno == EINTR);
      ::close(fd);
      if (n <= 0 || size_t(n) >= file.size()) return std::nullopt;
      file.resize(size_t(n));
      // Takes off just the one newline that ends the line; readSmallFile would also trim blanks
      // that belong to the path, and cut it at 64 bytes.
      if (file.back() == '\n') file.pop_back();
      // The file is gone from its folder: no path names what the device shows.
      static const std::string kDeleted = " (deleted)";
      if (file.empty() || file[0] != '/' ||
          (file.size() >= kDeleted.size() &&
           file.compare(file.size() - kDeleted.size(), kDeleted.size(), kDeleted) == 0))
        return std::nullopt;
      files.push_back(std::move(file));
      continue;
    }
    const size_t slash = leaf.rfind('/');
    const std::string name = slash == std::string::npos ? leaf : leaf.substr(slash + 1);
    // The comparison includes the slash after the folder, so a sibling whose name merely begins
    // the same way is not taken for a virtual device.
    const bool isVirtual =
        virtualDevices.empty() ||
        (leaf.size() > virtualDevices.size() && leaf.compare(0, virtualDevices.size() + 1, virtualDevices + "/") == 0);
    // A leaf that passes here adds no file, so an empty list means that the bytes come from disks
    // or memory alone, while nullopt means that their source is not known.
    if (isVirtual && name.rfind("zram", 0) != 0 && name.rfind("ram", 0) != 0) return std::nullopt;
  }
  return files;
}

}  // namespace SysBlock
