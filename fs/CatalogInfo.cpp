/*
 * Translates Linux file metadata into catalog records. StatxMaskFor turns the wanted parts into a
 * statx request, FillFromStatx copies the answer into the record, and FillFinderInfo adds what
 * lives in extended attributes and colour tags. Each pass adds the parts it handled to the
 * record's filled bits, so several passes can complete one record. Dates are moved between the
 * Unix epoch and the earlier Mac epoch by kMacEpochOffset, and the last functions convert names
 * and labels.
 */
#include "fs/CatalogInfo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <QString>

#include "platform/Tags.h"
#include "platform/Xattr.h"

namespace MacFS {

// The seconds are a 48-bit count split into 16 high and 32 low bits: 0x100000005 gives highSeconds
// 1 and lowSeconds 5. Bits above 48 are dropped.
UTCDateTime UTCDateTime::FromSeconds(uint64_t s, uint16_t fraction) {
  UTCDateTime d;
  d.highSeconds = uint16_t((s >> 32) & 0xFFFF);
  d.lowSeconds = uint32_t(s & 0xFFFFFFFFu);
  d.fraction = fraction;
  return d;
}

UTCDateTime UTCDateTime::FromUnix(int64_t sec, uint32_t nsec) {
  // A time before the Mac epoch cannot be expressed in the unsigned count, so it becomes the zero
  // date instead of wrapping to a huge one.
  if (sec < -int64_t(kMacEpochOffset)) return {};
  uint64_t s = uint64_t(sec + int64_t(kMacEpochOffset));
  // The fraction counts 1/65536 seconds: 500000000 ns gives 32768. nsec below one billion keeps
  // the result within 16 bits.
  uint16_t frac = uint16_t((uint64_t(nsec) << 16) / 1000000000ULL);
  return FromSeconds(s, frac);
}

// Fields are requested by what FillFromStatx reads, not just by name: node flags need the type and
// the link count, and sizes need the type because folders report 0. Finder info, resource sizes
// and valence add nothing, as statx does not supply them.
unsigned StatxMaskFor(uint32_t which) {
  unsigned m = 0;
  if (which & (kFSCatInfoNodeFlags | kFSCatInfoPermissions)) m |= STATX_TYPE | STATX_MODE | STATX_NLINK;
  if (which & kFSCatInfoPermissions) m |= STATX_UID | STATX_GID;
  if (which & (kFSCatInfoNodeID | kFSCatInfoParentDirID)) m |= STATX_INO;
  if (which & kFSCatInfoVolume) m |= STATX_MNT_ID;
  if (which & kFSCatInfoCreateDate) m |= STATX_BTIME;
  if (which & kFSCatInfoContentMod) m |= STATX_MTIME;
  if (which & kFSCatInfoAttrMod) m |= STATX_CTIME;
  if (which & kFSCatInfoAccessDate) m |= STATX_ATIME;
  if (which & kFSCatInfoDataSizes) m |= STATX_SIZE | STATX_BLOCKS | STATX_TYPE;
  return m;
}

void FillFromStatx(const struct statx& st, uint32_t which, bool isVolumeRoot, FSCatalogInfo& o) {
  auto date = [](const struct statx_timestamp& t) { return UTCDateTime::FromUnix(t.tv_sec, t.tv_nsec); };
  bool isDir = S_ISDIR(st.stx_mode);
  o.deviceID = makedev(st.stx_dev_major, st.stx_dev_minor);
  o.inode = st.stx_ino;
  // Without the mask bit stx_mnt_id holds no answer, so an earlier mountID is kept.
  if (st.stx_mask & STATX_MNT_ID) o.mountID = st.stx_mnt_id;
  if (which & kFSCatInfoNodeFlags) {
    uint16_t f = 0;
    if (isDir) f |= kFSNodeIsDirectoryMask;
    if (st.stx_attributes & STATX_ATTR_IMMUTABLE) f |= kFSNodeLockedMask;
    // Folders are left out because on many file systems each subfolder adds a link to its parent.
    if (!isDir && st.stx_nlink > 1) f |= kFSNodeHardLinkMask;
    o.nodeFlags = f;
  }
  // Only the low 16 bits fit: mount id 70000 becomes 4464. mountID keeps the full value.
  if (which & kFSCatInfoVolume) o.volume = int16_t(o.mountID);
  // 2 and 1 are the fixed HFS ids of a volume's root folder and of that root's parent. Other items
  // get the low 32 bits of the inode, and their parentDirID is left alone because statx on an item
  // does not tell its parent.
  if (which & kFSCatInfoNodeID) o.nodeID = isVolumeRoot ? 2u : uint32_t(st.stx_ino);
  if ((which & kFSCatInfoParentDirID) && isVolumeRoot) o.parentDirID = 1;
  // Not every file system records a birth time; the zero date marks it as unknown.
  if (which & kFSCatInfoCreateDate) o.createDate = (st.stx_mask & STATX_BTIME) ? date(st.stx_btime) : UTCDateTime{};
  if (which & kFSCatInfoContentMod) o.contentModDate = date(st.stx_mtime);
  if (which & kFSCatInfoAttrMod) o.attributeModDate = date(st.stx_ctime);
  if (which & kFSCatInfoAccessDate) o.accessDate = date(st.stx_atime);
  if (which & kFSCatInfoPermissions) {
    o.permissions.ownerID = st.stx_uid;
    o.permissions.groupID = st.stx_gid;
    o.permissions.fileMode = uint16_t(st.stx_mode);
    o.permissions.special = st.stx_nlink;
    o.permissions.ownerFlags = (st.stx_attributes & STATX_ATTR_IMMUTABLE) ? 0x2 : 0;  // UF_IMMUTABLE
  } else {
    // The file type is always useful (symlink test) and costs nothing.
    o.permissions.fileMode = uint16_t((o.permissions.fileMode & 07777) | (st.stx_mode & S_IFMT));
  }
  if (which & kFSCatInfoDataSizes) {
    o.dataLogicalSize = isDir ? 0 : st.stx_size;
    // stx_blocks counts 512-byte units whatever the file system's block size, so 8 blocks are 4096
    // bytes.
    o.dataPhysicalSize = isDir ? 0 : st.stx_blocks * 512;
  }
  // The parts masked out do not come from statx and must not be marked as read by this pass.
  o.filled |= which & ~(kFSCatInfoFinderInfo | kFSCatInfoFinderXInfo | kFSCatInfoRsrcSizes | kFSCatInfoValence);
}

namespace {

// FinderInfo is stored big-endian, so the values are put together byte by byte, independent of the
// machine's byte order and of alignment.
uint16_t be16(const unsigned char* p) { return uint16_t((p[0] << 8) | p[1]); }
uint32_t be32(const unsigned char* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

ssize_t getxattrAt(int dirfd, const char* name, const char* attr, void* buf, size_t size) {
  return ssize_t(Platform::GetXattrAt(dirfd, name, attr, buf, size));
}

}  // namespace

// Fields are filled as far as the bytes reach: under 16 none, from 16 the basic block, from 32 the
// extended block too. Fields not reached keep what the record held.
void DecodeFinderInfo(std::string_view bytes, const std::vector<std::string>& tags, bool isSymlink, uint32_t which,
                      FSCatalogInfo& o) {
  if (!(which & (kFSCatInfoFinderInfo | kFSCatInfoFinderXInfo))) return;
  const auto* fi = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t n = bytes.size();
  if (n >= 16) {
    o.finderInfo.fdType = be32(fi);
    o.finderInfo.fdCreator = be32(fi + 4);
    o.finderInfo.fdFlags = be16(fi + 8);
    o.finderInfo.fdLocation = be32(fi + 10);
    o.finderInfo.fdFldr = int16_t(be16(fi + 14));
  }
  if (n >= 32) {
    o.extFinderInfo.fdIconID = int16_t(be16(fi + 16));
    for (int i = 0; i < 3; ++i) o.extFinderInfo.fdRes[size_t(i)] = int16_t(be16(fi + 18 + 2 * i));
    o.extFinderInfo.fdScript = int8_t(fi[24]);
    o.extFinderInfo.fdXFlags = int8_t(fi[25]);
    o.extFinderInfo.fdComment = int16_t(be16(fi + 26));
    o.extFinderInfo.fdPutAway = int32_t(be32(fi + 28));
  }
  // Has to follow the read of fdFlags above, which would overwrite the bit. It also applies when
  // there are no FinderInfo bytes at all.
  if (isSymlink) o.finderInfo.fdFlags |= kFinderFlagAlias;
  // A colour tag wins over the FinderInfo label bits.
  int label = Platform::Tags::LabelOf(tags);
  // The label sits one bit up in the flags, so label 6 is stored as 0x000C. The old label is
  // cleared first, or the two would mix; without a colour tag the stored label stays.
  if (label > 0) o.finderInfo.fdFlags = uint16_t((o.finderInfo.fdFlags & ~kFinderFlagLabelMask) | (label << 1));
  // Marked even when no bytes were found: the part has been looked up, and its absence is an
  // answer.
  o.filled |= which & (kFSCatInfoFinderInfo | kFSCatInfoFinderXInfo);
}

void FillFinderInfo(int dirfd, const char* name, bool isSymlink, uint32_t which, FSCatalogInfo& o) {
  if (which & (kFSCatInfoFinderInfo | kFSCatInfoFinderXInfo)) {
    unsigned char fi[32];
    ssize_t n = getxattrAt(dirfd, name, "user.com.apple.FinderInfo", fi, sizeof fi);
    // A missing attribute or a failed read becomes an empty view, so the symlink flag and the tags
    // are still applied.
    DecodeFinderInfo(std::string_view(reinterpret_cast<const char*>(fi), n > 0 ? size_t(n) : 0),
                     Platform::Tags::ReadAt(dirfd, name), isSymlink, which, o);
  }
  if (which & kFSCatInfoRsrcSizes) {
    // A null buffer of size 0 asks only for the attribute's length, so the fork's data is not
    // read.
    ssize_t n = getxattrAt(dirfd, name, "user.com.apple.ResourceFork", nullptr, 0);
    o.rsrcLogicalSize = n > 0 ? uint64_t(n) : 0;
    o.rsrcPhysicalSize = o.rsrcLogicalSize;
    o.filled |= kFSCatInfoRsrcSizes;
  }
}

Clock::TimePoint DateFromUTC(const UTCDateTime& d) {
  // The fraction is not used, so a date passed through here comes back in whole seconds.
  int64_t unix = int64_t(d.Seconds()) - int64_t(kMacEpochOffset);
  return Clock::TimePoint(std::chrono::seconds(unix));
}

UTCDateTime UTCFromDate(Clock::TimePoint t) {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
  int64_t sec = ns / 1000000000;
  int64_t rem = ns % 1000000000;
  // Division truncates toward zero, so times before 1970 can leave a negative remainder. For -1.5
  // s, sec is -1 and rem -500000000; borrowing one second gives -2 and +500000000, the form
  // FromUnix needs.
  if (rem < 0) {
    rem += 1000000000;
    sec -= 1;
  }
  return UTCDateTime::FromUnix(sec, uint32_t(rem));
}

std::string FromHFSUniStr255(const HFSUniStr255& s) {
  // The length field can hold more than the 255 units of the array, so it is capped before
  // reading.
  size_t n = s.length > 255 ? 255 : s.length;
  return QString::fromUtf16(s.unicode, qsizetype(n)).toStdString();
}

HFSUniStr255 ToHFSUniStr255(const std::string& utf8) {
  HFSUniStr255 r;
  QString q = QString::fromUtf8(utf8.data(), qsizetype(utf8.size()));
  // The limit counts UTF-16 units, not characters or bytes; longer names are cut. Bytes that are
  // not valid UTF-8 were already replaced by fromUtf8, so such a name does not convert back to the
  // same bytes.
  qsizetype n = q.size() > 255 ? 255 : q.size();
  for (qsizetype i = 0; i < n; ++i) r.unicode[i] = char16_t(q.at(i).unicode());
  r.length = uint16_t(n);
  return r;
}

int LabelFromTagName(const std::string& tag) { return Platform::Tags::LabelOfName(tag); }

const char* TagNameOfLabel(int label) { return Platform::Tags::NameOfLabel(label); }

}  // namespace MacFS
