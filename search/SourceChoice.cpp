/*
 * Turns a where-choice into the folders to search, and judges hidden volumes and single folders.
 * ParseRowLine yields a row index; VolumesOfRow filters the mount table by such an index and puts
 * each hidden volume through UseHiddenVol, while FoldersOfSelection resolves picked items without
 * the mount table. The one piece of shared state is an atomic flag that UseHiddenVol reads. Failed
 * lookups report no error: they end as false or as a shorter list.
 */
#include "search/SourceChoice.h"

#include <dirent.h>
#include <sys/stat.h>
#include <sys/vfs.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <set>

#include "core/AppServices.h"
#include "core/Config.h"
#include "core/PrefKeys.h"
#include "core/SmartPreferences.h"
#include "fs/Volumes.h"
#include "platform/Mountinfo.h"
#include "platform/PathParts.h"
#include "search/SearchSourcesGroup.h"

namespace SourceChoice {
namespace {

std::atomic<bool> gIgnoreHiddenRemote{false};

bool IsFolder(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether `folder` lists an entry named exactly `name` (byte for byte).
bool FolderLists(const std::string& folder, const std::string& name) {
  if (name.empty()) return false;
  DIR* d = ::opendir(folder.c_str());
  if (!d) return false;
  bool found = false;
  // readdir returns null both at the end and on an error, so a listing cut short by an error
  // counts as name not found.
  while (dirent* e = ::readdir(d)) {
    if (name == e->d_name) {
      found = true;
      break;
    }
  }
  ::closedir(d);
  return found;
}

}  // namespace

// The length test lets at most three digits through, so n stays at 999 or below and cannot
// overflow. "#04" gives 4, while "#5" and "#0004" are refused. row is written only on success, so
// the caller's value survives a refusal.
bool ParseRowLine(std::string_view line, int& row) {
  // An empty number counts as 0: "#" alone is the first row.
  if (line.empty() || line.size() > 4 || line[0] != '#') return false;
  int n = 0;
  for (size_t i = 1; i < line.size(); ++i) {
    if (line[i] < '0' || line[i] > '9') return false;
    n = n * 10 + (line[i] - '0');
  }
  if (n >= kFixedRows) return false;
  row = n;
  return true;
}

bool IgnoringHiddenRemoteVols() { return gIgnoreHiddenRemote.load(); }
void SetIgnoringHiddenRemoteVols(bool on) { gIgnoreHiddenRemote.store(on); }

bool UseHiddenVol(const std::string& device, const std::string& name, bool remote) {
  if (App::Prefs().GetBool(PrefKey::IgnoreHiddenVols, false)) return false;
  if (device == "/Volumes/MobileBackups") return true;
  const std::set<std::string> excluded = Config::ExcludedAbsPaths();
  if (excluded.count(device) || excluded.count(name + ":")) return false;
  if (device == "/net" || device == "/home") return false;
  if (remote && IgnoringHiddenRemoteVols()) return false;
  // A source such as "server:/share" has no leading slash, so it is accepted here without reading
  // the mount table or listing a folder.
  if (device.empty() || device[0] != '/') return true;
  // A mount point is what the mount table lists as one (no system call on
  // the mount itself); automount triggers are no volumes there at all.
  const MacFS::VolumeList list = MacFS::VolumeList::Current();
  bool isMountPoint = false;
  for (const MacFS::Volume& v : list.volumes()) {
    if (v.mountPoint == device) {
      isMountPoint = true;
      break;
    }
  }
  if (!isMountPoint) return false;
  return FolderLists(Platform::ParentOf(device), Platform::NameOf(device));
}

std::vector<std::string> VolumesOfRow(int row) {
  std::vector<std::string> out;
  if (row != kAllDisks && row != kLocalDisks && row != kNetworkVolumes && row != kFolderRow) return out;
  const std::set<std::string> excluded = Config::ExcludedPOSIXPaths();
  const MacFS::VolumeList list = MacFS::VolumeList::Current();
  for (const MacFS::Volume& v : list.volumes()) {
    if (v.hidden() && !UseHiddenVol(v.device, v.name, v.network())) continue;
    // Rows 1 and 4 both end at the local test; row 3 cannot get this far, as the check at the top
    // has returned.
    const bool wanted = row == kAllDisks || (row == kNetworkVolumes ? v.network() : !v.network());
    if (!wanted || excluded.count(v.mountPoint)) continue;
    // Mount points are distinct paths; comparing them as text keeps the
    // choice free of system calls on (possibly hung) network mounts.
    if (std::find(out.begin(), out.end(), v.mountPoint) == out.end()) out.push_back(v.mountPoint);
  }
  return out;
}

std::vector<std::string> FoldersOfSelection(const std::vector<std::string>& paths) {
  std::vector<std::string> folders;
  for (const std::string& p : paths) {
    if (p.empty() || p[0] != '/') continue;
    char* real = ::realpath(p.c_str(), nullptr);
    if (!real) continue;
    std::string item(real);
    std::free(real);
    if (!IsFolder(item)) {
      // realpath has already followed the links, so this is the folder of the link's target: a
      // link /a/x to the file /b/f.txt yields /b, not /a.
      item = Platform::ParentOf(item);
      if (!IsFolder(item)) continue;
    }
    folders.push_back(item);
  }
  return SearchSourcesGroup(folders).Items();
}

bool OnSystemFileSystem(const std::string& folder) {
  struct statfs sf {};
  if (folder.empty() || ::statfs(folder.c_str(), &sf) != 0) return false;
  return Platform::IsPseudoFsMagic(uint64_t(sf.f_type));
}

}  // namespace SourceChoice
