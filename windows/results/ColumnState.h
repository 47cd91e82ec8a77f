#pragma once
// ColumnState: the columns of one list as its column record stores them.
// Pure; any thread.
#include <QString>
#include <map>
#include <set>
#include <string>
#include <vector>

/// The column and sort state of one list that the record reads and writes.
struct ColumnState {
  std::vector<std::string> contentTypes;        ///< the shown columns' types, in order
  std::map<std::string, QString> widthForType;  ///< remembered width per type
  std::map<std::string, int> sortDirForType;    ///< remembered direction per type
  std::vector<std::string> sortedColTypeOrder;  ///< the sort order, most significant first
  /// The types whose fixed width the user set (a border drag); the fixed
  /// widths of the others are their defaults fitted to the list's font and
  /// follow it.
  std::set<std::string> userWidths;

  /// `types` with every listed type's default width and no directions or
  /// sort order: a list as it opens.
  static ColumnState Opened(std::vector<std::string> types);
  /// The width of a shown type: the remembered one, else its default.
  QString WidthOf(const std::string& type) const;
  /// The direction of a shown type: the remembered one, else its default.
  int SortDirOf(const std::string& type) const;
};
