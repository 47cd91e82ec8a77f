#pragma once
// RemappingFlowPopupMenu: a pop-up menu of the criteria rows, flow-sized
// (FlowPopupMenu), that shows its rows in another order than the caller's
// list: the caller adds texts with an order and keeps working with logical
// indexes (positions in its list); ListIndex translates both ways. Rows
// added or removed through QComboBox's own calls are not mapped, and an index
// that no map holds translates to itself.
//
// GUI thread only.
#include <QStringList>
#include <map>
#include <vector>

#include "ui/FlowPopupMenu.h"

class RemappingFlowPopupMenu : public FlowPopupMenu {
  Q_OBJECT
 public:
  using FlowPopupMenu::FlowPopupMenu;

  /// Removes every row and forgets every mapping.
  void DeleteAllRows();
  /// Adds rows: the i-th new row shows texts[order[i]], whose logical index is
  /// its position in texts plus the number of rows held before the call. An
  /// empty order adds all texts in their own order, unmapped. An element of
  /// order outside texts is skipped: no row, no mapping.
  void AddRows(const QStringList& texts, const std::vector<int>& order = {});
  /// The logical index of the selected row; -1 when none is selected.
  int ListIndex() const;
  /// Selects the row that shows the logical index (the later of two rows
  /// showing it); an unmapped index is used as a row index.
  void SetListIndex(int logical);

 private:
  std::map<int, int> mMappingOut;  ///< display row -> logical index
  std::map<int, int> mMappingIn;   ///< logical index -> display row
};
