#include "fs/URLResource.h"

#include <cerrno>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Exceptions.h"
#include "platform/Xattr.h"

namespace Cocoa {
namespace {

constexpr const char* kTagsAttr = "user.xdg.tags";
const char* const kColours[] = {"Red", "Orange", "Yellow", "Green", "Blue", "Purple", "Gray"};

}  // namespace

SimpleNSURL::SimpleNSURL(const CoreFoundation::CFURL& url) : mURL(url) {
  if (url.IsNULL()) throw Exceptions::NilObjectException("SimpleNSURL of a NULL URL");
}

const std::string& SimpleNSURL::NSURLTagNamesKey() {
  static const std::string key = "NSURLTagNamesKey";
  return key;
}

std::vector<std::string> SimpleNSURL::SplitTags(const std::string& value) {
  std::vector<std::string> tags;
  size_t start = 0;
  while (start <= value.size()) {
    size_t end = value.find(',', start);
    if (end == std::string::npos) end = value.size();
    if (end > start) tags.push_back(value.substr(start, end - start));
    start = end + 1;
  }
  return tags;
}

std::string SimpleNSURL::JoinTags(const std::vector<std::string>& tags) {
  std::string out;
  for (const std::string& t : tags) {
    if (t.empty()) continue;
    if (!out.empty()) out += ',';
    out += t;
  }
  return out;
}

std::optional<std::vector<std::string>> SimpleNSURL::ResourceValue(const std::string& key) const {
  if (key != NSURLTagNamesKey()) return std::nullopt;
  std::string path = mURL.Path();
  if (path.empty()) return std::nullopt;
  std::optional<std::string> v = Platform::GetXattr(path, kTagsAttr);
  if (!v) return std::nullopt;
  std::vector<std::string> tags = SplitTags(*v);
  if (tags.empty()) return std::nullopt;
  return tags;
}

bool SimpleNSURL::SetResourceValue(const std::string& key, const std::optional<std::vector<std::string>>& value) {
  if (key != NSURLTagNamesKey()) return false;
  std::string path = mURL.Path();
  if (path.empty()) return false;
  std::string joined = value ? JoinTags(*value) : std::string();
  if (joined.empty()) return Platform::RemoveXattr(path, kTagsAttr);
  return Platform::SetXattr(path, kTagsAttr, joined);
}

std::optional<std::string> SimpleNSURL::BookmarkData(uint32_t, const std::vector<std::string>*,
                                                     const SimpleNSURL*) const {
  std::string path = mURL.Path();
  struct stat st;
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return path;
}

bool SimpleNSURL::WriteBookmark(const std::string& data, const SimpleNSURL& aliasURL, uint32_t, std::string& error) {
  std::string where = aliasURL.mURL.Path();
  if (data.empty() || where.empty()) {
    error = std::strerror(EINVAL);
    return false;
  }
  if (::symlink(data.c_str(), where.c_str()) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

std::string SimpleNSURL::LabelTagOf(const std::string& path) {
  std::optional<std::string> v = Platform::GetXattr(path, kTagsAttr);
  if (!v) return {};
  for (const std::string& tag : SplitTags(*v))
    for (const char* c : kColours)
      if (::strcasecmp(tag.c_str(), c) == 0) return c;
  return {};
}

}  // namespace Cocoa
