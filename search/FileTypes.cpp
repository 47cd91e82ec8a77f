/*
 * Keeps a fixed set of document types and matches file names against them or builds filter
 * captions from them. Each type is a function-local static, built once on first use, so the
 * references and the pointers in All stay valid until the program's statics are destroyed.
 */
#include "search/FileTypes.h"

#include <cstring>

namespace FileTypes {

const DocumentType& SavedSearch() {
  static const DocumentType type{"Zelvane's Saved Search", ".zvn", ".ZvN", "ZvNl", "application/x-zelvane-search", ""};
  return type;
}

const DocumentType& Any() {
  static const DocumentType type{"special/any", "", "????", "????", "", ""};
  return type;
}

const DocumentType& SpecialFolder() {
  static const DocumentType type{"special/folder", "", "fold", "MACS", "inode/directory", "public.folder"};
  return type;
}

const DocumentType& SpecialAlias() {
  static const DocumentType type{"special/alias", "", "fdrp", "MACS", "inode/symlink", ""};
  return type;
}

const DocumentType& AnyApplication() {
  static const DocumentType type{"Any Application",      ".desktop", "", "", "application/x-desktop",
                                 "com.apple.application"};
  return type;
}

std::vector<const DocumentType*> All() {
  return {&SavedSearch(), &Any(), &SpecialFolder(), &SpecialAlias(), &AnyApplication()};
}

// Compares the name's tail with the extension, ignoring ASCII case: for ".zvn" (n = 4), "a.ZVN" is
// compared from index 1 and matches. A name no longer than the extension fails, so ".zvn" alone
// does not match and the index below cannot wrap.
bool HasExtension(const DocumentType& type, const std::string& fileName) {
  const size_t n = std::strlen(type.extension);
  if (n == 0 || fileName.size() <= n) return false;
  for (size_t i = 0; i < n; ++i) {
    char a = fileName[fileName.size() - n + i];
    char b = type.extension[i];
    if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

// Gives "special/any (*)" for a type without an extension, else a caption ending like
// "(*.desktop)".
std::string NameFilter(const DocumentType& type) {
  const std::string ext = type.extension;
  return std::string(type.name) + (ext.empty() ? " (*)" : " (*" + ext + ")");
}

}  // namespace FileTypes
