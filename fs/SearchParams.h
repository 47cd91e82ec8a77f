#pragma once
// MacFS::SearchParams — the conditions of one catalog search.
//
// The block keeps the classic layout's meaning — a time limit, search bits,
// the name, and two catalog records: the first holds values and lower
// bounds, the second masks and upper bounds — as plain members, because the
// criteria code fills it by those names and reads ranges back to combine
// criteria on one attribute. Matches() is the test our own catalog search
// applies to each entry; NeedsStat()/StatxMask() tell the walker what an
// entry must be stat'ed for (nothing, for a name-only search).
//
// Mended on purpose: a reversed range (upper < lower) or an empty date range
// keeps its bit and matches nothing — it is not dropped (which would match
// every item). An upper date bound at the very start of the catalog epoch
// admits nothing (it does not wrap round to "no limit").
//
// Dates are instants (Clock::TimePoint, UTC); bounds are stored as catalog
// dates (seconds since 1904 UTC): a lower bound D admits D and later, an
// upper bound D admits every moment before D.
//
// Threads: filled by one thread; afterwards const, and Matches() may run on
// many worker threads at once (no mutable state).
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/Clock.h"
#include "fs/CatalogInfo.h"

struct statx;

namespace MacFS {

// searchBits
inline constexpr uint32_t fsSBPartialName = 0x1;
inline constexpr uint32_t fsSBFullName = 0x2;
inline constexpr uint32_t fsSBFlAttrib = 0x4;
inline constexpr uint32_t fsSBFlFndrInfo = 0x8;
inline constexpr uint32_t fsSBFlLgLen = 0x20;
inline constexpr uint32_t fsSBFlRLgLen = 0x80;
inline constexpr uint32_t fsSBFlCrDat = 0x200;
inline constexpr uint32_t fsSBFlMdDat = 0x400;
inline constexpr uint32_t fsSBNegate = 0x4000;
inline constexpr uint32_t fsSBUserID = 0x200000;
inline constexpr uint32_t fsSBGroupID = 0x400000;

class SearchParams {
 public:
  SearchParams() = default;

  // ---- the block
  int32_t Timeout() const { return mSearchTime; }  ///< ms a CatalogSearch call may wait with no hit
  void SetTimeout(int32_t ms) { mSearchTime = ms; }
  uint32_t SearchBits() const { return mSearchBits; }
  /// Length of the name in UTF-16 units (as the classic block counts it).
  uint32_t SearchNameLength() const { return mNameUnits; }
  bool HasInfoBlocks() const { return mHaveInfo; }
  const FSCatalogInfo& Info1() const { return mInfo1; }  ///< values / lower bounds
  const FSCatalogInfo& Info2() const { return mInfo2; }  ///< masks / upper bounds

  // ---- name
  /// Non-empty: stores the name (UTF-8, NFD-normalised for matching) and ORs
  /// in fsSBPartialName (partial) or fsSBFullName; the other bit stays.
  /// Empty: removes the name, clears both bits.
  void SetName(const std::string& utf8, bool partial);
  std::string Name() const { return mName; }  ///< as given; "" when none
  bool IsPartialName() const { return !mName.empty() && (mSearchBits & fsSBPartialName); }

  /// The textual verbs "contains either of" (atEnd false) and "ends in
  /// either of" (atEnd true) as a name condition of their own, beside the
  /// name above (an entry must meet both): at least one of `parts` (UTF-8)
  /// occurs in the name, or ends it. The parts and the names are compared
  /// in the item test's form (fs/NameText), with regard to case only when
  /// caseSensitive, so the block takes exactly the names the item test
  /// takes. No parts: no name meets it. The classic block has no room for
  /// a list of names; its name holds what all parts share.
  void SetNameEitherOf(const std::vector<std::string>& parts, bool atEnd, bool caseSensitive);
  void ClearNameEitherOf();
  bool HasNameEitherOf() const { return mHaveEither; }
  const std::vector<std::string>& NameEitherOf() const { return mEither; }  ///< as given
  bool NameEitherOfAtEnd() const { return mEitherAtEnd; }
  bool NameEitherOfCaseSensitive() const { return mEitherCaseSensitive; }

  bool NegatedSearch() const { return mSearchBits & fsSBNegate; }
  void SetNegatedSearch(bool on);

  // ---- ranges (nullopt = open bound)
  void SetCreationDateRange(std::optional<Clock::TimePoint> lower, std::optional<Clock::TimePoint> upper);
  void SetModificationDateRange(std::optional<Clock::TimePoint> lower, std::optional<Clock::TimePoint> upper);
  void SetSizeRange(uint64_t lower, uint64_t upper);
  void SetRsrcLengthRange(uint64_t lower, uint64_t upper);
  void SetUID(uint32_t lower, uint32_t upper);
  void SetGID(uint32_t lower, uint32_t upper);
  bool HasSizeRange() const { return mSearchBits & fsSBFlLgLen; }
  bool HasRsrcLengthRange() const { return mSearchBits & fsSBFlRLgLen; }
  uint64_t SizeLower() const;
  uint64_t SizeUpper() const;
  uint64_t RsrcLengthLower() const;
  uint64_t RsrcLengthUpper() const;
  /// The bounds as last set (to the whole second); nullopt when unset or open.
  std::optional<Clock::TimePoint> CreationDateLower() const;
  std::optional<Clock::TimePoint> CreationDateUpper() const;
  std::optional<Clock::TimePoint> ModificationDateLower() const;
  std::optional<Clock::TimePoint> ModificationDateUpper() const;

  // ---- Finder info and node flags
  bool EnableSearchOnFInfo() const { return (mSearchBits & fsSBFlFndrInfo) && mHaveInfo; }
  void SetEnableSearchOnFInfo(bool on);
  bool EnableSearchOnDirMask() const { return (mSearchBits & fsSBFlAttrib) && mHaveInfo; }
  void SetEnableSearchOnDirMask(bool on);
  uint32_t FileTypeCode() const;
  void SetFileTypeCode(uint32_t code);
  uint32_t CreatorCode() const;
  void SetCreatorCode(uint32_t code);
  /// True: folders only; false: files only. Ignored (true only) while a size range is set.
  bool FindFolder() const;
  void SetFindFolder(bool folders);
  bool FindAlias() const;
  void SetFindAlias(bool alias);
  int32_t Label() const;
  /// n < 0: no label condition; else label n & 7.
  void SetLabel(int32_t n);

  // ---- evaluation (our catalog search)
  /// True when the test needs statx fields (sizes, dates, owner; or a folder
  /// mask with an unknown entry type).
  bool NeedsStat() const { return StatxMask() != 0; }
  /// statx mask the test needs (0 for name/folder-only blocks).
  unsigned StatxMask() const;
  /// True when the block tests nothing but the name (no ranges, flags, negation).
  bool OnlyName() const { return (mSearchBits & ~(fsSBPartialName | fsSBFullName)) == 0 && mEmptyRanges == 0; }
  /// True when Finder info (xattrs) must be read to test an entry.
  bool NeedsFinderInfo() const { return mSearchBits & fsSBFlFndrInfo; }
  /// Name conditions only (the name and "either of"), on the raw name:
  /// ASCII names are folded on the stack; others decoded, NFD-normalised
  /// and case-folded. Allocation-free for ASCII names. Not negated.
  bool NameMatches(const char* name, size_t len) const;
  /// The whole block for one entry; `st` may be null when !NeedsStat();
  /// `info` (Finder info) may be null when !NeedsFinderInfo(). `isDir`
  /// from d_type or stat. Applies the negation.
  bool Matches(const char* name, size_t len, bool isDir, bool isSymlink, const struct statx* st,
               const FSCatalogInfo* finderInfo) const;

 private:
  void requiresInfoBlocks();
  void setDateRange(UTCDateTime FSCatalogInfo::*field, uint32_t bit, std::optional<Clock::TimePoint> lo,
                    std::optional<Clock::TimePoint> hi);
  std::optional<Clock::TimePoint> getDate(UTCDateTime FSCatalogInfo::*field, uint32_t bit, bool upper) const;

  int32_t mSearchTime = 0;
  uint32_t mSearchBits = 0;
  uint32_t mNameUnits = 0;
  std::string mName;        ///< as given
  std::string mFoldedName;  ///< NFD + case-folded UTF-8, for matching
  bool mHaveEither = false;
  bool mEitherAtEnd = false;
  bool mEitherCaseSensitive = false;
  std::vector<std::string> mEither;        ///< as given
  std::vector<std::string> mFoldedEither;  ///< in the comparison form
  bool mHaveInfo = false;
  FSCatalogInfo mInfo1;
  FSCatalogInfo mInfo2;
  uint32_t mEmptyRanges = 0;  ///< bits of ranges that admit nothing
};

}  // namespace MacFS
