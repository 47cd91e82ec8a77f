#pragma once
// Test stand-ins for a results window and its views: a host that records
// what is asked of it, and a view over a plain vector of displayed rows with
// a set of selected indexes. Header-only, for tests that link
// zv_windows_results.
#include <QWidget>

#include <algorithm>
#include <functional>
#include <memory>
#include <set>
#include <vector>

#include "windows/results/DisplayItem.h"
#include "windows/results/FileListBoxInterface.h"

namespace zvgui {

/// A results window stand-in: records every RefreshCurrentView.
class FakeResultsHost : public ResultsViewHost {
 public:
  virtual ~FakeResultsHost() = default;  // tests derive their own hosts
  void RefreshCurrentView(bool resort) override {
    refreshes.push_back(resort);
    if (onRefresh) onRefresh(resort);
  }
  QWidget* HostWidget() override { return &widget; }

  QWidget widget;
  std::vector<bool> refreshes;  ///< the resort flag of each call, in order
  std::function<void(bool)> onRefresh;
};

/// A view over `rows`; selection is a set of indexes.
class FakeResultsView : public FileListBoxInterface {
 public:
  explicit FakeResultsView(ResultsViewHost* window = nullptr) : host(window) {}

  void HandleSelected(ItemAction) override {}
  bool IsSortedBySize() const override { return sortedBySize; }
  void SetItem(int index, std::shared_ptr<DisplayItem> row) override {
    if (index >= 0 && index < ItemCount()) rows[size_t(index)] = std::move(row);
  }
  FolderItem MoveSelectionForQuickLook(QuickLookKey) override { return {}; }
  Rows SelectedItems() override {
    Rows out;
    for (int i : selected) {
      rows[size_t(i)]->tmpRow = i;
      out.push_back(rows[size_t(i)]);
    }
    return out;
  }
  void SetAutoExpand(bool) override {}
  void UpdateRowCol(int row, int column, bool resort) override { updates.push_back({row, column, resort}); }
  int SelectionCount() const override { return int(selected.size()); }
  void ClearSelection() override { selected.clear(); }
  int ItemCount() const override { return int(rows.size()); }
  int GetScrollPosition() const override { return 0; }
  bool IsSelected(int index) const override { return selected.count(index) != 0; }
  void SetScrollPosition(int) override {}
  void SetSelected(int index, bool on) override {
    if (index < 0 || index >= ItemCount()) return;
    if (on)
      selected.insert(index);
    else
      selected.erase(index);
  }
  int GetListIndex() const override { return selected.empty() ? -1 : *selected.begin(); }
  std::shared_ptr<DisplayItem> Item(int index) const override {
    return index >= 0 && index < ItemCount() ? rows[size_t(index)] : nullptr;
  }
  int GetLastVisiblePosition() const override { return ItemCount() - 1; }
  void SetListIndex(int index) override {
    selected.clear();
    SetSelected(index, true);
  }
  ResultsViewHost* GetWindow() const override { return host; }
  int IndexFromXY(int, int) const override { return -1; }
  int RowForItem(const FoundItem* item) const override {
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i] && rows[i]->item.get() == item) return int(i);
    return -1;
  }
  void SetFocus() override {}
  bool HasFocus() const override { return false; }
  bool IsHierarchical() const override { return false; }
  QWidget* ViewWidget() override { return nullptr; }

  struct Update {
    int row, column;
    bool resort;
  };
  ResultsViewHost* host;
  std::vector<std::shared_ptr<DisplayItem>> rows;
  std::set<int> selected;
  std::vector<Update> updates;
  bool sortedBySize = false;
};

}  // namespace zvgui
