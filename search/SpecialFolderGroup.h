#pragma once
// The user's special folders: folders and volumes every search skips (rule
// kind 1, exclude) and volumes whose fast search is not trusted (kind 2,
// search slowly), held as a map from a canonical colon-separated "rule path"
// to the kind.
//
// Rule paths keep the stored form of the preferences: the volume's name,
// then each folder name, each followed by ":"; on the startup volume ("/")
// the volume name is left out, so the path begins with ":". A ":" inside a
// POSIX name is a "/" in the colon form. On Linux a POSIX path is turned
// into that form by the mount point that holds it (the deepest mounted
// volume whose mount point is a prefix of the path), where the classic form
// used "/Volumes/<name>"; "/Volumes/<name>/..." is still understood. Back
// from a colon path, a volume name is looked up among the mounted volumes
// (its mount point), else "/Volumes/<name>" is kept.
//
// Paths and names compare byte for byte (Linux file systems are
// case-sensitive).
//
// The volume table (names and mount points, the startup volume's name) is
// read once when a group is made, from the registered provider (fs volumes
// by default; tests set their own).
//
// Threads: a group is a plain value; copies are independent. Config hands
// out copies, so any thread may use the copy it holds.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/PlistValue.h"
#include "core/SpecialFolderRules.h"

class SpecialFolderGroup : public SpecialFolderRules {
 public:
  /// Rule kinds: None 0 (listed, does nothing), Exclude 1, SearchSlowly 2.
  using Handling = SpecialFolderHandling;

  /// One mounted volume as the conversions see it.
  struct Volume {
    std::string name;        ///< label, else last part of the mount point; host name for "/"
    std::string mountPoint;  ///< "/" for the startup volume
  };
  /// The provider of the volume table; the first entry with mount point "/"
  /// names the startup volume.
  using VolumeTableProvider = std::function<std::vector<Volume>()>;
  /// Replaces the provider (tests); an empty function restores the default.
  static void SetVolumeTableProvider(VolumeTableProvider provider);

  SpecialFolderGroup();                                 ///< empty; reads the volume table once
  SpecialFolderGroup(const SpecialFolderGroup& other);  ///< Import(other.Export()), own volume table
  SpecialFolderGroup& operator=(const SpecialFolderGroup& other);

  /// Adds a rule when none has this path; false (kind kept) when one has.
  bool Add(const std::string& path, Handling kind) override;
  /// Removes the rule; false when there is none.
  bool Remove(const std::string& path);
  /// Changes the kind of an existing rule; false (nothing added) when none.
  bool Update(const std::string& path, Handling kind);
  /// The kind of the rule with this path, 0 when none.
  Handling Type(const std::string& path) const override;
  /// Every rule as absolute colon path (startup volume's name in front), sorted.
  std::vector<std::string> AbsPaths() const override;
  /// Every rule as POSIX path, sorted.
  std::vector<std::string> POSIXPaths() const override;
  /// The stored form: dict of absolute colon path -> {"exclude": true} /
  /// {"searchSlowly": true} / {}.
  PlistValue Export() const override;
  /// Replaces every rule by those of the stored form (POSIX keys accepted);
  /// an unusable value leaves the group empty. Never fails.
  void Import(const PlistValue& value) override;
  std::unique_ptr<SpecialFolderRules> Copy() const override;

  /// Number of rules.
  size_t Count() const { return mItems.size(); }
  /// The startup volume's name this group converts with.
  const std::string& RootVolName() const { return rootVolName; }

  /// The rule-path form of a POSIX or colon path.
  std::string NormalizePath(const std::string& path) const;
  /// The POSIX path of a rule path.
  std::string RulePathToPOSIX(const std::string& rulePath) const;
  /// The colon form of a POSIX path, volume name first (startup volume's
  /// name for paths on "/").
  std::string POSIXToHFSPath(const std::string& posix) const;

  /// Registers this class with Config (Config::SetSpecialFolderGroupFactory).
  static void RegisterWithConfig();

 private:
  std::map<std::string, Handling> mItems;
  std::string rootVolName;
  std::vector<Volume> mVolumes;  // mount point order: deepest first
};
