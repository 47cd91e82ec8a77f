#pragma once
// The comparison form of names: how a name, a path or a criterion's text is
// brought into the one form in which textual tests compare them. Both the
// catalog search's block (fs) and the criteria's item test (search) fold
// with these, so that the block never turns away a name the item test
// would take.
//
// The form: UTF-8 decoded (invalid sequences lossily; a byte-order mark at
// the start kept as a character), normalised to NFD and, without regard to
// case, case-folded and normalised again. A pure-ASCII text is already NFD
// and folds byte by byte (no allocation, no locale).
//
// Threads: pure functions; safe on any thread.
#include <QString>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace NameText {

/// Decodes UTF-8 keeping a leading byte-order mark (QString::fromUtf8 drops
/// one; in a name it is part of what is written).
QString FromUtf8Kept(const char* data, qsizetype size);

/// The comparison form of a text: NFD, and case-folded unless caseSensitive.
std::string Fold(std::string_view utf8, bool caseSensitive);

inline bool IsAscii(std::string_view s) {
  // Eight bytes at a time: any byte with its top bit set ends the fast path.
  const unsigned char* p = reinterpret_cast<const unsigned char*>(s.data());
  size_t n = s.size(), i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w;
    std::memcpy(&w, p + i, 8);
    if (w & 0x8080808080808080ULL) return false;
  }
  for (; i < n; ++i)
    if (p[i] & 0x80) return false;
  return true;
}

/// Folds ASCII into `out` (room for in.size() bytes) eight bytes at a time;
/// false at the first byte with its top bit set (the text then takes Fold).
bool FoldAsciiInto(std::string_view in, char* out);

/// The first occurrence of `needle` in `hay` at or after byte `from`; null
/// when there is none. An empty needle occurs at `from`.
inline const char* Find(std::string_view hay, size_t from, std::string_view needle) {
  if (from > hay.size()) return nullptr;
  const char* h = hay.data() + from;
  size_t n = hay.size() - from, m = needle.size();
  if (m == 0) return h;
  if (m > n) return nullptr;
  // Names and paths are short: memchr for the needle's first byte and
  // memcmp for the rest beat memmem's set-up there.
  if (n > 512) return static_cast<const char*>(memmem(h, n, needle.data(), m));
  const char first = needle[0];
  const char* last = h + (n - m);
  while (h <= last) {
    h = static_cast<const char*>(memchr(h, first, size_t(last - h) + 1));
    if (!h) return nullptr;
    if (std::memcmp(h + 1, needle.data() + 1, m - 1) == 0) return h;
    ++h;
  }
  return nullptr;
}

inline bool EndsWith(std::string_view hay, std::string_view tail) {
  return hay.size() >= tail.size() && std::memcmp(hay.data() + hay.size() - tail.size(), tail.data(), tail.size()) == 0;
}

}  // namespace NameText
