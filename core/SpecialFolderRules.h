#pragma once
// The special-folder rules as the settings cache sees them: folders that
// searches exclude or search slowly. The search layer implements this
// interface (SpecialFolderGroup) and registers a factory with
// Config::SetSpecialFolderGroupFactory at start; until then Config uses an
// empty rule group (EmptySpecialFolderRules) behind the same interface.
//
// Paths come in two forms: the absolute colon form ("Volume:dir:sub:", a
// path on the boot volume beginning with ":" when stored; AbsPaths puts the
// boot volume's name back in front) and POSIX form (raw bytes). Both compare
// byte for byte.
#include <memory>
#include <string>
#include <vector>

#include "core/PlistValue.h"

/// How searches treat a folder.
enum class SpecialFolderHandling : int {
  None = 0,          ///< no rule
  Exclude = 1,       ///< skipped by searches
  SearchSlowly = 2,  ///< searched by walking its folders (no catalog search)
};

class SpecialFolderRules {
 public:
  using Handling = SpecialFolderHandling;
  virtual ~SpecialFolderRules() = default;

  /// All rules' paths in absolute colon form (boot volume name in front),
  /// sorted, each ending in ":".
  virtual std::vector<std::string> AbsPaths() const = 0;
  /// All rules' paths in POSIX form, without a trailing "/".
  virtual std::vector<std::string> POSIXPaths() const = 0;
  /// Adds a rule for `path` (absolute or POSIX form) unless it has one;
  /// true when added.
  virtual bool Add(const std::string& path, Handling kind) = 0;
  /// The kind of the rule for `path` (absolute or POSIX form); None if none.
  virtual Handling Type(const std::string& path) const = 0;
  /// The stored form: a dictionary path -> {"exclude": true} /
  /// {"searchSlowly": true} / {}.
  virtual PlistValue Export() const = 0;
  /// Replaces all rules by those of a value of the Export form; anything
  /// else leaves the group empty.
  virtual void Import(const PlistValue& value) = 0;
  /// An independent copy.
  virtual std::unique_ptr<SpecialFolderRules> Copy() const = 0;
};

/// The stand-in used until the search layer registers its group: holds rules
/// in memory in the Export form without converting paths (every path is
/// taken as given, in both forms).
class EmptySpecialFolderRules : public SpecialFolderRules {
 public:
  std::vector<std::string> AbsPaths() const override;
  std::vector<std::string> POSIXPaths() const override;
  bool Add(const std::string& path, Handling kind) override;
  Handling Type(const std::string& path) const override;
  PlistValue Export() const override;
  void Import(const PlistValue& value) override;
  std::unique_ptr<SpecialFolderRules> Copy() const override;

 private:
  std::vector<std::pair<std::string, Handling>> mRules;
};
