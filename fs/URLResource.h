#pragma once
// Cocoa::SimpleNSURL — resource values of an item named by a URL: its tags,
// and bookmark data for making an alias of it.
//
// Tags live in the "user.xdg.tags" extended attribute, comma-separated, the
// form the Linux file managers share. The item's label is its first tag
// named after a label colour. Writing the tag list replaces the whole
// attribute; to change only the colour of an item use MacFS::Ref::SetLabel,
// which rewrites the colour tag alone and keeps the user's other tags.
//
// An alias is a symbolic link here: bookmark data is the item's absolute
// path, and writing it makes a link to that path.
//
// Threads: a value used by one caller; the static functions any thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "fs/CFURL.h"

namespace Cocoa {

class SimpleNSURL {
 public:
  /// Wraps the URL. A NULL URL throws Exceptions::NilObjectException.
  explicit SimpleNSURL(const CoreFoundation::CFURL& url);

  /// The name of the tag-names resource key.
  static const std::string& NSURLTagNamesKey();

  /// The tag names of the item in their stored order; nullopt when it has
  /// none, when the attribute cannot be read, or for another key.
  std::optional<std::vector<std::string>> ResourceValue(const std::string& key) const;
  /// Writes the tag names (nullopt or an empty list removes every tag);
  /// false when it cannot be written or for another key.
  bool SetResourceValue(const std::string& key, const std::optional<std::vector<std::string>>& value);
  /// ResourceValue(NSURLTagNamesKey()).
  std::optional<std::vector<std::string>> Tags() const { return ResourceValue(NSURLTagNamesKey()); }

  /// Bookmark data of the item: its absolute path; nullopt when it does
  /// not exist. `options`, `keys` and `relativeTo` are accepted and unused
  /// (a link carries no resource values).
  std::optional<std::string> BookmarkData(uint32_t options, const std::vector<std::string>* keys = nullptr,
                                          const SimpleNSURL* relativeTo = nullptr) const;
  /// Makes the alias file at `aliasURL`: a symbolic link to the path in
  /// `data`. Never replaces an existing item. False with `error` set (the
  /// system's message) on failure.
  static bool WriteBookmark(const std::string& data, const SimpleNSURL& aliasURL, uint32_t options, std::string& error);

  const CoreFoundation::CFURL& URL() const { return mURL; }

  /// The label colour tag of the item at `path` ("Red", "Orange", "Yellow",
  /// "Green", "Blue", "Purple", "Gray"; the first such tag), or "".
  static std::string LabelTagOf(const std::string& path);

 private:
  CoreFoundation::CFURL mURL;
};

}  // namespace Cocoa
