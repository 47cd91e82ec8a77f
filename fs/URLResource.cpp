/*
 * Answers tag and bookmark requests for the path behind a wrapped URL, leaving tag storage to
 * Platform::Tags and making aliases with symlink. The methods that work on a URL ask it for its
 * path on each call and treat an empty path as failure. The string BookmarkData returns is what
 * WriteBookmark takes as the link's target.
 */
#include "fs/URLResource.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "core/Exceptions.h"
#include "platform/Tags.h"

namespace Cocoa {
SimpleNSURL::SimpleNSURL(const CoreFoundation::CFURL& url) : mURL(url) {
  if (url.IsNULL()) throw Exceptions::NilObjectException("SimpleNSURL of a NULL URL");
}

const std::string& SimpleNSURL::NSURLTagNamesKey() {
  static const std::string key = "NSURLTagNamesKey";
  return key;
}

std::optional<std::vector<std::string>> SimpleNSURL::ResourceValue(const std::string& key) const {
  if (key != NSURLTagNamesKey()) return std::nullopt;
  std::string path = mURL.Path();
  if (path.empty()) return std::nullopt;
  std::optional<std::vector<std::string>> tags = Platform::Tags::Read(path);
  // An empty list is reported like a missing one, so a caller that gets a value can rely on at
  // least one tag.
  if (!tags || tags->empty()) return std::nullopt;
  return tags;
}

bool SimpleNSURL::SetResourceValue(const std::string& key, const std::optional<std::vector<std::string>>& value) {
  if (key != NSURLTagNamesKey()) return false;
  std::string path = mURL.Path();
  if (path.empty()) return false;
  return Platform::Tags::Write(path, value ? *value : std::vector<std::string>());
}

std::optional<std::string> SimpleNSURL::BookmarkData(uint32_t, const std::vector<std::string>*,
                                                     const SimpleNSURL*) const {
  std::string path = mURL.Path();
  struct stat st;
  // lstat examines the item itself, so a symbolic link whose target is gone still yields a
  // bookmark.
  if (path.empty() || ::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return path;
}

bool SimpleNSURL::WriteBookmark(const std::string& data, const SimpleNSURL& aliasURL, uint32_t, std::string& error) {
  std::string where = aliasURL.mURL.Path();
  if (data.empty() || where.empty()) {
    error = std::strerror(EINVAL);
    return false;
  }
  // symlink fails with EEXIST when something is already at `where`, and it does not check that the
  // target exists.
  if (::symlink(data.c_str(), where.c_str()) != 0) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

std::string SimpleNSURL::LabelTagOf(const std::string& path) {
  std::optional<std::vector<std::string>> tags = Platform::Tags::Read(path);
  return tags ? Platform::Tags::NameOfLabel(Platform::Tags::LabelOf(*tags)) : std::string();
}

}  // namespace Cocoa
