#include "platform/PercentEncoding.h"

#include <array>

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
}  // namespace

std::string PercentEncodePath(const std::string& path) {
  std::string out;
  out.reserve(path.size());
  AppendPercentEncodedPath(out, path);
  return out;
}

void AppendPercentEncodedPath(std::string& out, std::string_view path) {
  static const char* hex = "0123456789ABCDEF";
  // Runs of plain bytes go in whole: most paths are one run between a few
  // escaped bytes (spaces).
  size_t i = 0;
  const size_t n = path.size();
  while (i < n) {
    size_t run = i;
    while (run < n && kPlain[static_cast<unsigned char>(path[run])]) ++run;
    out.append(path.data() + i, run - i);
    if (run == n) break;
    const auto c = static_cast<unsigned char>(path[run]);
    const char escaped[3] = {'%', hex[c >> 4], hex[c & 15]};
    out.append(escaped, 3);
    i = run + 1;
  }
}

}  // namespace Platform
