#pragma once
// ResultsViewHost: the window side of the results views' contract
// (FileListBoxInterface.h). GUI thread only.
#include <memory>
#include <vector>

class FoundItem;
class QWidget;

/// What views and their support ask of the results window that holds them.
class ResultsViewHost {
 public:
  /// Found items handed over whole and never changed after: the window's
  /// check reads them on a pool thread, with no copy of a million of them
  /// made on the event loop.
  using SharedItems = std::shared_ptr<const std::vector<std::shared_ptr<FoundItem>>>;

  /// Unless the window is closing: the current view's
  /// `UpdateRowCol(-1, -1, resort)`. A closing window does nothing. The
  /// deferred cell refresh calls it once per window and batch.
  virtual void RefreshCurrentView(bool resort) = 0;
  /// The window's widget: the parent of dialogs the shared actions show and
  /// the context object that ends their completions.
  virtual QWidget* HostWidget() = 0;
  /// File actions report the found items they touched (trashed, deleted,
  /// relabelled, hidden, moved by a drag's target): the window re-checks
  /// them on disk and rebuilds its views when one changed, or always with
  /// `force`; `invalidateRows` repaints every row of its lists. No action
  /// removes rows itself.
  virtual void UpdateIfItemsChanged(SharedItems items, bool invalidateRows, bool force) {
    (void)items;
    (void)invalidateRows;
    (void)force;
  }

 protected:
  ~ResultsViewHost() = default;
};
