/*
 * Keeps folder rules as path and kind pairs in one list, searched linearly by exact string match.
 * Add refuses duplicates, while Export and Import carry the list to and from a dictionary keyed by
 * path.
 */
#include "core/SpecialFolderRules.h"

#include <algorithm>

std::vector<std::string> EmptySpecialFolderRules::AbsPaths() const {
  std::vector<std::string> out;
  for (const auto& r : mRules) out.push_back(r.first);
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> EmptySpecialFolderRules::POSIXPaths() const { return AbsPaths(); }

bool EmptySpecialFolderRules::Add(const std::string& path, Handling kind) {
  // Type gives None both for an absent path and for a stored None rule; the second scan catches
  // the latter.
  if (Type(path) != Handling::None ||
      std::any_of(mRules.begin(), mRules.end(), [&](const auto& r) { return r.first == path; }))
    return false;
  mRules.emplace_back(path, kind);
  return true;
}

SpecialFolderRules::Handling EmptySpecialFolderRules::Type(const std::string& path) const {
  for (const auto& r : mRules)
    if (r.first == path) return r.second;
  return Handling::None;
}

PlistValue EmptySpecialFolderRules::Export() const {
  PlistValue::Dict d;
  for (const auto& [path, kind] : mRules) {
    PlistValue::Dict rule;
    // A None rule sets neither flag but still exports its path, with an empty dictionary.
    if (kind == Handling::Exclude) rule["exclude"] = true;
    if (kind == Handling::SearchSlowly) rule["searchSlowly"] = true;
    d[path] = PlistValue(std::move(rule));
  }
  return PlistValue(std::move(d));
}

void EmptySpecialFolderRules::Import(const PlistValue& value) {
  mRules.clear();
  const PlistValue::Dict* d = value.DictPtr();
  if (!d) return;
  for (const auto& [path, rule] : *d) {
    Handling kind = Handling::None;
    // If both flags are true, exclude wins.
    if (rule["exclude"].ToBool(false))
      kind = Handling::Exclude;
    else if (rule["searchSlowly"].ToBool(false))
      kind = Handling::SearchSlowly;
    mRules.emplace_back(path, kind);
  }
}

std::unique_ptr<SpecialFolderRules> EmptySpecialFolderRules::Copy() const {
  // The copy constructor duplicates the vector, so later changes to either object stay apart.
  return std::make_unique<EmptySpecialFolderRules>(*this);
}
