#pragma once
// Catalog records: the per-item information the search and the results read.
//
// FSCatalogInfo keeps the field names and meanings of the classic File
// Manager record so that criteria, found items and the catalog search speak
// one language, but it is a plain struct filled from statx(2) (and, only when
// asked, from the user.com.apple.FinderInfo / user.xdg.tags xattrs). Linux
// identifies an item by 64-bit device and inode numbers; the 32-bit fields of
// the record (nodeID, parentDirID, volume) are kept for callers that read
// them, and the full numbers travel beside them (deviceID, inode,
// parentInode, mountID). A volume's root folder reads nodeID 2 and
// parentDirID 1, whatever its inode is, because callers use that to tell a
// whole-volume target from a folder.
//
// Dates: UTCDateTime is the catalog date (seconds since 1904-01-01 00:00 UTC
// in 48 bits plus a 16-bit fraction). Conversions go straight to and from a
// UTC instant (Clock::TimePoint); local time is only a matter of display.
//
// No byte-string (big/little-endian) forms are built: no caller needs the
// 144-byte layout on Linux.
//
// Thread safety: value types and pure functions; any thread.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Clock.h"

struct statx;

namespace MacFS {

/// Seconds between 1904-01-01 and 1970-01-01.
inline constexpr uint64_t kMacEpochOffset = 2082844800ULL;

struct UTCDateTime {
  uint16_t highSeconds = 0;
  uint32_t lowSeconds = 0;
  uint16_t fraction = 0;  ///< 1/65536 s

  /// Whole seconds since 1904-01-01 00:00 UTC (48 bits).
  uint64_t Seconds() const { return (uint64_t(highSeconds) << 32) | lowSeconds; }
  static UTCDateTime FromSeconds(uint64_t secs1904, uint16_t fraction = 0);
  /// From a Unix time (seconds, nanoseconds). Times before 1904 clamp to 0.
  static UTCDateTime FromUnix(int64_t sec, uint32_t nsec);
  bool IsZero() const { return highSeconds == 0 && lowSeconds == 0 && fraction == 0; }
  friend bool operator==(const UTCDateTime&, const UTCDateTime&) = default;
  /// Orders by seconds, then fraction.
  friend bool operator<(const UTCDateTime& a, const UTCDateTime& b) {
    return a.Seconds() != b.Seconds() ? a.Seconds() < b.Seconds() : a.fraction < b.fraction;
  }
  friend bool operator<=(const UTCDateTime& a, const UTCDateTime& b) { return !(b < a); }
};

struct BSDInfo {
  uint32_t ownerID = 0;
  uint32_t groupID = 0;
  uint8_t adminFlags = 0;
  uint8_t ownerFlags = 0;
  uint16_t fileMode = 0;  ///< st_mode (type and permission bits)
  uint32_t special = 0;   ///< the link count (nlink) on Linux
};

/// Finder information (first 16 bytes of the FinderInfo xattr, host order here).
struct FInfo {
  uint32_t fdType = 0;  ///< four-character code, 'TEXT' = 0x54455854
  uint32_t fdCreator = 0;
  uint16_t fdFlags = 0;  ///< see kFinderFlag*
  uint32_t fdLocation = 0;
  int16_t fdFldr = 0;
};

struct FXInfo {
  int16_t fdIconID = 0;
  std::array<int16_t, 3> fdRes{};
  int8_t fdScript = 0;
  int8_t fdXFlags = 0;
  int16_t fdComment = 0;
  int32_t fdPutAway = 0;
};

// Catalog-information bitmap (whichInfo): which fields a read fills.
inline constexpr uint32_t kFSCatInfoNone = 0;
inline constexpr uint32_t kFSCatInfoTextEncoding = 0x1;
inline constexpr uint32_t kFSCatInfoNodeFlags = 0x2;
inline constexpr uint32_t kFSCatInfoVolume = 0x4;
inline constexpr uint32_t kFSCatInfoParentDirID = 0x8;
inline constexpr uint32_t kFSCatInfoNodeID = 0x10;
inline constexpr uint32_t kFSCatInfoCreateDate = 0x20;
inline constexpr uint32_t kFSCatInfoContentMod = 0x40;
inline constexpr uint32_t kFSCatInfoAttrMod = 0x80;
inline constexpr uint32_t kFSCatInfoAccessDate = 0x100;
inline constexpr uint32_t kFSCatInfoBackupDate = 0x200;
inline constexpr uint32_t kFSCatInfoPermissions = 0x400;
inline constexpr uint32_t kFSCatInfoFinderInfo = 0x800;
inline constexpr uint32_t kFSCatInfoFinderXInfo = 0x1000;
inline constexpr uint32_t kFSCatInfoValence = 0x2000;
inline constexpr uint32_t kFSCatInfoDataSizes = 0x4000;
inline constexpr uint32_t kFSCatInfoRsrcSizes = 0x8000;
inline constexpr uint32_t kFSCatInfoSharingFlags = 0x10000;
inline constexpr uint32_t kFSCatInfoUserPrivs = 0x20000;
inline constexpr uint32_t kFSCatInfoAllSearched = 0x3DDFF;  ///< everything a search reads

// nodeFlags
inline constexpr uint16_t kFSNodeLockedMask = 0x0001;
inline constexpr uint16_t kFSNodeIsDirectoryMask = 0x0010;
inline constexpr uint16_t kFSNodeHardLinkMask = 0x0100;

// fdFlags
inline constexpr uint16_t kFinderFlagLabelMask = 0x000E;
inline constexpr uint16_t kFinderFlagInvisible = 0x4000;
inline constexpr uint16_t kFinderFlagAlias = 0x8000;

/// 'fdrp': the file type of a classic alias file.
inline constexpr uint32_t kAliasFileType = 0x66647270;

struct FSCatalogInfo {
  uint16_t nodeFlags = 0;    ///< kFSNode*: directory; locked (immutable attr); hard link (nlink>1, files)
  int16_t volume = 0;        ///< volume reference number (mount id, truncated; see mountID)
  uint32_t parentDirID = 0;  ///< low 32 bits of the parent's inode; 1 for a volume's root folder
  uint32_t nodeID = 0;       ///< low 32 bits of the inode; 2 for a volume's root folder
  uint8_t sharingFlags = 0;
  uint8_t userPrivileges = 0;
  uint8_t reserved1 = 0;
  uint8_t reserved2 = 0;
  UTCDateTime createDate;        ///< statx btime (zero when the file system has none)
  UTCDateTime contentModDate;    ///< mtime
  UTCDateTime attributeModDate;  ///< ctime
  UTCDateTime accessDate;        ///< atime
  UTCDateTime backupDate;        ///< always zero
  BSDInfo permissions;
  FInfo finderInfo;  ///< from the FinderInfo xattr; a symlink gets kFinderFlagAlias; label from tags
  FXInfo extFinderInfo;
  uint64_t dataLogicalSize = 0;   ///< st_size (0 for folders)
  uint64_t dataPhysicalSize = 0;  ///< st_blocks * 512
  uint64_t rsrcLogicalSize = 0;   ///< length of the user.com.apple.ResourceFork xattr, else 0
  uint64_t rsrcPhysicalSize = 0;
  uint32_t valence = 0;  ///< entries of a folder: not counted on Linux (0)
  uint32_t textEncodingHint = 0;

  // Linux identity, beside the 32-bit fields above.
  uint64_t deviceID = 0;     ///< st_dev (makedev form)
  uint64_t inode = 0;        ///< st_ino
  uint64_t parentInode = 0;  ///< the parent folder's st_ino when known, else 0
  uint64_t mountID = 0;      ///< statx mount id (the volume reference as a 64-bit number)
  uint32_t filled = 0;       ///< which kFSCatInfo* bits were actually filled

  bool IsDirectory() const { return (nodeFlags & kFSNodeIsDirectoryMask) != 0; }
  bool IsSymlink() const { return (permissions.fileMode & 0170000) == 0120000; }
  /// The Finder label 0..7 (bits 1-3 of fdFlags).
  int Label() const { return (finderInfo.fdFlags & kFinderFlagLabelMask) >> 1; }
};

/// statx mask that FillFromStatx needs for a whichInfo bitmap (0 when the
/// bitmap needs nothing statx gives, e.g. only node flags of a known d_type).
unsigned StatxMaskFor(uint32_t whichInfo);

/// Fills the fields of `whichInfo` that statx provides (sizes, dates, mode,
/// owner, flags, identity); marks them in `filled`. Finder info is not read here.
/// `isVolumeRoot` makes nodeID 2 / parentDirID 1.
void FillFromStatx(const struct statx& st, uint32_t whichInfo, bool isVolumeRoot, FSCatalogInfo& out);

/// Reads Finder information for the item at dirfd/name (AT_SYMLINK_NOFOLLOW
/// semantics: xattrs of the link itself): the FinderInfo xattr (big-endian on
/// disk), the label from user.xdg.tags (a colour tag wins over FinderInfo
/// label bits), the alias flag for symlinks (`isSymlink`), and when
/// kFSCatInfoRsrcSizes is in whichInfo the resource-fork xattr's length.
/// Missing attributes leave zeros. Never fails.
void FillFinderInfo(int dirfd, const char* name, bool isSymlink, uint32_t whichInfo, FSCatalogInfo& out);

/// The decoding step of FillFinderInfo: `bytes` is the FinderInfo attribute
/// as read (16 bytes give FInfo, 32 also FXInfo; anything shorter is
/// ignored, bytes past 32 too), `tags` the item's tags.
void DecodeFinderInfo(std::string_view bytes, const std::vector<std::string>& tags, bool isSymlink, uint32_t whichInfo,
                      FSCatalogInfo& out);

/// Catalog date -> instant (the fraction is dropped, as callers expect).
Clock::TimePoint DateFromUTC(const UTCDateTime& d);
/// Instant -> catalog date (fraction from the sub-second part).
UTCDateTime UTCFromDate(Clock::TimePoint t);

/// A File Manager Unicode name: length in UTF-16 units, then the units (host order).
struct HFSUniStr255 {
  uint16_t length = 0;
  char16_t unicode[255] = {};
};
/// The name as UTF-8 (at most 255 units; unpaired surrogates become U+FFFD).
std::string FromHFSUniStr255(const HFSUniStr255& s);
/// UTF-8 -> HFSUniStr255 (truncated at 255 units). Invalid UTF-8 is decoded lossily.
HFSUniStr255 ToHFSUniStr255(const std::string& utf8);

/// Label number (0..7) of a Finder label colour tag name ("Red" -> 6), or -1.
int LabelFromTagName(const std::string& tag);
/// The tag name of a label number 1..7 ("Gray", "Green", "Purple", "Blue",
/// "Yellow", "Red", "Orange"), "" for 0 or out of range.
const char* TagNameOfLabel(int label);

}  // namespace MacFS
