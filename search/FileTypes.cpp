#include "search/FileTypes.h"

namespace FileTypes {

const DocumentType& SavedSearch() {
  static const DocumentType type{"Zelvane's Saved Search", ".zvn", ".ZvN", "ZvNl"};
  return type;
}

}  // namespace FileTypes
