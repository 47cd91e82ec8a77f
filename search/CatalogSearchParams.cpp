// Preparing the criteria of a search for one target: everything the
// catalog-search block can express goes into it (the longest name, the parts
// of an "either of" name, merged size and date ranges, type and creator
// codes, the folder flag, the label, owner and group), and each criterion compiles what its item test reads
// (case flag, name matcher, date range, content patterns).
//
// This runs on the search thread before any walker thread tests these
// criteria for the target; it is the only writer of their per-search
// fields.
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <ctime>

#include "core/Algos.h"
#include "core/Exceptions.h"
#include "fs/SearchParams.h"
#include "search/ContentPatterns.h"
#include "search/NameMatcher.h"
#include "search/SearchOptions.h"
#include "search/SearchSpec.h"

using namespace SearchCriteria;

// Friend of SearchSpec: the step for one criterion.
struct SpecPrep {
  static bool one(SearchSpec& s, MacFS::SearchParams& params, SearchSpec::Date refDate, bool isNetwork,
                  bool& needsItemCheck, bool& needsSearchFS);
  static bool name(SearchSpec& s, MacFS::SearchParams& params, bool& needsItemCheck);
  static bool size(SearchSpec& s, MacFS::SearchParams& params, bool isNetwork, bool& needsItemCheck);
  static bool date(SearchSpec& s, MacFS::SearchParams& params, SearchSpec::Date refDate);
  static void compile(SearchSpec& s) { s.compileName(); }
};

namespace {

using Date = SearchSpec::Date;

// Length in characters (code points) of UTF-8 text.
size_t charLength(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// The start (00:00:00 local time) of the day that holds `d`.
Date dayStart(Date d) {
  std::time_t t = std::chrono::system_clock::to_time_t(d);
  std::tm tm{};
  localtime_r(&t, &tm);
  tm.tm_hour = tm.tm_min = tm.tm_sec = 0;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// Midnight at the start of the next day (hour 24 of the day of `day`).
Date nextMidnight(Date day) {
  std::time_t t = std::chrono::system_clock::to_time_t(day);
  std::tm tm{};
  localtime_r(&t, &tm);
  tm.tm_hour = 24;
  tm.tm_min = tm.tm_sec = 0;
  tm.tm_isdst = -1;
  return std::chrono::system_clock::from_time_t(std::mktime(&tm));
}

// The object as an unsigned 32-bit number (leading decimal digits).
uint32_t objAsU32(const SearchSpec& s) {
  std::string t = s.ObjText();
  uint64_t v = 0;
  size_t i = 0;
  while (i < t.size() && t[i] == ' ') ++i;
  while (i < t.size() && t[i] >= '0' && t[i] <= '9' && v <= 0xFFFFFFFFULL) v = v * 10 + uint64_t(t[i++] - '0');
  return uint32_t(v);
}

// The length in characters of the shortest of `parts` (0 for none).
size_t shortestPart(const std::vector<std::string>& parts) {
  size_t n = parts.empty() ? 0 : SIZE_MAX;
  for (const std::string& p : parts) n = std::min(n, charLength(p));
  return n;
}

QStringList toQList(const std::vector<std::string>& parts) {
  QStringList l;
  for (const std::string& p : parts) l << QString::fromStdString(p);
  return l;
}

}  // namespace

bool SpecPrep::name(SearchSpec& s, MacFS::SearchParams& params, bool& needsItemCheck) {
  const std::string current = params.Name();
  if (!current.empty()) needsItemCheck = true;
  const std::string text = s.ObjText();
  if (charLength(current) >= charLength(text)) return true;
  switch (s.verb) {
    case kContainsExactly: params.SetName(text, true); break;
    case kEquals: params.SetName(text, false); break;
    case kBeginsWith:
    case kEndsIn:
      params.SetName(text, true);
      needsItemCheck = true;
      break;
    case kDoesNotContain: needsItemCheck = true; break;
    case kContainsWords:
    case kMatchesPattern:
    case kContains:
      if (!s.mMatches.empty()) {
        int32_t i = Algos::IndexOfLongestString(toQList(s.mMatches));
        if (i >= 0 && size_t(i) < s.mMatches.size()) {
          const std::string& longest = s.mMatches[size_t(i)];
          if (charLength(longest) > charLength(current)) params.SetName(longest, true);
        }
      }
      needsItemCheck = true;
      break;
    case kContainsEitherOf:
    case kEndsInEitherOf: {
      std::string common = Algos::CommonSubString(toQList(s.mMatches)).toStdString();
      if (charLength(common) > charLength(current)) params.SetName(NameMatcher::NormalizeNFD(common), true);
      // What all parts share is often one character ("." of ".png .svg"),
      // or nothing, and lets nearly every entry through to the item test;
      // the parts themselves go into the block too. Of two such criteria
      // the block keeps the one whose shortest part is the longer; one
      // without parts, which no name meets, before any.
      const bool take = !params.HasNameEitherOf() ||
                        (!params.NameEitherOf().empty() &&
                         (s.mMatches.empty() || shortestPart(s.mMatches) > shortestPart(params.NameEitherOf())));
      if (take) params.SetNameEitherOf(s.mMatches, s.verb == kEndsInEitherOf, s.caseSensitive);
      needsItemCheck = true;
      break;
    }
    default: Exceptions::Assert(false, "unknown textual verb"); break;
  }
  return true;
}

bool SpecPrep::size(SearchSpec& s, MacFS::SearchParams& params, bool isNetwork, bool& needsItemCheck) {
  const bool data = s.subj == kFileSize;
  uint64_t lower = 0, upper = ~uint64_t(0);
  if (data ? params.HasSizeRange() : params.HasRsrcLengthRange()) {
    lower = data ? params.SizeLower() : params.RsrcLengthLower();
    upper = data ? params.SizeUpper() : params.RsrcLengthUpper();
  }
  int64_t n = s.ObjAsSize();
  if (n < 0) return false;
  switch (s.verb) {
    case kNumEquals: lower = upper = uint64_t(n); break;
    case kGreaterThan:
      lower = uint64_t(n) + 1;  // n <= INT64_MAX: no overflow
      break;
    case kLessThan:
      // "less than 0" admits nothing: an empty range, not a wrap to "no limit".
      if (n == 0) {
        lower = 1;
        upper = 0;
      } else {
        upper = uint64_t(n) - 1;
      }
      break;
    default: Exceptions::Assert(false, "unknown numeric verb"); break;
  }
  if (data)
    params.SetSizeRange(lower, upper);
  else
    params.SetRsrcLengthRange(lower, upper);
  params.SetFindFolder(false);
  if (isNetwork) needsItemCheck = true;
  return true;
}

bool SpecPrep::date(SearchSpec& s, MacFS::SearchParams& params, Date refDate) {
  const bool creation = s.subj == kCreationDate;
  std::optional<Date> lower, upper;
  if (s.verb == kWithinPast) {
    // "-" unit "#" amount: the unit is the negated number before "#".
    int unit = 0;
    double amount = 0;
    static const int64_t kSeconds[] = {1, 60, 3600, 86400, 604800, 2678400, 31622400};
    if (!ParseRelativeDate(s.ObjText(), unit, amount)) return false;
    // A span reaching back beyond what a Date holds means "since ever": it
    // starts at the earliest Date instead of wrapping round (the span alone,
    // in the clock's nanoseconds, overflows after 292 years).
    auto secondsOf = [](Date d) { return std::chrono::duration<double>(d.time_since_epoch()).count(); };
    const double start = secondsOf(refDate) - amount * double(kSeconds[unit]);
    if (start <= secondsOf(Date::min()) * 0.999)
      lower = Date::min();
    else if (start >= secondsOf(Date::max()) * 0.999)
      lower = Date::max();
    else
      lower = Date(std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(start)));
    // Up to and including the search's start: the bound is the first whole
    // second after it (both roads take the upper bound as outside).
    upper = std::chrono::floor<std::chrono::seconds>(refDate) + std::chrono::seconds(1);
  } else {
    lower = creation ? params.CreationDateLower() : params.ModificationDateLower();
    upper = creation ? params.CreationDateUpper() : params.ModificationDateUpper();
    Date day{};
    switch (s.verb) {
      case kIsToday: day = refDate; break;
      case kIsYesterday: {
        // The calendar day before refDate's day. (Going back 86400 seconds
        // lands two days back shortly after midnight on the day after a
        // change to summer time, whose day has 23 hours.)
        std::time_t t = std::chrono::system_clock::to_time_t(refDate);
        std::tm tm{};
        localtime_r(&t, &tm);
        tm.tm_mday -= 1;
        tm.tm_hour = 12;
        tm.tm_min = tm.tm_sec = 0;
        tm.tm_isdst = -1;
        day = std::chrono::system_clock::from_time_t(std::mktime(&tm));
        break;
      }
      default:
        if (const auto* d = std::get_if<Date>(&s.obj())) {
          day = *d;
        } else if (!ParseSqlDateTime(s.ObjText(), day)) {
          return false;  // no date to search for
        }
        break;
    }
    day = dayStart(day);
    switch (s.verb) {
      case kIsExactly:
      case kIsToday:
      case kIsYesterday:
        lower = day;
        upper = nextMidnight(day);
        break;
      case kOnOrAfter: lower = day; break;
      case kOnOrBefore: upper = nextMidnight(day); break;
      default: Exceptions::Assert(false, "unknown numeric verb"); break;
    }
  }
  if (creation)
    params.SetCreationDateRange(lower, upper);
  else
    params.SetModificationDateRange(lower, upper);
  s.hasLowerDate = lower.has_value();
  s.hasUpperDate = upper.has_value();
  s.mLowerDate = lower.value_or(Date{});
  s.mUpperDate = upper.value_or(Date{});
  return true;
}

bool SpecPrep::one(SearchSpec& s, MacFS::SearchParams& params, Date refDate, bool isNetwork, bool& needsItemCheck,
                   bool& needsSearchFS) {
  switch (s.subj) {
    case kName: return name(s, params, needsItemCheck);
    case kFileTypeCode: params.SetFileTypeCode(Algos::AsOSType(s.ObjText())); return true;
    case kCreatorCode: params.SetCreatorCode(Algos::AsOSType(s.ObjText())); return true;
    case kFileSize:
    case kResourceSize: return size(s, params, isNetwork, needsItemCheck);
    case kOwnerID:
      params.SetUID(objAsU32(s), objAsU32(s));
      needsSearchFS = true;
      return true;
    case kGroupID:
      params.SetGID(objAsU32(s), objAsU32(s));
      needsSearchFS = true;
      return true;
    case kCreationDate:
    case kModificationDate: return date(s, params, refDate);
    case kIsFolder: params.SetFindFolder(s.verb == kYes); return true;
    case kIsAlias:
    case kPath:
    case kFolderNames:
    case kFileContent: needsItemCheck = true; return true;
    case kLabel: {
      std::string t = s.ObjText();
      params.SetLabel(int32_t(QString::fromStdString(t).trimmed().toInt()));
      return true;
    }
    default:
      // The option rows are taken out by the search task before it prepares.
      if (!SearchOptions::IsOptionSubject(s.subj) && s.subj != kNegate) Exceptions::Assert(false, "unknown subject");
      return true;
  }
}

bool SearchSpec::SetParams(const SearchSpecList& criteria, MacFS::SearchParams& params, Date refDate, bool isNetwork,
                           bool negated, bool& needsItemCheck, bool& needsParentPath, bool& needsSearchFS) {
  needsItemCheck = false;
  needsParentPath = false;
  bool namesCS = false, contentCS = false;
  SearchSpecList work;
  for (const SearchSpecPtr& s : criteria) {
    if (!s) continue;
    if (s->subj == kCaseSensitiveNames) {
      if (s->verb == kYes) {
        needsItemCheck = true;
        namesCS = true;
      }
      continue;
    }
    if (s->subj == kCaseSensitiveContent) {
      if (s->verb == kYes) contentCS = true;
      continue;
    }
    if (s->subj == kPath || s->subj == kFolderNames) {
      needsParentPath = true;
      needsItemCheck = true;
    }
    work.push_back(s);
  }
  for (const SearchSpecPtr& s : work) {
    if (namesCS && s->subj == kName) s->caseSensitive = true;
    if (contentCS && s->subj == kFileContent) s->caseSensitive = true;
    SpecPrep::compile(*s);  // the name matcher and content patterns with the final case flag
  }
  for (const SearchSpecPtr& s : work)
    if (!SpecPrep::one(*s, params, refDate, isNetwork, needsItemCheck, needsSearchFS)) return false;
  params.SetNegatedSearch(negated);
  return true;
}
