/*
 * Joins parent path and catalog name, adding a missing slash between them.
 */
#include "search/SearchHit.h"

std::string SearchHit::POSIXPath() const {
  if (parentPath.empty()) return item.Path();
  std::string path = parentPath;
  if (path.back() != '/') path += '/';
  path += catalogName;
  return path;
}
