#pragma once
// The settings of one search that apply to the whole search rather than to
// single items: invisible items, package contents and trashed items shown,
// not shown or shown exclusively; the most hits to deliver; the application
// that receives the results; the deepest folder level to walk.
//
// The search task fills one record from the option rows of its criteria
// (TakeCriterion) on the event loop before its thread starts; afterwards the
// record is only read, by the search thread, the walker threads and the
// event loop, so it needs no lock. Share it as a SearchOptionsPtr.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "search/SearchCriteria.h"

class SearchSpec;

class SearchOptions {
 public:
  SearchCriteria::VerbInclude filterHidden = 0;
  SearchCriteria::VerbInclude filterPackages = 0;
  SearchCriteria::VerbInclude filterTrashed = 0;
  bool considerHidden = false;
  bool considerPackages = false;
  bool considerTrashed = false;
  /// 0 or less: no limit.
  int64_t limitAmount = 0;
  /// The application's path; nullopt when there is no "Pass Results" row.
  std::optional<std::string> passToApp;
  /// True exactly when folderDepth > 0.
  bool forceRecursiveSearch = false;
  /// 0 or less: no depth limit. The walk lists a target at depth 1.
  int32_t folderDepth = 0;

  /// The results window's starting scope state: 0 hide, 1 show, 2 only.
  int32_t ShowHidden() const { return ScopeState(filterHidden); }
  int32_t ShowPackages() const { return ScopeState(filterPackages); }
  int32_t ShowTrashed() const { return ScopeState(filterTrashed); }
  /// Verb -> scope state: 0 "are shown" -> 1, 1 "are not shown" -> 0,
  /// 2 "are exclusively shown" -> 2, anything else -> 0.
  static int32_t ScopeState(SearchCriteria::VerbInclude verb);

  /// Whether the subject is one of the six option subjects (14, 15, 16, 17, 18, 20).
  static bool IsOptionSubject(SearchCriteria::Subjects subj);
  /// When `spec` is an option row, applies it (a later row overwrites an
  /// earlier one) and returns true; returns false for every other criterion.
  /// A depth beyond the 32-bit range is clamped to INT32_MAX (no wrap to a
  /// negative "no limit").
  bool TakeCriterion(const SearchSpec& spec);
};

using SearchOptionsPtr = std::shared_ptr<const SearchOptions>;
