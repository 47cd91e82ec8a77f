/*
 * Turns option rows into search-wide settings. TakeCriterion() stores a row's value and reports
 * whether it used the row; its cases must match the subjects in IsOptionSubject(), since a caller
 * may filter with one and apply with the other.
 */
#include "search/SearchOptions.h"

#include <limits>

#include "search/SearchSpec.h"

using namespace SearchCriteria;

int32_t SearchOptions::ScopeState(VerbInclude verb) {
  switch (verb) {
    case kShown: return 1;
    case kExclusivelyShown: return 2;
    default: return 0;
  }
}

bool SearchOptions::IsOptionSubject(Subjects subj) {
  return subj == kInvisibleItems || subj == kPackageContents || subj == kTrashedContents || subj == kLimitAmount ||
         subj == kPassResults || subj == kLimitFolderDepth;
}

bool SearchOptions::TakeCriterion(const SearchSpec& spec) {
  switch (spec.subj) {
    case kInvisibleItems:
      considerHidden = true;
      filterHidden = spec.verb;
      return true;
    case kPackageContents:
      considerPackages = true;
      filterPackages = spec.verb;
      return true;
    case kTrashedContents:
      considerTrashed = true;
      filterTrashed = spec.verb;
      return true;
    case kLimitAmount: limitAmount = spec.ObjAsSize(); return true;
    case kPassResults:
      // An object that is not a file item clears the path an earlier row set.
      if (const auto* f = std::get_if<SearchSpec::FileItem>(&spec.obj()))
        passToApp = f->path;
      else
        passToApp.reset();
      return true;
    case kLimitFolderDepth: {
      int64_t d = spec.ObjAsSize();
      // Clamping comes before the cast: 3,000,000,000 becomes 2,147,483,647.
      folderDepth = d > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max() : int32_t(d);
      // Recomputed for each row, so a later depth of 0 switches it off again.
      forceRecursiveSearch = folderDepth > 0;
      return true;
    }
    default: return false;
  }
}
