#include "platform/PercentEncoding.h"

#include <array>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Platform {

namespace {
// The bytes that stay as they are: RFC 3986's unreserved ones and "/".
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> t{};
  for (int c = 0; c < 256; ++c)
    t[size_t(c)] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                   c == '_' || c == '~' || c == '/';
  return t;
}();

#if defined(__SSE2__)
// A bit for each of the sixteen bytes at `at` that is plain: '-' to '9',
// letters (either case folded to lower), '_' and '~'. A byte is in [lo, hi]
// when, moved so that lo lands on the lowest signed byte, it is below the
// top of the range moved alike.
unsigned plainMask(const char* at) {
  const auto inRange = [](__m128i v, char lo, char hi) {
    const __m128i moved = _mm_add_epi8(v, _mm_set1_epi8(char(0x80 - lo)));
    return _mm_cmplt_epi8(moved, _mm_set1_epi8(char(0x80 + (hi - lo) + 1)));
  };
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
  const __m128i plain =
      _mm_or_si128(_mm_or_si128(inRange(v, '-', '9'), inRange(_mm_or_si128(v, _mm_set1_epi8(0x20)), 'a', 'z')),
                   _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('_')), _mm_cmpeq_epi8(v, _mm_set1_epi8('~'))));
  return unsigned(_mm_movemask_epi8(plain));
}
#endif

// The length of the run of plain bytes `path` starts with.
size_t plainRun(const char* path, size_t n) {
  size_t i = 0;
#if defined(__SSE2__)
  // Sixteen bytes at a time: file names are mostly plain.
  for (; i + 16 <= n; i += 16) {
    const unsigned mask = plainMask(path + i);
    if (mask != 0xFFFF) return i + size_t(__builtin_ctz(~mask));
  }
#endif
  while (i < n && kPlain[static_cast<unsigned char>(path[i])]) ++i;
  return i;
}

constexpr const char* kHex = "0123456789ABCDEF";
}  // namespace

std::string PercentEncodePath(const std::string& path) {
  std::string out;
  out.reserve(path.size());
  AppendPercentEncodedPath(out, path);
  return out;
}

void AppendPercentEncodedPath(std::string& out, std::string_view path) {
  // Runs of plain bytes go in whole: most paths are one run between a few
  // escaped bytes (spaces).
  size_t i = 0;
  const size_t n = path.size();
  while (i < n) {
    const size_t run = i + plainRun(path.data() + i, n - i);
    out.append(path.data() + i, run - i);
    if (run == n) break;
    const auto c = static_cast<unsigned char>(path[run]);
    const char escaped[3] = {'%', kHex[c >> 4], kHex[c & 15]};
    out.append(escaped, 3);
    i = run + 1;
  }
}

size_t PercentEncodedSize(std::string_view path) {
  // Each byte that is not plain takes two more.
  size_t escaped = 0, i = 0;
  const size_t n = path.size();
#if defined(__SSE2__)
  for (; i + 16 <= n; i += 16) escaped += size_t(16 - __builtin_popcount(plainMask(path.data() + i)));
#endif
  for (; i < n; ++i) escaped += kPlain[static_cast<unsigned char>(path[i])] ? 0 : 1;
  return n + 2 * escaped;
}

char* WritePercentEncodedPath(char* to, const char* limit, std::string_view path) {
  size_t i = 0;
  const size_t n = path.size();
  while (i < n) {
    const size_t run = plainRun(path.data() + i, n - i);
    if (size_t(limit - to) < run) return nullptr;
    std::memcpy(to, path.data() + i, run);
    to += run;
    i += run;
    if (i == n) break;
    if (limit - to < 3) return nullptr;
    const auto c = static_cast<unsigned char>(path[i]);
    to[0] = '%';
    to[1] = kHex[c >> 4];
    to[2] = kHex[c & 15];
    to += 3;
    ++i;
  }
  return to;
}

}  // namespace Platform
