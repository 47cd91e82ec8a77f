// Special-folder rules and the conversions between their three path forms.
//
//   POSIX path            rule path (stored key)     absolute colon path
//   /home/ann/Archive     :home:ann:Archive:          Root:home:ann:Archive:
//   /mnt/backup           Backup:                     Backup:
//   /mnt/backup/Projects  Backup:Projects:            Backup:Projects:
//   /srv/a:b              :srv:a/b:                   Root:srv:a/b:
//
// A POSIX path is split at the mount point of the deepest volume that holds
// it (other than "/"): that volume's name comes first. A path on "/" gets an
// empty first part, so its rule path begins with ":". Every part ends with
// ":"; a ":" inside a name becomes "/" (the classic colon form). The old
// "/Volumes/<name>/..." form of a path on another volume is still read.
// The way back looks the volume name up among the mounted volumes and uses
// its mount point; a name that is not mounted keeps "/Volumes/<name>".
//
// The root folder "/" itself has the rule path ":", so that AbsPaths shows
// it as the startup volume's name followed by ":" like any other volume and
// POSIXPaths gives "/" back.
#include "search/SpecialFolderGroup.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>

#include "core/Config.h"
#include "fs/Volumes.h"
#include "platform/Ascii.h"

namespace {

std::mutex gProviderLock;
SpecialFolderGroup::VolumeTableProvider gProvider;

std::vector<SpecialFolderGroup::Volume> defaultVolumes() {
  std::vector<SpecialFolderGroup::Volume> out;
  const MacFS::VolumeList list = MacFS::VolumeList::Current();  // kept alive for the loop
  for (const MacFS::Volume& v : list.volumes()) out.push_back({v.name, v.mountPoint});
  return out;
}

std::vector<std::string> split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    parts.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return parts;
}

std::string join(const std::vector<std::string>& parts, char sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

void replaceAll(std::string& s, char from, char to) { std::replace(s.begin(), s.end(), from, to); }

}  // namespace

void SpecialFolderGroup::SetVolumeTableProvider(VolumeTableProvider provider) {
  std::lock_guard<std::mutex> lock(gProviderLock);
  gProvider = std::move(provider);
}

SpecialFolderGroup::SpecialFolderGroup() {
  VolumeTableProvider provider;
  {
    std::lock_guard<std::mutex> lock(gProviderLock);
    provider = gProvider;
  }
  std::vector<Volume> vols = provider ? provider() : defaultVolumes();
  for (const Volume& v : vols) {
    if (v.mountPoint == "/") {
      if (rootVolName.empty()) rootVolName = v.name;
    } else if (!v.mountPoint.empty() && v.mountPoint[0] == '/') {
      mVolumes.push_back(v);
    }
  }
  if (rootVolName.empty()) {
    char host[256] = {};
    rootVolName = gethostname(host, sizeof host - 1) == 0 && host[0] ? host : "Linux";
  }
  // Deepest mount point first, so a path finds the volume that really holds it.
  std::stable_sort(mVolumes.begin(), mVolumes.end(),
                   [](const Volume& a, const Volume& b) { return a.mountPoint.size() > b.mountPoint.size(); });
}

SpecialFolderGroup::SpecialFolderGroup(const SpecialFolderGroup& other) : SpecialFolderGroup() {
  Import(other.Export());
}

SpecialFolderGroup& SpecialFolderGroup::operator=(const SpecialFolderGroup& other) {
  if (this != &other) Import(other.Export());
  return *this;
}

std::unique_ptr<SpecialFolderRules> SpecialFolderGroup::Copy() const {
  return std::make_unique<SpecialFolderGroup>(*this);
}

std::string SpecialFolderGroup::NormalizePath(const std::string& path) const {
  std::string out;
  if (!path.empty() && path[0] == '/') {
    if (path == "/") return ":";
    const Volume* vol = nullptr;
    for (const Volume& v : mVolumes) {
      const std::string& mp = v.mountPoint;
      if (path.compare(0, mp.size(), mp) == 0 && (path.size() == mp.size() || path[mp.size()] == '/')) {
        vol = &v;
        break;
      }
    }
    std::vector<std::string> parts;
    if (vol) {
      std::string rest = path.substr(vol->mountPoint.size());
      parts.push_back(vol->name);
      if (!rest.empty()) {
        std::vector<std::string> more = split(rest.substr(1), '/');
        parts.insert(parts.end(), more.begin(), more.end());
      }
    } else {
      parts = split(path.substr(1), '/');
      if (parts.size() >= 2 && parts[0] == "Volumes")
        parts.erase(parts.begin());  // the classic form of another volume
      else
        parts.insert(parts.begin(), std::string());  // on the startup volume
    }
    for (std::string& p : parts) replaceAll(p, ':', '/');
    out = join(parts, ':') + ":";
  } else {
    out = path;
  }
  const std::string prefix = rootVolName + ":";
  if (out.compare(0, prefix.size(), prefix) == 0) out.erase(0, rootVolName.size());
  return out;
}

std::string SpecialFolderGroup::RulePathToPOSIX(const std::string& rulePath) const {
  // Split at ":" first, then turn each name's "/" back into ":": every other
  // byte of a name stays as it is.
  std::vector<std::string> parts = split(rulePath, ':');
  for (std::string& p : parts) replaceAll(p, '/', ':');
  std::string base;  // the mount point the remaining parts are below
  if (parts.front().empty() || parts.front() == rootVolName) {
    parts.erase(parts.begin());
  } else {
    for (const Volume& v : mVolumes) {
      if (v.name == parts.front()) {
        base = v.mountPoint;
        break;
      }
    }
    if (!base.empty())
      parts.erase(parts.begin());
    else
      parts.insert(parts.begin(), "Volumes");
  }
  if (!parts.empty() && parts.back().empty()) parts.pop_back();
  std::string rest = join(parts, '/');
  if (!base.empty()) return parts.empty() ? base : base + "/" + rest;
  return "/" + rest;
}

std::string SpecialFolderGroup::POSIXToHFSPath(const std::string& posix) const {
  std::string r = NormalizePath(posix);
  if (!r.empty() && r[0] == ':') r = rootVolName + r;
  return r;
}

bool SpecialFolderGroup::Add(const std::string& path, Handling kind) {
  return mItems.emplace(NormalizePath(path), kind).second;
}

bool SpecialFolderGroup::Remove(const std::string& path) { return mItems.erase(NormalizePath(path)) > 0; }

bool SpecialFolderGroup::Update(const std::string& path, Handling kind) {
  auto it = mItems.find(NormalizePath(path));
  if (it == mItems.end()) return false;
  it->second = kind;
  return true;
}

SpecialFolderGroup::Handling SpecialFolderGroup::Type(const std::string& path) const {
  auto it = mItems.find(NormalizePath(path));
  return it == mItems.end() ? Handling::None : it->second;
}

std::vector<std::string> SpecialFolderGroup::AbsPaths() const {
  std::vector<std::string> out;
  for (const auto& [path, kind] : mItems) out.push_back(!path.empty() && path[0] == ':' ? rootVolName + path : path);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> SpecialFolderGroup::POSIXPaths() const {
  std::vector<std::string> out;
  for (const auto& [path, kind] : mItems)
    if (!path.empty()) out.push_back(RulePathToPOSIX(path));
  std::sort(out.begin(), out.end());
  return out;
}

PlistValue SpecialFolderGroup::Export() const {
  PlistValue::Dict outer;
  for (const auto& [path, kind] : mItems) {
    PlistValue::Dict inner;
    if (kind == Handling::Exclude) inner["exclude"] = PlistValue(true);
    if (kind == Handling::SearchSlowly) inner["searchSlowly"] = PlistValue(true);
    // A rule path that begins with "/" (a volume whose name begins with ":")
    // would be read back as a POSIX path: such a rule is stored in POSIX
    // form, which reads back as the same rule.
    std::string key = path;
    if (!key.empty() && key[0] == ':') key = rootVolName + path;
    if (!key.empty() && key[0] == '/') key = RulePathToPOSIX(path);
    outer[key] = PlistValue(std::move(inner));
  }
  return PlistValue(std::move(outer));
}

void SpecialFolderGroup::Import(const PlistValue& value) {
  mItems.clear();
  const PlistValue::Dict* dict = value.DictPtr();
  if (!dict) return;
  const std::string prefix = rootVolName + ":";
  for (const auto& [rawKey, v] : *dict) {
    const PlistValue::Dict* inner = v.DictPtr();
    if (!inner) continue;
    Handling kind = Handling::None;
    for (const auto& [k, flag] : *inner) {
      if (Platform::EqualsAsciiCaseBlind(k, "exclude") && flag.ToBool(false))
        kind = Handling::Exclude;
      else if (Platform::EqualsAsciiCaseBlind(k, "searchSlowly") && flag.ToBool(false))
        kind = Handling::SearchSlowly;
    }
    std::string key = rawKey;
    if (!key.empty() && key[0] == '/') key = POSIXToHFSPath(key);
    if (key.compare(0, prefix.size(), prefix) == 0) key.erase(0, rootVolName.size());
    mItems[key] = kind;
  }
}

void SpecialFolderGroup::RegisterWithConfig() {
  Config::SetSpecialFolderGroupFactory([] { return std::make_unique<SpecialFolderGroup>(); });
}
