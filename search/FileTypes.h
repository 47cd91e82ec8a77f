#pragma once
// The saved-search document type: its name, extension, and the Mac type and
// creator stamped on every written saved-search file (as the
// user.com.apple.FinderInfo xattr, when the file system takes it).
#include <cstdint>

namespace FileTypes {

struct DocumentType {
  const char* name;       ///< "Zelvane's Saved Search"
  const char* extension;  ///< ".zvn" (with its dot)
  const char* macType;    ///< ".ZvN"
  const char* macCreator; ///< "ZvNl"
};

/// The saved-search document type.
const DocumentType& SavedSearch();

}  // namespace FileTypes
