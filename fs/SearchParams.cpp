/*
 * Holds the conditions of a file search and tests items against them. Setters turn on a bit in
 * mSearchBits and fill two info blocks: for ranges mInfo1 is the lower bound and mInfo2 the upper,
 * while for flags and Finder info mInfo1 is the wanted value and mInfo2 the mask of bits to
 * compare. A caller asks StatxMask which fields to fetch, then passes the item to Matches. All
 * conditions must hold together, and negation inverts the final answer.
 */
#include "fs/SearchParams.h"

#include <sys/stat.h>

#include <cstring>

#include <QString>

#include "fs/NameText.h"

namespace MacFS {

namespace {

constexpr uint64_t kOpenUpper = ~uint64_t(0);

// Turns a time into a stored bound in whole seconds since the 1904 epoch. The lower bound is
// inclusive and the upper exclusive: an upper time at second 100 is stored as second 99 with
// fraction 0xFFFF, so an item at 99.9 passes and one at 100.0 does not. Floor rounds times before
// 1970 downwards too, where a plain cast would round them up.
UTCDateTime dateBound(std::optional<Clock::TimePoint> d, bool upper, bool& empty) {
  empty = false;
  uint64_t v;
  if (!d) {
    v = upper ? kOpenUpper : 0;
  } else {
    auto secs = std::chrono::floor<std::chrono::seconds>(d->time_since_epoch()).count();
    int64_t s1904 = secs + int64_t(kMacEpochOffset);
    // Times before 1904 are clamped to 0. For a lower bound that means no limit; for an upper
    // bound it leads to the empty case below.
    v = s1904 < 0 ? 0 : uint64_t(s1904);
  }
  if (!upper) return UTCDateTime::FromSeconds(v, 0);
  if (d && v == 0) {
    // "Before the first instant of the catalog epoch": nothing. (Wrapping
    // round to the largest value would turn it into "no limit".)
    empty = true;
    return UTCDateTime::FromSeconds(0, 0);
  }
  return UTCDateTime::FromSeconds(v - 1, 0xFFFF);
}

}  // namespace

void SearchParams::requiresInfoBlocks() {
  // The blocks are zeroed only on first use, so that a later setter keeps the conditions stored by
  // earlier ones.
  if (!mHaveInfo) {
    mHaveInfo = true;
    mInfo1 = FSCatalogInfo{};
    mInfo2 = FSCatalogInfo{};
  }
}

void SearchParams::SetName(const std::string& utf8, bool partial) {
  if (utf8.empty()) {
    mName.clear();
    mFoldedName.clear();
    mNameUnits = 0;
    mSearchBits &= ~(fsSBPartialName | fsSBFullName);
    return;
  }
  mName = utf8;
  // Length in UTF-16 units, not bytes: a character outside the basic plane takes 4 bytes in UTF-8
  // but counts as 2.
  mNameUnits = uint32_t(QString::fromUtf8(utf8.data(), qsizetype(utf8.size())).size());
  // The item test's form: the block is never stricter than that test.
  mFoldedName = NameText::Fold(utf8, false);
  mSearchBits |= partial ? fsSBPartialName : fsSBFullName;
}

// Any one of the parts is enough for a match. An empty list is still a condition and matches no
// name; use ClearNameEitherOf to drop the condition.
void SearchParams::SetNameEitherOf(const std::vector<std::string>& parts, bool atEnd, bool caseSensitive) {
  mHaveEither = true;
  mEitherAtEnd = atEnd;
  mEitherCaseSensitive = caseSensitive;
  mEither = parts;
  mFoldedEither.clear();
  mFoldedEither.reserve(parts.size());
  // Folded with the same case rule that NameMatches applies to the item's name, as the two forms
  // are compared directly.
  for (const std::string& p : parts) mFoldedEither.push_back(NameText::Fold(p, caseSensitive));
}

void SearchParams::ClearNameEitherOf() {
  mHaveEither = false;
  mEitherAtEnd = mEitherCaseSensitive = false;
  mEither.clear();
  mFoldedEither.clear();
}

void SearchParams::SetNegatedSearch(bool on) {
  if (on)
    mSearchBits |= fsSBNegate;
  else
    mSearchBits &= ~fsSBNegate;
}

void SearchParams::setDateRange(UTCDateTime FSCatalogInfo::*field, uint32_t bit, std::optional<Clock::TimePoint> lo,
                                std::optional<Clock::TimePoint> hi) {
  requiresInfoBlocks();
  // Clears the mark of an earlier call first; a stale one would make Matches fail every item even
  // after a valid range was set.
  mEmptyRanges &= ~bit;
  if (!lo && !hi) {
    mSearchBits &= ~bit;
    mInfo1.*field = UTCDateTime{};
    mInfo2.*field = UTCDateTime{};
    return;
  }
  mSearchBits |= bit;
  bool e1, e2;
  // Only an upper bound can report an empty range, so e1 stays false. A missing side becomes a
  // bound that excludes nothing.
  mInfo1.*field = dateBound(lo, false, e1);
  mInfo2.*field = dateBound(hi, true, e2);
  if (e1 || e2) mEmptyRanges |= bit;
}

void SearchParams::SetCreationDateRange(std::optional<Clock::TimePoint> lo, std::optional<Clock::TimePoint> hi) {
  setDateRange(&FSCatalogInfo::createDate, fsSBFlCrDat, lo, hi);
}

void SearchParams::SetModificationDateRange(std::optional<Clock::TimePoint> lo, std::optional<Clock::TimePoint> hi) {
  setDateRange(&FSCatalogInfo::contentModDate, fsSBFlMdDat, lo, hi);
}

std::optional<Clock::TimePoint> SearchParams::getDate(UTCDateTime FSCatalogInfo::*field, uint32_t bit,
                                                      bool upper) const {
  if (!(mSearchBits & bit) || !mHaveInfo) return std::nullopt;
  const UTCDateTime& d = upper ? mInfo2.*field : mInfo1.*field;
  uint64_t v = d.Seconds();
  if (!upper) {
    // A zero lower bound reads back as no limit, whether it was left out or clamped to the epoch.
    if (d.IsZero()) return std::nullopt;
  } else {
    // The open upper bound was stored as 2^64 - 2, which modulo 2^48 is 0xFFFFFFFFFFFE, the form
    // expected from the 48-bit seconds field.
    if (v == (kOpenUpper - 1) % (uint64_t(1) << 48) && d.fraction == 0xFFFF) return std::nullopt;
    // The fraction tells two cases apart: an upper time at second 1 is stored as second 0 with
    // fraction 0xFFFF, while an empty range has fraction 0.
    if (mEmptyRanges & bit && v == 0 && d.fraction == 0) return DateFromUTC(UTCDateTime{});
    // Undoes the subtraction in dateBound, so stored second 99 reads back as 100. A part of a
    // second in the original time is not restored.
    v += 1;
  }
  return Clock::TimePoint(std::chrono::seconds(int64_t(v) - int64_t(kMacEpochOffset)));
}

std::optional<Clock::TimePoint> SearchParams::CreationDateLower() const {
  return getDate(&FSCatalogInfo::createDate, fsSBFlCrDat, false);
}
std::optional<Clock::TimePoint> SearchParams::CreationDateUpper() const {
  return getDate(&FSCatalogInfo::createDate, fsSBFlCrDat, true);
}
std::optional<Clock::TimePoint> SearchParams::ModificationDateLower() const {
  return getDate(&FSCatalogInfo::contentModDate, fsSBFlMdDat, false);
}
std::optional<Clock::TimePoint> SearchParams::ModificationDateUpper() const {
  return getDate(&FSCatalogInfo::contentModDate, fsSBFlMdDat, true);
}

// A reversed range keeps its bit and its bounds: lower <= v <= upper then
// holds for no v, so the condition matches nothing (instead of being dropped).
void SearchParams::SetSizeRange(uint64_t lo, uint64_t hi) {
  requiresInfoBlocks();
  mSearchBits |= fsSBFlLgLen;
  mInfo1.dataLogicalSize = lo;
  mInfo2.dataLogicalSize = hi;
}

void SearchParams::SetRsrcLengthRange(uint64_t lo, uint64_t hi) {
  requiresInfoBlocks();
  mSearchBits |= fsSBFlRLgLen;
  mInfo1.rsrcLogicalSize = lo;
  mInfo2.rsrcLogicalSize = hi;
}

void SearchParams::SetUID(uint32_t lo, uint32_t hi) {
  requiresInfoBlocks();
  mSearchBits |= fsSBUserID;
  mInfo1.permissions.ownerID = lo;
  mInfo2.permissions.ownerID = hi;
}

void SearchParams::SetGID(uint32_t lo, uint32_t hi) {
  requiresInfoBlocks();
  mSearchBits |= fsSBGroupID;
  mInfo1.permissions.groupID = lo;
  mInfo2.permissions.groupID = hi;
}

// Without a range the getters return 0, which is also a valid bound; HasSizeRange tells the two
// apart.
uint64_t SearchParams::SizeLower() const { return HasSizeRange() && mHaveInfo ? mInfo1.dataLogicalSize : 0; }
uint64_t SearchParams::SizeUpper() const { return HasSizeRange() && mHaveInfo ? mInfo2.dataLogicalSize : 0; }
uint64_t SearchParams::RsrcLengthLower() const {
  return HasRsrcLengthRange() && mHaveInfo ? mInfo1.rsrcLogicalSize : 0;
}
uint64_t SearchParams::RsrcLengthUpper() const {
  return HasRsrcLengthRange() && mHaveInfo ? mInfo2.rsrcLogicalSize : 0;
}

void SearchParams::SetEnableSearchOnFInfo(bool on) {
  if (on) {
    requiresInfoBlocks();
    mSearchBits |= fsSBFlFndrInfo;
  } else {
    // Only the bit is cleared. Values and masks stay in the blocks, so turning the condition on
    // again, even through another Finder setter, brings back the earlier type, creator, alias and
    // label conditions.
    mSearchBits &= ~fsSBFlFndrInfo;
  }
}

void SearchParams::SetEnableSearchOnDirMask(bool on) {
  if (on) {
    requiresInfoBlocks();
    mSearchBits |= fsSBFlAttrib;
  } else {
    mSearchBits &= ~fsSBFlAttrib;
  }
}

uint32_t SearchParams::FileTypeCode() const {
  // A full mask marks the type as set. Without it the result is 0, the same as for a condition
  // that asks for type 0.
  return EnableSearchOnFInfo() && mInfo2.finderInfo.fdType == 0xFFFFFFFFu ? mInfo1.finderInfo.fdType : 0;
}
void SearchParams::SetFileTypeCode(uint32_t code) {
  SetEnableSearchOnFInfo(true);
  mInfo1.finderInfo.fdType = code;
  mInfo2.finderInfo.fdType = 0xFFFFFFFFu;
}
uint32_t SearchParams::CreatorCode() const {
  return EnableSearchOnFInfo() && mInfo2.finderInfo.fdCreator == 0xFFFFFFFFu ? mInfo1.finderInfo.fdCreator : 0;
}
void SearchParams::SetCreatorCode(uint32_t code) {
  SetEnableSearchOnFInfo(true);
  mInfo1.finderInfo.fdCreator = code;
  mInfo2.finderInfo.fdCreator = 0xFFFFFFFFu;
}

bool SearchParams::FindFolder() const {
  return EnableSearchOnDirMask() && (mInfo1.nodeFlags & mInfo2.nodeFlags & kFSNodeIsDirectoryMask) != 0;
}
void SearchParams::SetFindFolder(bool f) {
  // Matches fails folders while a size condition is set, so asking for folders as well would fail
  // every item. The request is ignored and the flags stay as they were.
  if (HasSizeRange() && f) return;
  SetEnableSearchOnDirMask(true);
  mInfo1.nodeFlags =
      uint16_t(f ? (mInfo1.nodeFlags | kFSNodeIsDirectoryMask) : (mInfo1.nodeFlags & ~kFSNodeIsDirectoryMask));
  // The mask bit is set for both answers: with f false the value bit is clear, which accepts only
  // items that are not folders. FindFolder is then false, as it is when no condition is set.
  mInfo2.nodeFlags |= kFSNodeIsDirectoryMask;
}

bool SearchParams::FindAlias() const {
  return EnableSearchOnFInfo() && (mInfo1.finderInfo.fdFlags & mInfo2.finderInfo.fdFlags & kFinderFlagAlias) != 0;
}
void SearchParams::SetFindAlias(bool a) {
  SetEnableSearchOnFInfo(true);
  mInfo1.finderInfo.fdFlags =
      uint16_t(a ? (mInfo1.finderInfo.fdFlags | kFinderFlagAlias) : (mInfo1.finderInfo.fdFlags & ~kFinderFlagAlias));
  mInfo2.finderInfo.fdFlags |= kFinderFlagAlias;
}

int32_t SearchParams::Label() const {
  if (!EnableSearchOnFInfo()) return 0;
  return (mInfo1.finderInfo.fdFlags & mInfo2.finderInfo.fdFlags & kFinderFlagLabelMask) >> 1;
}
void SearchParams::SetLabel(int32_t n) {
  SetEnableSearchOnFInfo(true);
  // A negative label removes the label bits from the mask, so any label passes. Label 0 differs:
  // it keeps the mask and accepts only items without a label.
  if (n < 0) {
    mInfo2.finderInfo.fdFlags &= 0xFFF1;
    return;
  }
  // The label sits one bit up in the flags: 5 is stored as 10, and Label shifts it back to 5. The
  // other flag bits are kept.
  mInfo1.finderInfo.fdFlags = uint16_t(((n * 2) & kFinderFlagLabelMask) | (mInfo1.finderInfo.fdFlags & 0xFFF1));
  mInfo2.finderInfo.fdFlags |= kFinderFlagLabelMask;
}

// ---------------------------------------------------------------- evaluation

unsigned SearchParams::StatxMask() const {
  unsigned m = 0;
  // The type is requested too because a size condition fails folders. Resource-fork and Finder
  // conditions add nothing here; their values come from the FSCatalogInfo given to Matches.
  if (mSearchBits & fsSBFlLgLen) m |= STATX_SIZE | STATX_TYPE;
  if (mSearchBits & fsSBFlCrDat) m |= STATX_BTIME;
  if (mSearchBits & fsSBFlMdDat) m |= STATX_MTIME;
  if (mSearchBits & fsSBUserID) m |= STATX_UID;
  if (mSearchBits & fsSBGroupID) m |= STATX_GID;
  return m;
}

bool SearchParams::NameMatches(const char* name, size_t len) const {
  const bool partial = mSearchBits & fsSBPartialName;
  const bool full = mSearchBits & fsSBFullName;
  const bool byName = !mFoldedName.empty() && (partial || full);
  // The name and the list of parts are separate conditions; when both are set, both must hold.
  if (!byName && !mHaveEither) return true;
  if (mHaveEither && mFoldedEither.empty()) return false;
  // One pass folds an ASCII name into a stack buffer; a byte >= 0x80 sends
  // the name down the Unicode path.
  const std::string_view raw(name, len);
  char buf[512];
  std::string unicode;
  // The views here point into buf, unicode, exact or the caller's name, so those buffers must live
  // until the last comparison.
  std::string_view folded;
  if (len <= sizeof buf && NameText::FoldAsciiInto(raw, buf)) {
    folded = std::string_view(buf, len);
  } else {
    unicode = NameText::Fold(raw, false);
    folded = unicode;
  }
  if (byName) {
    // Both bits set: the classic block tests "contains" (the looser one).
    const bool ok = partial ? NameText::Find(folded, 0, mFoldedName) != nullptr : folded == mFoldedName;
    if (!ok) return false;
  }
  if (!mHaveEither) return true;
  std::string_view form = folded;
  std::string exact;
  // The folded form has lost its case, so a case-sensitive list needs another one: the raw name if
  // it is ASCII, otherwise a fold that keeps case.
  if (mEitherCaseSensitive) {
    if (NameText::IsAscii(raw)) {
      form = raw;
    } else {
      exact = NameText::Fold(raw, true);
      form = exact;
    }
  }
  for (const std::string& p : mFoldedEither)
    if (mEitherAtEnd ? NameText::EndsWith(form, p) : NameText::Find(form, 0, p) != nullptr) return true;
  return false;
}

bool SearchParams::Matches(const char* name, size_t len, bool isDir, bool isSymlink, const struct statx* st,
                           const FSCatalogInfo* fi) const {
  // The lambda gives every early return one exit, so negation applies to the whole result. An item
  // that fails because st is null therefore passes a negated search.
  auto result = [&]() -> bool {
    if (!NameMatches(name, len)) return false;
    if (mEmptyRanges) return false;
    if (!mHaveInfo) return true;
    const uint32_t b = mSearchBits;
    if (b & fsSBFlAttrib) {
      uint16_t flags = isDir ? kFSNodeIsDirectoryMask : 0;
      // Both sides are masked, so the test has no effect while the mask bit is clear.
      if ((flags & mInfo2.nodeFlags & kFSNodeIsDirectoryMask) !=
          (mInfo1.nodeFlags & mInfo2.nodeFlags & kFSNodeIsDirectoryMask))
        return false;
    }
    // Length conditions describe files: folders have no forks.
    if ((b & (fsSBFlLgLen | fsSBFlRLgLen)) && isDir) return false;
    if (b & fsSBFlLgLen) {
      if (!st) return false;
      uint64_t v = st->stx_size;
      // Both ends are inclusive: a range of 10 to 10 accepts exactly 10 bytes.
      if (v < mInfo1.dataLogicalSize || v > mInfo2.dataLogicalSize) return false;
    }
    if (b & fsSBFlRLgLen) {
      // Without catalog info the fork counts as empty, so a range starting at 0 accepts the file
      // and one starting at 1 rejects it.
      uint64_t v = fi ? fi->rsrcLogicalSize : 0;
      if (v < mInfo1.rsrcLogicalSize || v > mInfo2.rsrcLogicalSize) return false;
    }
    auto inRange = [](const UTCDateTime& v, const UTCDateTime& lo, const UTCDateTime& hi) {
      return lo <= v && v <= hi;
    };
    if (b & fsSBFlCrDat) {
      if (!st) return false;
      // Not every file system records a creation time. A missing one becomes the zero date, which
      // fails a lower bound after the epoch but passes a range that has only an upper bound.
      UTCDateTime v = (st->stx_mask & STATX_BTIME) ? UTCDateTime::FromUnix(st->stx_btime.tv_sec, st->stx_btime.tv_nsec)
                                                   : UTCDateTime{};
      if (!inRange(v, mInfo1.createDate, mInfo2.createDate)) return false;
    }
    if (b & fsSBFlMdDat) {
      if (!st) return false;
      UTCDateTime v = UTCDateTime::FromUnix(st->stx_mtime.tv_sec, st->stx_mtime.tv_nsec);
      if (!inRange(v, mInfo1.contentModDate, mInfo2.contentModDate)) return false;
    }
    if (b & fsSBUserID) {
      if (!st) return false;
      if (st->stx_uid < mInfo1.permissions.ownerID || st->stx_uid > mInfo2.permissions.ownerID) return false;
    }
    if (b & fsSBGroupID) {
      if (!st) return false;
      if (st->stx_gid < mInfo1.permissions.groupID || st->stx_gid > mInfo2.permissions.groupID) return false;
    }
    if (b & fsSBFlFndrInfo) {
      FInfo have = fi ? fi->finderInfo : FInfo{};
      // A symbolic link counts as an alias even when its Finder info lacks the flag.
      if (isSymlink) have.fdFlags |= kFinderFlagAlias;
      const FInfo& v = mInfo1.finderInfo;
      const FInfo& m = mInfo2.finderInfo;
      // Bits outside the mask are ignored, so a type, creator or flag that was never set
      // constrains nothing.
      if ((have.fdType & m.fdType) != (v.fdType & m.fdType)) return false;
      if ((have.fdCreator & m.fdCreator) != (v.fdCreator & m.fdCreator)) return false;
      if ((have.fdFlags & m.fdFlags) != (v.fdFlags & m.fdFlags)) return false;
    }
    return true;
  }();
  return NegatedSearch() ? !result : result;
}

}  // namespace MacFS
