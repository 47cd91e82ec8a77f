// Special-folder rules: a path the user adds (POSIX or colon form) and a
// stored rule set (a property list) go through the conversions without a
// crash, and a rule read back is the rule that was stored.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/PlistValue.h"
#include "search/SpecialFolderGroup.h"

namespace {

// Names that test the conversions: a ":" and a "/" in a label, a name that
// begins with ":", a volume inside another, a name like the old volumes
// folder.
void UseFixedVolumes() {
  static bool done = false;
  if (done) return;
  done = true;
  SpecialFolderGroup::SetVolumeTableProvider([] {
    return std::vector<SpecialFolderGroup::Volume>{
        {"Root", "/"},
        {"USB", "/media/ann/USB"},
        {"a:b", "/mnt/a:b"},
        {":lead", "/mnt/lead"},
        {"Backup", "/mnt/backup"},
        {"Inner", "/mnt/backup/inner"},
        {"Volumes", "/srv/volumes"},
    };
  });
}

// Stored and read back through the preference file's own form.
void CheckStoredRulesReadBack(const SpecialFolderGroup& g) {
  const PlistValue stored = g.Export();
  // Rules whose names are not UTF-8 are kept for the run only (the
  // preference file cannot hold them); everything else is stored.
  if (!Plist::Storable(stored)) return;
  PlistValue parsed;
  if (!Plist::Parse(Plist::ToBinary(stored), parsed)) __builtin_trap();
  SpecialFolderGroup back;
  back.Import(parsed);
  if (back.Export() != stored || back.POSIXPaths() != g.POSIXPaths() || back.AbsPaths() != g.AbsPaths())
    __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  UseFixedVolumes();
  const std::string_view in(reinterpret_cast<const char*>(data), size);

  // The input as one path the user adds.
  const std::string path(in.substr(0, in.find('\n')));
  SpecialFolderGroup g;
  g.Add(path, SpecialFolderGroup::Handling::Exclude);
  (void)g.POSIXToHFSPath(path);
  (void)g.RulePathToPOSIX(g.NormalizePath(path));
  if (g.Type(path) != SpecialFolderGroup::Handling::Exclude) __builtin_trap();
  // A POSIX path comes back as itself (the old "/Volumes/<name>" form names
  // a mounted volume by its mount point instead).
  if (!path.empty() && path[0] == '/' && path.rfind("/Volumes/", 0) != 0) {
    if (g.POSIXPaths() != std::vector<std::string>{path}) __builtin_trap();
  }
  CheckStoredRulesReadBack(g);

  // The input as a stored rule set.
  PlistValue v;
  if (Plist::Parse(in, v)) {
    SpecialFolderGroup stored;
    stored.Import(v);
    CheckStoredRulesReadBack(stored);
  }
  return 0;
}
