// Percent-encoding of paths: whatever byte stands wherever in a path (among
// the plain runs taken sixteen bytes at a time or in the tail after them),
// the bytes come out as a byte-by-byte encoding spells them, appended or
// written in place, and their count is known without writing them; a place
// one byte too short is never written past.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/PercentEncoding.h"

namespace {

// One byte at a time: unreserved bytes and '/' stay, the rest is %XX.
std::string byteByByte(const std::string& path) {
  std::string out;
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~' || c == '/') {
      out += ch;
    } else {
      static const char* hex = "0123456789ABCDEF";
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// A plain path of `n` bytes, every plain kind at every place of a block.
std::string plainOf(size_t n) {
  static const std::string kinds = "/aZz09-._~AmN7";
  std::string out;
  for (size_t i = 0; i < n; ++i) out += kinds[i % kinds.size()];
  return out;
}

// The encoding written in a place of `room` bytes (with a guard byte after
// it that must stay): the bytes written, or "(does not fit)".
std::string writtenInPlace(const std::string& path, size_t room) {
  std::vector<char> place(room + 1, '!');
  char* end = Platform::WritePercentEncodedPath(place.data(), place.data() + room, path);
  EXPECT_EQ(place[room], '!') << "written past the room";
  if (!end) return "(does not fit)";
  return std::string(place.data(), end);
}

TEST(PercentEncoding, EveryByteAtEveryPlaceAsByteByByte) {
  for (size_t length : {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17), size_t(33), size_t(48)}) {
    const std::string plain = plainOf(length);
    EXPECT_EQ(Platform::PercentEncodePath(plain), plain) << length;
    for (size_t at = 0; at <= length; ++at)
      for (int b = 0; b < 256; ++b) {
        std::string path = plain;
        path.insert(at, 1, char(b));
        SCOPED_TRACE(testing::Message() << "byte " << b << " at " << at << " of " << length);
        const std::string expected = byteByByte(path);
        ASSERT_EQ(Platform::PercentEncodePath(path), expected);
        ASSERT_EQ(Platform::PercentEncodedSize(path), expected.size());
        ASSERT_EQ(writtenInPlace(path, expected.size()), expected);
        ASSERT_EQ(writtenInPlace(path, expected.size() - 1), "(does not fit)");
      }
  }
}

TEST(PercentEncoding, AppendsToWhatIsThere) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += char(b);
  std::string out = "file://";
  Platform::AppendPercentEncodedPath(out, all + all);
  EXPECT_EQ(out, "file://" + byteByByte(all + all));
  out.clear();
  Platform::AppendPercentEncodedPath(out, "/a b/caf\xC3\xA9 100%.txt");
  EXPECT_EQ(out, "/a%20b/caf%C3%A9%20100%25.txt");
}

}  // namespace
