#pragma once
// One criterion of a search: a subject (what is tested), a verb (how) and an
// object (against what), with
//   * its one-line text form, the CriterionLine: subject TAB verb TAB object
//     (a file format: saved searches hold these lines, byte for byte);
//   * the reading of numbers with size units ("10 KB", "5 MiB");
//   * the check of which combinations of criteria can be searched;
//   * its preparation for one search (SetParams, CatalogSearchParams.cpp),
//     which folds the criteria into a catalog-search block and compiles
//     everything the item test needs (name matcher, date range, content
//     patterns);
//   * its item test (Matches, ItemTest.cpp) and, for Name criteria, a fast
//     test of a raw directory-entry name (NameTest) that the parallel walker
//     calls before it stats anything.
//
// Life cycle and threads. A criterion is made on the event loop (find
// window, saved-search document) and serves one search. The search thread
// prepares it once per target (SetParams) while no walker thread runs; from
// then on the criterion is only read, and NameTest/Matches may be called
// from many walker threads at once: they are const, keep no state between
// calls and touch no shared mutable data (the content test reads into a
// buffer owned by the calling thread). The size cache behind ObjAsSize is
// an atomic and safe from any thread.
#include <atomic>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/Clock.h"
#include "search/SearchCriteria.h"

namespace MacFS {
class SearchParams;
}

class NameMatcher;
class ContentPatterns;
struct ItemView;
class ContentBuffer;

class SearchSpec;
using SearchSpecPtr = std::shared_ptr<SearchSpec>;
using SearchSpecList = std::vector<SearchSpecPtr>;

class SearchSpec {
 public:
  /// A date: an instant (UTC inside; shown and written in local time).
  using Date = Clock::TimePoint;
  /// A file item as an object (the application of "Pass Results"): its POSIX path.
  struct FileItem {
    std::string path;
    bool operator==(const FileItem&) const = default;
  };
  /// The object: nothing, text (UTF-8), a date, a number (label made by the
  /// find window) or a file item.
  using Object = std::variant<std::monostate, std::string, Date, int64_t, FileItem>;

  /// Raised by Import (and Export) for a line that cannot be a criterion.
  struct Error : std::runtime_error {
    using std::runtime_error::runtime_error;
  };

  SearchSpec();
  /// Makes a criterion. Text objects are normalised to NFD; CR, LF and TAB
  /// inside a text object are replaced by a space (they would split the
  /// line-based file). Verbs 5..9 split the text into parts (mMatches).
  SearchSpec(SearchCriteria::Subjects subj, int32_t verb, Object obj);
  /// The text with CR, LF and TAB replaced by a space: the one rule for text
  /// that becomes a criterion (the edit fields apply it to pasted text too).
  static std::string WithoutLineBreakers(std::string text);
  static SearchSpecPtr Make(SearchCriteria::Subjects subj, int32_t verb, Object obj) {
    return std::make_shared<SearchSpec>(subj, verb, std::move(obj));
  }
  ~SearchSpec();
  SearchSpec(const SearchSpec&);
  SearchSpec& operator=(const SearchSpec&);

  SearchCriteria::Subjects subj = 0;
  int32_t verb = 0;

  const Object& obj() const { return mobj; }
  /// Stores a new object (texts normalised as in the constructor) and drops
  /// the cached number.
  void setObj(Object o);
  /// The object as text: the text, a number in decimal, a date as SQL
  /// date-time, a file item's path; empty for nothing.
  std::string ObjText() const;
  /// The text form of any object value (as ObjText).
  static std::string ObjectText(const Object& o);
  /// The object's text as it was given (line breakers made spaces), before
  /// normalising: what a content criterion searches and saves beside the
  /// normal forms. ObjText when normalising changed nothing.
  std::string TypedText() const { return mTyped.empty() ? ObjText() : mTyped; }

  /// The CriterionLine: subject TAB verb TAB object text (no line end); a
  /// content criterion writes its text as given (TypedText), which reads
  /// back to the same normalised object and the same searched forms.
  /// Throws Error for a subject without catalogue item.
  std::string Export() const;
  /// A criterion from a CriterionLine; throws Error for a subject without
  /// catalogue item (the separator included), a verb the subject does not
  /// offer, a date object that does not read (or lies outside 1678..2261),
  /// a time span ("within the past") whose unit is outside 0..6 or whose
  /// amount is no finite number, and a size that does not read.
  static SearchSpecPtr Import(std::string_view line);

  /// The object read as a number with unit (GetNumberWithUnit), cached; -1
  /// when it does not read (then read again on the next call).
  int64_t ObjAsSize() const;
  /// Reads "42", "+5 m", "10KB", "5 kib" ... into `value`. False when the
  /// text does not read, and when the number (times the unit) overflows or
  /// exceeds the signed 64-bit range (so it can never turn negative).
  /// Reads the preference "1k=1024" (Config::UseBinaryUnits) on each call.
  static bool GetNumberWithUnit(std::string_view text, uint64_t& value);
  /// The same with an explicit unit base (true: 1 k = 1024).
  static bool GetNumberWithUnit(std::string_view text, uint64_t& value, bool binaryUnits);

  /// Whether the list can be searched (the find window's Find button).
  static bool ValidateCombinations(const SearchSpecList& list);

  /// Parts of a textual object for verbs 5..9, normalised.
  const std::vector<std::string>& Matches() const { return mMatches; }
  bool IsNegativeNameTest() const { return mIsNegativeNameTest; }

  // ---- preparation for one search (CatalogSearchParams.cpp) ----

  /// Folds `criteria` into `params` and prepares each criterion's per-search
  /// fields (case flag, date range, content patterns, compiled name test).
  /// Returns false when a criterion cannot be expressed (unreadable size,
  /// "within the past" with a unit outside 0..6): the search must end.
  /// Call on the search thread while no walker thread tests these criteria.
  static bool SetParams(const SearchSpecList& criteria, MacFS::SearchParams& params, Date refDate, bool isNetwork,
                        bool negated, bool& needsItemCheck, bool& needsParentPath, bool& needsSearchFS);

  /// The per-search case flag (set by SetParams from the case criteria).
  bool caseSensitive = false;
  /// Compiles the name matcher and content patterns anew after caseSensitive
  /// was changed by hand (SetParams does it itself).
  void Recompile() { compileName(); }
  /// Date range of a date criterion (set by SetParams), nullopt-like via
  /// has*: from the lower date on, up to (not including) the upper date.
  bool hasLowerDate = false, hasUpperDate = false;
  Date mLowerDate{}, mUpperDate{};

  // ---- the item test (ItemTest.cpp) ----

  /// What the remaining tests of this criterion need beyond the raw name.
  struct Needs {
    unsigned statxMask = 0;   ///< STATX_* bits (STATX_TYPE included when the file type matters)
    bool type = false;        ///< folder / symlink / regular: d_type suffices unless DT_UNKNOWN
    bool parentPath = false;  ///< the POSIX path of the entry's folder
    bool finderInfo = false;  ///< type and creator codes (user.com.apple.FinderInfo xattr)
    bool label = false;       ///< the label (user.xdg.tags, else FinderInfo label bits)
    bool rsrcSize = false;    ///< length of user.com.apple.ResourceFork
    bool content = false;     ///< opens the file (only after every cheaper test passed)
    bool nameOnly = false;    ///< the name decides alone: NameTest is the whole test
  };
  /// What this criterion's test needs. Valid after SetParams (depends on nothing else).
  Needs WhatItNeeds() const;

  /// Fast test of a raw directory-entry name (subject 0 "Name" only; other
  /// subjects answer true). Const, thread-safe; pure-ASCII names are folded
  /// into a stack buffer and matched without allocation.
  bool NameTest(const char* name, size_t len) const;

  /// The full test of one entry against this criterion.
  /// `buffer` is the calling thread's content buffer (nullptr: a buffer of
  /// the calling thread is used); `stop` is read by the content test.
  bool Matches(const ItemView& item, ContentBuffer* buffer = nullptr, const std::atomic<bool>* stop = nullptr) const;

  /// The textual test of a candidate (a name, a path or one path
  /// component) against this criterion's verb.
  bool CheckName(std::string_view candidate) const;

  /// The compiled content patterns (after SetParams), nullptr for other subjects.
  const ContentPatterns* ContentPatternsOf() const { return mContent.get(); }

 private:
  friend struct SpecPrep;
  void splitMatches();
  void compileName();

  Object mobj;
  // The object's text as it was given, when normalising changed it: the
  // content search also looks for it (a character that normalisation
  // replaces, such as the Kelvin sign, is found as a file holds it).
  std::string mTyped;
  mutable std::atomic<int64_t> mSizeValue{-1};
  std::vector<std::string> mMatches;
  bool mIsNegativeNameTest = false;
  std::shared_ptr<const NameMatcher> mName;         // compiled name test (subjects 0, 22, 23)
  std::shared_ptr<const ContentPatterns> mContent;  // content patterns (subject 24)
};

/// SQL date-time "YYYY-MM-DD HH:MM:SS" of an instant in local time.
std::string SqlDateTime(SearchSpec::Date d);
/// Reads an SQL date-time (local time): "YYYY-MM-DD HH:MM:SS", "YYYY-MM-DD HH:MM",
/// "YYYY-MM-DD"; false when it does not read, when the day does not exist
/// ("2023-02-31") and when the year lies outside 1678..2261 (what a Date holds).
bool ParseSqlDateTime(std::string_view text, SearchSpec::Date& out);
/// Reads the time span of "within the past": "-" unit "#" amount, the unit
/// 0..6 (seconds, minutes, hours, days, weeks, months, years; a fraction of
/// it is cut off), the amount a finite decimal number (empty: 0).
bool ParseRelativeDate(std::string_view text, int& unit, double& amount);
