/*
 * Reads a file's classic resource fork and answers queries by type, ID, name or index.
 * ReadForkBytes finds the raw bytes, and parse walks the map once to build a table of types and
 * references. Resource data and names stay in the stored bytes until a query asks for them, when
 * dataOf and nameOf check their ranges. Queries on a closed object return empty values or throw
 * through requireOpen.
 */
#include "fs/ResourceFork.h"

#include <fcntl.h>

#include "core/Exceptions.h"
#include "platform/AttributeFile.h"
#include "platform/Xattr.h"

namespace ResourceForkReplacement {
namespace {

// A classic resource fork cannot be larger than 16 MB; anything larger is
// not a fork and is not read into memory.
constexpr size_t kMaxFork = 16u << 20;

// The three big-endian readers check no range, so callers must first prove that the bytes exist.
// The uint8_t casts stop a byte such as 0x80 from being sign-extended over the higher bits.
uint32_t be32(const std::string& b, size_t o) {
  return (uint32_t(uint8_t(b[o])) << 24) | (uint32_t(uint8_t(b[o + 1])) << 16) | (uint32_t(uint8_t(b[o + 2])) << 8) |
         uint8_t(b[o + 3]);
}
uint16_t be16(const std::string& b, size_t o) { return uint16_t((uint8_t(b[o]) << 8) | uint8_t(b[o + 1])); }
uint32_t be24(const std::string& b, size_t o) {
  return (uint32_t(uint8_t(b[o])) << 16) | (uint32_t(uint8_t(b[o + 1])) << 8) | uint8_t(b[o + 2]);
}

// Packs four bytes with the first one highest and pads a short string with zeros: "ab" becomes
// 0x61620000. Bytes after the fourth are ignored.
uint32_t typeCode(const std::string& t) {
  uint32_t c = 0;
  for (size_t i = 0; i < 4; ++i) c = (c << 8) | (i < t.size() ? uint8_t(t[i]) : 0);
  return c;
}

std::string typeText(uint32_t c) {
  std::string s(4, '\0');
  for (int i = 3; i >= 0; --i, c >>= 8) s[size_t(i)] = char(c & 0xFF);
  return s;
}

// "/a/b" gives "/a", "/b" gives "/", and a bare "b" gives ".".
std::string parentOf(const std::string& p) {
  size_t i = p.rfind('/');
  if (i == std::string::npos) return ".";
  return i == 0 ? "/" : p.substr(0, i);
}

std::string nameOfPath(const std::string& p) {
  size_t i = p.rfind('/');
  return i == std::string::npos ? p : p.substr(i + 1);
}

}  // namespace

std::optional<std::string> MacResourceFork::AppleDoubleResourceFork(const std::string& ad) {
  // Header: magic 0x00051607, version, 16 filler bytes, entry count, then
  // entries of (id, offset, length); id 2 is the resource fork.
  if (ad.size() < 26 || be32(ad, 0) != 0x00051607) return std::nullopt;
  uint16_t count = be16(ad, 24);
  for (size_t i = 0; i < count; ++i) {
    // The header takes 26 bytes (4 + 4 + 16 + 2) and each entry 12, so the second entry starts at
    // 38.
    size_t e = 26 + i * 12;
    if (e + 12 > ad.size()) return std::nullopt;
    if (be32(ad, e) != 2) continue;
    uint32_t off = be32(ad, e + 4), len = be32(ad, e + 8);
    // Subtracting avoids a 32-bit wrap: off 38 plus len 0xFFFFFFFF would come to 37 and pass. An
    // empty entry counts as no fork.
    if (off > ad.size() || len > ad.size() - off || len == 0) return std::nullopt;
    return ad.substr(off, len);
  }
  return std::nullopt;
}

std::optional<std::string> MacResourceFork::ReadForkBytes(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::optional<std::string> x = Platform::GetXattr(path, "user.com.apple.ResourceFork");
  // An empty or oversized attribute does not end the search; the AppleDouble file is tried next.
  if (x && !x->empty() && x->size() <= kMaxFork) return x;
  // The AppleDouble file beside the item: a regular file, never through a
  // link, opened without waiting, read up to a fork's largest size and its
  // header (platform/AttributeFile).
  std::string adPath = parentOf(path) + "/._" + nameOfPath(path);
  std::string bytes;
  bool cut = false;
  if (Platform::ReadAttributeFile(AT_FDCWD, adPath.c_str(), kMaxFork + 4096, Platform::FinalLink::Refuse, bytes,
                                  &cut) != 0)
    return std::nullopt;
  return AppleDoubleResourceFork(bytes);
}

MacResourceFork::MacResourceFork(const FolderItem& item, bool writeAccessWanted) {
  if (item.IsNull() || writeAccessWanted) return;  // only read access is offered
  std::optional<std::string> bytes = ReadForkBytes(item.NativePath());
  if (bytes) parse(std::move(*bytes));
}

MacResourceFork MacResourceFork::FromBytes(const std::string& forkBytes) {
  MacResourceFork f;
  f.parse(forkBytes);
  return f;
}

// Results gather in locals and reach the members only after the last check, so a failure at any
// step leaves the object closed with no types.
bool MacResourceFork::parse(std::string b) {
  mOpen = false;
  mTypes.clear();
  if (b.size() < 16 || b.size() > kMaxFork) return false;
  uint32_t dataOff = be32(b, 0), mapOff = be32(b, 4), dataLen = be32(b, 8), mapLen = be32(b, 12);
  if (dataOff > b.size() || dataLen > b.size() - dataOff) return false;
  // The fixed part of the map is 28 bytes; its last four hold the two offsets read next.
  if (mapOff > b.size() || mapLen > b.size() - mapOff || mapLen < 28) return false;
  uint16_t typeListOff = be16(b, mapOff + 24), nameListOff = be16(b, mapOff + 26);
  size_t typeList = size_t(mapOff) + typeListOff;
  if (typeList + 2 > size_t(mapOff) + mapLen) return false;
  size_t mapEnd = size_t(mapOff) + mapLen;
  // The count is stored minus one; 0xFFFF means an empty fork.
  uint16_t typesMinusOne = be16(b, typeList);
  // A stored 0 means one type. An empty fork still opens, with a TypeCount of 0.
  size_t typeCount = typesMinusOne == 0xFFFF ? 0 : size_t(typesMinusOne) + 1;
  std::vector<Type> types;
  // Every reference takes 12 bytes of the map: more references than the map
  // can hold means lists that overlap (or repeat), and reading them would
  // cost work and memory far beyond the fork's size.
  const size_t maxRefs = size_t(mapLen) / 12;
  size_t totalRefs = 0;
  for (size_t i = 0; i < typeCount; ++i) {
    size_t t = typeList + 2 + i * 8;
    if (t + 8 > mapEnd) return false;
    Type type;
    type.code = be32(b, t);
    // There is no empty value here: 0 means one reference and 0xFFFF means 65536.
    size_t refCount = size_t(be16(b, t + 4)) + 1;
    // Reference lists are located from the start of the type list, not from the start of the map.
    size_t refList = typeList + be16(b, t + 6);
    totalRefs += refCount;
    if (totalRefs > maxRefs) return false;
    for (size_t r = 0; r < refCount; ++r) {
      size_t e = refList + r * 12;
      if (e + 12 > mapEnd) return false;
      Ref ref;
      // IDs are signed, so a stored 0xFFFF is -1.
      ref.id = static_cast<int16_t>(be16(b, e));
      uint16_t nameOff = be16(b, e + 2);
      ref.nameOffset = nameOff == 0xFFFF ? -1 : nameOff;
      ref.attrs = uint8_t(b[e + 4]);
      ref.dataOffset = be24(b, e + 5);
      type.refs.push_back(ref);
    }
    types.push_back(std::move(type));
  }
  mBytes = std::move(b);
  mDataStart = dataOff;
  mDataLen = dataLen;
  // The name list's position is not checked here. A bad one costs only the names, because nameOf
  // tests each name against the fork's end.
  mNameListStart = mapOff + nameListOff;
  mTypes = std::move(types);
  mOpen = true;
  return true;
}

const MacResourceFork::Type* MacResourceFork::findType(const std::string& type) const {
  uint32_t code = typeCode(type);
  for (const Type& t : mTypes)
    if (t.code == code) return &t;
  return nullptr;
}

const MacResourceFork::Ref* MacResourceFork::findRef(const std::string& type, int32_t id) const {
  const Type* t = findType(type);
  if (!t) return nullptr;
  for (const Ref& r : t->refs)
    if (r.id == id) return &r;
  return nullptr;
}

// A resource is a 4-byte length followed by its bytes. With the data section at 256 and dataOffset
// 10, the length is at 266 and the bytes start at 270. A length that runs past the section gives
// an empty result.
std::string MacResourceFork::dataOf(const Ref& r) const {
  size_t at = size_t(mDataStart) + r.dataOffset;
  size_t end = size_t(mDataStart) + mDataLen;
  if (at + 4 > end) return {};
  uint32_t len = be32(mBytes, at);
  if (len > end - at - 4) return {};
  return mBytes.substr(at + 4, len);
}

std::string MacResourceFork::nameOf(const Ref& r) const {
  if (r.nameOffset < 0) return {};
  size_t at = size_t(mNameListStart) + size_t(r.nameOffset);
  if (at >= mBytes.size()) return {};
  size_t len = uint8_t(mBytes[at]);
  if (len > mBytes.size() - at - 1) return {};
  return mBytes.substr(at + 1, len);
}

void MacResourceFork::requireOpen() const {
  if (!mOpen) throw Exceptions::NilObjectException("resource fork is not open");
}

std::string MacResourceFork::GetResource(const std::string& type, int32_t id) const {
  if (!mOpen) return {};
  const Ref* r = findRef(type, id);
  return r ? dataOf(*r) : std::string();
}

std::string MacResourceFork::GetNamedResource(const std::string& type, const std::string& name) const {
  if (!mOpen || name.empty()) return {};
  const Type* t = findType(type);
  if (!t) return {};
  // The first match in list order wins, byte for byte. An unnamed reference yields an empty string
  // and cannot match, since an empty name was turned away above.
  for (const Ref& r : t->refs)
    if (nameOf(r) == name) return dataOf(r);
  return {};
}

int32_t MacResourceFork::ResourceAttributes(const std::string& type, int32_t id) const {
  requireOpen();
  const Ref* r = findRef(type, id);
  return r ? r->attrs : 0;
}

int32_t MacResourceFork::ResourceCount(const std::string& type) const {
  if (!mOpen) return 0;
  const Type* t = findType(type);
  return t ? static_cast<int32_t>(t->refs.size()) : 0;
}

int16_t MacResourceFork::ResourceID(const std::string& type, int32_t index) const {
  requireOpen();
  const Type* t = findType(type);
  // 0 is also a possible ID, so callers should compare the index with ResourceCount first.
  if (!t || index < 0 || size_t(index) >= t->refs.size()) return 0;
  return t->refs[size_t(index)].id;
}

std::string MacResourceFork::ResourceName(const std::string& type, int32_t index) const {
  requireOpen();
  const Type* t = findType(type);
  if (!t || index < 0 || size_t(index) >= t->refs.size()) return {};
  return nameOf(t->refs[size_t(index)]);
}

int32_t MacResourceFork::TypeCount() const { return mOpen ? static_cast<int32_t>(mTypes.size()) : 0; }

std::string MacResourceFork::ResourceType(int32_t index) const {
  if (!mOpen || index < 0 || size_t(index) >= mTypes.size()) return {};
  return typeText(mTypes[size_t(index)].code);
}

void MacResourceFork::Close() {
  mOpen = false;
  mTypes.clear();
  mBytes.clear();
}

}  // namespace ResourceForkReplacement
