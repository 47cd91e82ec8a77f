/*
 * Turns the comma-separated tag attribute of a file into a list of names and back, and finds or
 * replaces the colour label among those names. The path and descriptor readers fetch the raw value
 * and hand it to Split; the writers build it with Join and store it, or remove the attribute when
 * nothing is left. The label functions work only on lists in memory, so a changed label reaches
 * the file only through a later write.
 */
#include "platform/Tags.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/Ascii.h"
#include "platform/Xattr.h"

namespace Platform::Tags {
namespace {

// Label numbers of the colour names.
constexpr const char* kColours[8] = {"", "Gray", "Green", "Purple", "Blue", "Yellow", "Red", "Orange"};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\0'; }

// The result is a view into the caller's characters, so it must be copied before they go away.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

std::string joined(const std::vector<std::string>& tags, std::string_view sep) {
  std::string out;
  for (const std::string& t : tags) {
    std::string_view name = trimmed(t);
    // Skipping blank names before the separator is added keeps two separators from meeting:
    // {"Work", " ", "Red"} gives "Work,Red".
    if (name.empty()) continue;
    if (!out.empty()) out += sep;
    out += name;
  }
  return out;
}

}  // namespace

std::vector<std::string> Split(std::string_view value) {
  std::vector<std::string> tags;
  size_t start = 0;
  // `start` may equal the size, after a trailing comma or for an empty value; that last empty
  // piece is dropped below.
  while (start <= value.size()) {
    size_t end = value.find(',', start);
    if (end == std::string_view::npos) end = value.size();
    std::string_view name = trimmed(value.substr(start, end - start));
    if (!name.empty()) tags.emplace_back(name);
    start = end + 1;
  }
  return tags;
}

std::string Join(const std::vector<std::string>& tags) { return joined(tags, ","); }

std::string Display(const std::vector<std::string>& tags) { return joined(tags, ", "); }

std::optional<std::vector<std::string>> Read(const std::string& path) {
  if (path.empty()) return std::nullopt;
  std::optional<std::string> v = GetXattr(path, kAttr);
  if (!v) return std::nullopt;
  return Split(*v);
}

std::optional<std::vector<std::string>> ReadFd(int fd) {
  if (fd < 0) return std::nullopt;
  std::optional<std::string> v = GetXattrFd(fd, kAttr);
  if (!v) return std::nullopt;
  return Split(*v);
}

std::vector<std::string> ReadAt(int dirfd, const char* name) {
  char small[512];
  long n = GetXattrAt(dirfd, name, kAttr, small, sizeof small);
  // Split copies the names out, so none of them points into `small` after the return.
  if (n >= 0) return Split(std::string_view(small, size_t(n)));
  // A longer list: ask its size (it may change in between: a few tries).
  for (int tries = 0; tries < 4 && errno == ERANGE; ++tries) {
    long need = GetXattrAt(dirfd, name, kAttr, nullptr, 0);
    if (need <= 0) break;
    std::string v(size_t(need), '\0');
    n = GetXattrAt(dirfd, name, kAttr, v.data(), v.size());
    if (n >= 0) return Split(std::string_view(v.data(), size_t(n)));
  }
  return {};
}

bool Write(const std::string& path, const std::vector<std::string>& tags) {
  if (path.empty()) return false;
  std::string value = Join(tags);
  // A list holding only blank names also ends here, since Join leaves them out.
  if (value.empty()) return RemoveXattr(path, kAttr);
  return SetXattr(path, kAttr, value);
}

bool WriteFd(int fd, const std::vector<std::string>& tags) {
  if (fd < 0) return false;
  std::string value = Join(tags);
  if (value.empty()) return RemoveXattrFd(fd, kAttr);
  return SetXattrFd(fd, kAttr, value);
}

int LabelOfName(std::string_view name) {
  name = trimmed(name);
  // Starts at 1 so that a blank name cannot match the empty entry 0.
  for (int i = 1; i < 8; ++i)
    if (EqualsAsciiCaseBlind(name, kColours[i])) return i;
  return -1;
}

const char* NameOfLabel(int label) { return label >= 1 && label <= 7 ? kColours[label] : ""; }

int LabelOf(const std::vector<std::string>& tags) {
  for (const std::string& t : tags) {
    int label = LabelOfName(t);
    if (label > 0) return label;
  }
  return 0;
}

std::vector<std::string> WithLabel(const std::vector<std::string>& tags, int label) {
  std::vector<std::string> out;
  if (label >= 1 && label <= 7) out.emplace_back(kColours[label]);
  for (const std::string& t : tags) {
    std::string_view name = trimmed(t);
    // Every colour goes, not just the first: {"Work", "red", "Blue"} with label 2 becomes
    // {"Green", "Work"}.
    if (!name.empty() && LabelOfName(name) < 0) out.emplace_back(name);
  }
  return out;
}

}  // namespace Platform::Tags
