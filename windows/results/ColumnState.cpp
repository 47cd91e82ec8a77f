/*
 * Builds the state a list opens with and answers width and direction lookups, falling back to the
 * ColumnTypes defaults for types with no remembered value.
 */
#include "windows/results/ColumnState.h"

#include <utility>

#include "windows/results/ColumnPrefs.h"

ColumnState ColumnState::Opened(std::vector<std::string> types) {
  ColumnState s;
  s.contentTypes = std::move(types);
  for (const std::string& t : ColumnTypes::Keys()) s.widthForType[t] = ColumnTypes::DefaultWidth(t);
  return s;
}

QString ColumnState::WidthOf(const std::string& type) const {
  // Uses find because operator[] would insert an empty width on a miss.
  auto it = widthForType.find(type);
  return it != widthForType.end() ? it->second : ColumnTypes::DefaultWidth(type);
}

int ColumnState::SortDirOf(const std::string& type) const {
  auto it = sortDirForType.find(type);
  return it != sortDirForType.end() ? it->second : ColumnTypes::DefaultSortDirection(type);
}
