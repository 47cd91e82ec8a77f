/*
 * Packs a search's lines into one string and recovers them from program arguments or a descriptor.
 * Join and Split define the joined form that the other functions build on. LinesFromArgs expects
 * standard input to have been read already, so ReadLines has to run before it when
 * WantsStandardInput returns true.
 */
#include "search/ImportArgument.h"

#include <cerrno>
#include <unistd.h>

namespace ImportArgument {
namespace {
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
// Must equal the length of kPrefix: IsImport indexes both strings up to it and InlineLines cuts
// there.
constexpr size_t kPrefixLen = 8;
}  // namespace

std::string Join(const std::vector<std::string>& lines) {
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) out += kSeparator;
    out += lines[i];
  }
  return out;
}

std::vector<std::string> Split(const std::string& joined) {
  std::vector<std::string> lines;
  // Without this, "" would give one empty line; a list of just one empty line therefore comes back
  // from Join as no lines.
  if (joined.empty()) return lines;
  size_t start = 0;
  for (;;) {
    const size_t sep = joined.find(kSeparator, start);
    if (sep == std::string::npos) {
      // The rest is a line even when empty: "a" + 0x01 gives "a" and "".
      lines.push_back(joined.substr(start));
      break;
    }
    lines.push_back(joined.substr(start, sep - start));
    start = sep + 1;
  }
  return lines;
}

std::string Build(const std::vector<std::string>& lines) { return kPrefix + Join(lines); }

std::vector<std::string> WithSavedPath(std::vector<std::string> lines, const std::string& savedFile) {
  if (!savedFile.empty()) lines.push_back("SavedPath " + savedFile);
  return lines;
}

bool IsImport(const std::string& arg) {
  if (arg.size() < kPrefixLen) return false;
  for (size_t i = 0; i < kPrefixLen; ++i)
    if (lower(arg[i]) != kPrefix[i]) return false;
  return true;
}

std::vector<std::string> InlineLines(const std::string& arg) {
  if (!IsImport(arg)) return {};
  return Split(arg.substr(kPrefixLen));
}

bool WantsStandardInput(const std::vector<std::string>& args) {
  for (const std::string& a : args) {
    if (!IsImport(a)) continue;
    if (a.size() == kPrefixLen) return true;
  }
  return false;
}

std::vector<std::string> LinesFromArgs(const std::vector<std::string>& args,
                                       const std::vector<std::string>& stdinLines) {
  bool stdinUsed = false;
  for (const std::string& a : args) {
    if (!IsImport(a)) continue;
    if (a.size() == kPrefixLen) {
      if (!stdinUsed && !stdinLines.empty()) return stdinLines;
      // Later bare prefixes are passed over, but an inline argument can still supply the lines.
      stdinUsed = true;
      continue;
    }
    std::vector<std::string> lines = InlineLines(a);
    if (!lines.empty()) return lines;
  }
  return {};
}

bool ReadLines(int fd, std::vector<std::string>& lines) {
  lines.clear();
  std::string bytes;
  char buf[16384];
  for (;;) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (n == 0) break;
    // Tested before appending, so bytes never outgrows kMaxInput; exactly 4194304 bytes still
    // pass.
    if (bytes.size() + size_t(n) > kMaxInput) return false;
    bytes.append(buf, size_t(n));
  }
  lines = Split(bytes);
  return true;
}

}  // namespace ImportArgument
