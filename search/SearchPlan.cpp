// The plan of a search (made once, on the event loop), the context of one
// target, and the run state the threads share.
#include "search/SearchPlan.h"

#include <algorithm>

#include "core/AppServices.h"
#include "core/Config.h"
#include "core/PrefKeys.h"
#include "core/SmartPreferences.h"
#include "search/SearchCriteria.h"
#include "search/SearchTask.h"
#include "platform/Ascii.h"

namespace {

// Keeps empty parts: "/a/b" gives "", "a", "b", and "/a/" gives "", "a", "". The result has at
// least one part, even for an empty path.
std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return parts;
}

std::string TextObject(const SearchSpec& spec) {
  if (const std::string* s = std::get_if<std::string>(&spec.obj())) return *s;
  return spec.ObjText();
}

}  // namespace

// ---------------------------------------------------------------- the plan

std::shared_ptr<const SearchPlan> SearchPlan::Make(std::vector<std::string> targets, SearchSpecList criteria) {
  // Criteria must be in place before prepareCriteriaAndOptions(), which rewrites them. The plan is
  // const for callers once returned.
  auto plan = std::make_shared<SearchPlan>();
  plan->targets = std::move(targets);
  plan->criteria = std::move(criteria);
  plan->refDate = Clock::Now();
  // Only the lowest bit counts: 3 turns logging on, 2 does not.
  plan->logging = (App::Prefs().GetInt(PrefKey::Logging, 0) & 1) != 0;
  plan->prepareCriteriaAndOptions();
  plan->buildExclusionTables();
  return plan;
}

// Splits the rows into search-wide settings and per-item criteria, then replaces criteria with the
// reordered rest. Negate and option rows are removed, so a second run would lose their settings.
void SearchPlan::prepareCriteriaAndOptions() {
  options = std::make_shared<SearchOptions>();
  negated = false;
  caseSensitive = false;

  SmartPreferences& prefs = App::Prefs();
  if (!prefs.HasKey(PrefKey::AvoidSparseBundleContents))
    prefs.SetValue(PrefKey::AvoidSparseBundleContents, PlistValue(true));
  if (prefs.GetBool(PrefKey::AvoidSparseBundleContents, true)) doNotEnterDirNamesEndingIn.push_back(".sparsebundle");

  SearchSpecList kept;
  for (const SearchSpecPtr& spec : criteria) {
    if (!spec) continue;
    const int32_t subj = spec->subj;
    if (subj == SearchCriteria::kNegate) {
      // The last negate row decides, so a later "No" cancels an earlier "Yes".
      negated = spec->verb == SearchCriteria::kYes;
      continue;
    }
    if (SearchOptions::IsOptionSubject(subj)) {
      options->TakeCriterion(*spec);
      continue;
    }
    // One "Yes" row is enough; a later "No" does not undo it. The row itself stays among the
    // criteria.
    if (subj == SearchCriteria::kCaseSensitiveNames && spec->verb == SearchCriteria::kYes) caseSensitive = true;
    // Noted as a place not to enter, yet also kept as a criterion below.
    if (subj == SearchCriteria::kPath && spec->verb == SearchCriteria::kDoesNotContain) {
      doNotEnterPathsContaining.push_back(TextObject(*spec));  // objects are stored normalised
    }
    if (subj == SearchCriteria::kFolderNames && spec->verb == SearchCriteria::kDoesNotContain) {
      doNotEnterDirNamesContaining.push_back(TextObject(*spec));
    }
    kept.push_back(spec);
  }

  // Kind, file content and the date criteria go behind the others.
  SearchSpecList first, later;
  // Both groups keep their own order: date, name, content, size becomes name, size, date, content.
  // Kind and file content are picked by number because Kind has no catalogue item and file content
  // has a text object.
  for (const SearchSpecPtr& spec : kept) {
    bool late = spec->subj == SearchCriteria::kKind || spec->subj == SearchCriteria::kFileContent;
    if (!late) {
      const SearchCriteria::Item* item = SearchCriteria::BySubject(spec->subj);
      late = item && item->ObjType() == SearchCriteria::kObjDate;
    }
    (late ? later : first).push_back(spec);
  }
  first.insert(first.end(), later.begin(), later.end());
  criteria = std::move(first);
}

// Files each path twice: "/a/b/c" goes whole into excludedPaths, and as child "c" under the key
// "/a/b".
void SearchPlan::buildExclusionTables() {
  excludedPaths.clear();
  excludedDirsAndChildren.clear();
  for (const std::string& path : Config::ExcludedPOSIXPaths()) {
    if (path.empty() || path[0] != '/') continue;
    std::vector<std::string> parts = SplitPath(path);
    parts.erase(parts.begin());  // the empty text before the leading "/"
    std::string name = parts.back();
    parts.pop_back();
    if (name.empty()) continue;  // "/" itself, or a path ending in "/"
    // "/Volumes/Disk" is skipped, but "/Volumes/Disk/x" has two parent parts and is kept.
    if (parts.size() == 1 && Platform::EqualsAsciiCaseBlind(parts[0], "Volumes")) continue;  // a whole volume
    excludedPaths.insert(path);
    // Starts with the slash, so the loop adds one only from the second part on; "/tmp" has no
    // parent parts and is filed under "/".
    std::string parent = "/";
    for (size_t i = 0; i < parts.size(); ++i) {
      if (i) parent += '/';
      parent += parts[i];
    }
    excludedDirsAndChildren[parent].insert(name);
  }
}

bool SearchPlan::IsExcludedPath(const std::string& path) const {
  if (excludedPaths.empty()) return false;
  if (excludedPaths.count(path)) return true;
  for (const std::string& k : excludedPaths) {
    // Requiring a slash right after the prefix makes "/a/b" cover "/a/b/c" but not "/a/bc". The
    // length test keeps the index in range.
    if (path.size() > k.size() && path[k.size()] == '/' && path.compare(0, k.size(), k) == 0) return true;
  }
  return false;
}

// ---------------------------------------------------------------- one target

TargetContext::TargetContext(const SearchPlan& plan, std::string targetIn, bool isNetworkIn, uint32_t deviceIn)
    : target(std::move(targetIn)), isNetwork(isNetworkIn), device(deviceIn), specs(plan.criteria) {}

// Chooses what to read first and what the criteria need in total. With needs 0, 0x40 and 0x4002,
// whichInfoAll is 0x4042. A local target reads that at once; a network target without a positive
// name criterion starts with 0x42, the first non-zero need plus node flags.
void TargetContext::Optimize(bool fast) {
  bool positiveName = false;
  std::vector<uint32_t> needs = SearchTask::OrderCriteria(specs, &positiveName);
  uint32_t all = 0;
  for (uint32_t n : needs) all |= n;
  whichInfoAll = all | SearchCriteria::CatInfo::kNodeFlags;
  if (fast) {
    whichInfoFirst = SearchCriteria::CatInfo::kAll;
  } else if (!isNetwork) {
    whichInfoFirst = whichInfoAll;
  } else if (positiveName) {
    whichInfoFirst = SearchCriteria::CatInfo::kNodeFlags;
  } else {
    uint32_t first = 0;
    for (uint32_t n : needs) {
      if (n) {
        first = n;
        break;
      }
    }
    whichInfoFirst = first | SearchCriteria::CatInfo::kNodeFlags;
  }
}

// ---------------------------------------------------------------- run state

bool SearchRunState::RequestStop() {
  // The exchange lets only the first caller go on. The flag is set before the lock is taken, so
  // SetCancellable() sees it if it gets the lock first.
  if (stop.exchange(true)) return false;
  std::lock_guard<std::mutex> lock(mCancelMutex);
  // Runs with mCancelMutex held, so the callback must not call SetCancellable() or
  // ClearCancellable(). It may run twice when a stop and SetCancellable() overlap.
  if (mCancel) mCancel();
  return true;
}

void SearchRunState::SetCancellable(std::function<void()> cancel) {
  std::lock_guard<std::mutex> lock(mCancelMutex);
  mCancel = std::move(cancel);
  // A stop that came before the walk existed must still reach it.
  if (stop.load() && mCancel) mCancel();
}

// Waits for a running cancel call to end. Afterwards a stop no longer reaches the old callback, so
// what it refers to may be destroyed.
void SearchRunState::ClearCancellable() {
  std::lock_guard<std::mutex> lock(mCancelMutex);
  mCancel = nullptr;
}
