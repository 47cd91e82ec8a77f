// Reading a classic resource fork from an AppleDouble "._" file or the
// resource-fork xattr: resources by ID, name and index, attributes, types,
// and damaged or missing forks.
#include <gtest/gtest.h>

#include "core/Exceptions.h"
#include "fs/ResourceFork.h"
#include "zvtest/TempTree.h"

namespace {

using ResourceForkReplacement::MacResourceFork;

// Builds resource forks byte by byte in memory, then reads them back through MacResourceFork. The
// big-endian writers feed buildFork, whose output is placed in a temporary tree, either wrapped by
// appleDouble as a companion file or stored as an xattr, or is passed straight to FromBytes.
// checkFork holds the expectations shared by both storage routes, so its values must change
// together with kResources. The remaining tests cover forks that must not open, a map with shared
// reference lists, and closing.
void put32(std::string& s, uint32_t v) {
  for (int i = 3; i >= 0; --i) s += char((v >> (8 * i)) & 0xFF);
}
void put16(std::string& s, uint16_t v) {
  s += char(v >> 8);
  s += char(v & 0xFF);
}

struct Res {
  std::string type;
  int16_t id;
  std::string name;  // "" = none
  uint8_t attrs;
  std::string data;
};

// A fork laid out as the Resource Manager writes it: header, data, map with
// type list, reference lists and name list.
std::string buildFork(const std::vector<Res>& rs) {
  // dataOffsets and nameOffsets run parallel to rs, so the later pass, grouped by type, can still
  // find each resource's bytes and name by its index.
  std::string data, names;
  std::vector<uint32_t> dataOffsets;
  std::vector<int> nameOffsets;
  for (const Res& r : rs) {
    dataOffsets.push_back(uint32_t(data.size()));
    put32(data, uint32_t(r.data.size()));
    data += r.data;
    if (r.name.empty()) {
      nameOffsets.push_back(-1);
    } else {
      nameOffsets.push_back(int(names.size()));
      // Names carry a one-byte length, so a name can have at most 255 characters.
      names += char(r.name.size());
      names += r.name;
    }
  }
  std::vector<std::string> types;
  for (const Res& r : rs)
    if (std::find(types.begin(), types.end(), r.type) == types.end()) types.push_back(r.type);
  std::string typeList;
  // Counts are stored less one: two types are written as 1. An empty rs would wrap to 0xFFFF.
  put16(typeList, uint16_t(types.size() - 1));
  // Reference list offsets count from the start of the type list, its two-byte count included.
  // With two types the first list is at 2 + 2 * 8 = 18; after two 12-byte references the next is
  // at 42.
  size_t refListStart = 2 + types.size() * 8;
  std::string refs;
  for (const std::string& t : types) {
    size_t count = 0;
    for (const Res& r : rs) count += r.type == t;
    typeList += t;
    put16(typeList, uint16_t(count - 1));
    put16(typeList, uint16_t(refListStart + refs.size()));
    for (size_t i = 0; i < rs.size(); ++i) {
      if (rs[i].type != t) continue;
      put16(refs, uint16_t(rs[i].id));
      // 0xFFFF marks a resource without a name, since 0 is the valid offset of the first name.
      put16(refs, nameOffsets[i] < 0 ? 0xFFFF : uint16_t(nameOffsets[i]));
      refs += char(rs[i].attrs);
      // The data offset has only three bytes, after the attribute byte, so it must stay below 16
      // MiB.
      refs += char((dataOffsets[i] >> 16) & 0xFF);
      refs += char((dataOffsets[i] >> 8) & 0xFF);
      refs += char(dataOffsets[i] & 0xFF);
      // Four bytes reserved for a handle in memory complete the 12-byte reference.
      put32(refs, 0);
    }
  }
  std::string map(24, '\0');
  // The type list follows the 24 reserved bytes and these two 16-bit offsets, hence 28; both
  // offsets count from the start of the map.
  put16(map, 28);
  put16(map, uint16_t(28 + typeList.size() + refs.size()));
  map += typeList + refs + names;
  std::string fork;
  uint32_t dataOff = 256;
  put32(fork, dataOff);
  put32(fork, dataOff + uint32_t(data.size()));
  put32(fork, uint32_t(data.size()));
  put32(fork, uint32_t(map.size()));
  fork.resize(dataOff, '\0');
  return fork + data + map;
}

// The two 12-byte entry descriptors end at 26 + 24 = 50, where the 32 bytes of Finder info begin;
// the fork follows at 82. Changing the number of entries moves both offsets.
std::string appleDouble(const std::string& fork) {
  std::string ad;
  put32(ad, 0x00051607);
  put32(ad, 0x00020000);
  ad += std::string(16, '\0');
  put16(ad, 2);
  put32(ad, 9);  // Finder info
  put32(ad, 50);
  put32(ad, 32);
  put32(ad, 2);  // resource fork
  put32(ad, 82);
  put32(ad, uint32_t(fork.size()));
  ad.resize(82, '\0');
  return ad + fork;
}

// The set covers a zero and a negative ID, a missing name, two types and several attribute bits.
// Order matters: checkFork looks types and resources up by index.
const std::vector<Res> kResources = {
    {"alis", 0, "target", 0x20, "ALIASDATA"},
    {"alis", -5, "", 0x08 | 0x10, "neg"},
    {"STR ", 128, "greeting", 0x04, "hello"},
};

void checkFork(const MacResourceFork& f) {
  ASSERT_TRUE(f.Valid());
  EXPECT_EQ(f.GetResource("alis", 0), "ALIASDATA");
  EXPECT_EQ(f.GetResource("alis", 1), "");
  EXPECT_EQ(f.GetResource("TEXT", 0), "");
  EXPECT_EQ(f.GetNamedResource("STR ", "greeting"), "hello");
  EXPECT_EQ(f.GetNamedResource("STR ", "missing"), "");
  EXPECT_EQ(f.TypeCount(), 2);
  EXPECT_EQ(f.ResourceType(0), "alis");
  EXPECT_EQ(f.ResourceType(1), "STR ");
  EXPECT_EQ(f.ResourceCount("alis"), 2);
  EXPECT_EQ(f.ResourceID("alis", 0), 0);
  EXPECT_EQ(f.ResourceID("alis", 1), -5);  // signed, not 65531
  // An index past the end gives 0, which is also the real ID at index 0, so the result alone can't
  // tell them apart.
  EXPECT_EQ(f.ResourceID("alis", 2), 0);
  EXPECT_EQ(f.ResourceName("alis", 0), "target");
  EXPECT_EQ(f.ResourceName("alis", 1), "");
  EXPECT_TRUE(f.ResourcePurgeable("alis", 0));
  EXPECT_FALSE(f.ResourceLocked("alis", 0));
  EXPECT_TRUE(f.ResourceLocked("alis", -5));
  EXPECT_TRUE(f.ResourceProtected("alis", -5));
  EXPECT_TRUE(f.ResourcePreload("STR ", 128));
  EXPECT_FALSE(f.ResourceSysHeap("STR ", 128));
}

TEST(ItemsResourceFork, ReadsAppleDoubleCompanion) {
  zvtest::TempTree t;
  t.text("Alias file", "").text("._Alias file", appleDouble(buildFork(kResources)));
  // The item is the plain file; the reader has to find the "._" companion itself.
  MacResourceFork f(FolderItem(t.path("Alias file")), false);
  checkFork(f);
}

TEST(ItemsResourceFork, ReadsForkXattr) {
  zvtest::TempTree t;
  t.text("x", "");
  if (!t.xattr("x", "user.com.apple.ResourceFork", buildFork(kResources))) GTEST_SKIP() << "no user xattrs here";
  MacResourceFork f(FolderItem(t.path("x")), false);
  checkFork(f);
}

TEST(ItemsResourceFork, NotOpenCases) {
  zvtest::TempTree t;
  // y has a sound companion, so the write flag alone is what keeps it from opening.
  t.text("plain", "data").text("y", "").text("._y", appleDouble(buildFork(kResources)));
  struct Case {
    const char* name;
    MacResourceFork fork;
  };
  std::string damaged = buildFork(kResources);
  // Cuts the 16 bytes of names and the last 4 of the references, while the header still gives the
  // full map length.
  damaged.resize(damaged.size() - 20);
  Case cases[] = {
      {"file without a fork", MacResourceFork(FolderItem(t.path("plain")), false)},
      {"write access wanted", MacResourceFork(FolderItem(t.path("y")), true)},
      {"null item", MacResourceFork(FolderItem(), false)},
      {"truncated map", MacResourceFork::FromBytes(damaged)},
      {"not AppleDouble", MacResourceFork::FromBytes("garbage")},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_FALSE(c.fork.Valid());
    EXPECT_EQ(c.fork.GetResource("alis", 0), "");
    // On a fork that isn't open, fetching data gives an empty string, but asking for an ID or
    // attribute throws.
    EXPECT_THROW(c.fork.ResourceID("alis", 0), Exceptions::NilObjectException);
    EXPECT_THROW(c.fork.ResourceLocked("alis", 0), Exceptions::NilObjectException);
  }
}

// A fork whose types all share one reference list: a thousand types of a
// thousand references each, from 20 KB of map. Reading it as it claims to be
// would build a million references; it is refused instead.
TEST(ItemsResourceFork, OverlappingReferenceListsAreRefused) {
  constexpr uint16_t kTypes = 1000, kRefs = 1000;
  std::string typeList;
  put16(typeList, kTypes - 1);
  // 2 + 1000 * 8 = 8002, just past the type list; every type is given this same offset.
  const uint16_t refsAt = uint16_t(2 + kTypes * 8);
  for (uint32_t t = 0; t < kTypes; ++t) {
    put32(typeList, 0x41410000u + t);  // "AA" + a number
    put16(typeList, kRefs - 1);
    put16(typeList, refsAt);
  }
  std::string refs;
  for (uint16_t r = 0; r < kRefs; ++r) {
    put16(refs, r);
    put16(refs, 0xFFFF);
    refs += std::string(4, '\0');
    put32(refs, 0);
  }
  std::string map(24, '\0');
  put16(map, 28);
  put16(map, uint16_t(28 + typeList.size() + refs.size()));
  map += typeList + refs;
  std::string fork;
  // Data and map both start right after the 16-byte header, as the data length is zero.
  put32(fork, 16);
  put32(fork, 16);
  put32(fork, 0);
  put32(fork, uint32_t(map.size()));
  fork += map;
  MacResourceFork f = MacResourceFork::FromBytes(fork);
  EXPECT_FALSE(f.Valid());
  EXPECT_EQ(f.TypeCount(), 0);
}

TEST(ItemsResourceFork, CloseTwice) {
  MacResourceFork f = MacResourceFork::FromBytes(buildFork(kResources));
  ASSERT_TRUE(f.Valid());
  f.Close();
  EXPECT_FALSE(f.Valid());
  f.Close();
  EXPECT_FALSE(f.Valid());
  EXPECT_EQ(f.GetResource("alis", 0), "");
}

}  // namespace
