#pragma once
// ViewCellRef: a reference to one cell of a results view, and the deferred
// refresh of the cells that background collectors filled in.
//
// The results window keeps one reference per view, bound to the view's
// weak handle and to the window's results controller. Before it asks a
// found item for a column text or an icon it points the reference at the row
// and column (`SetRow`, `SetCol`); when the item cannot answer at once (a
// kind, a package's size, an icon not built yet) it shows a placeholder,
// keeps a `Clone` with its collection request, and the collector calls
// `RefreshCell` on the clone once the value is stored. An unbound reference
// (no view) makes the items answer without queuing anything: the clipboard
// copy uses one.
//
// The deferred refresh gathers those requests from every collector and every
// window and turns them into one refresh of each affected window's current
// view per batch:
//
//   * `RefreshCell` (any thread) drops the request when the reference has no
//     view or its view is gone; otherwise it notes the view, and the re-sort
//     mark when asked, in the pending list under its mutex. The first request
//     of a batch arms the drain 500 ms ahead (a StandardDeferrer, created on
//     the event loop whatever thread asks); later requests do not push it
//     back.
//   * `UpdateNow` (any thread; the collectors call it when their queue runs
//     dry) makes an armed batch drain at the next turn of the event loop.
//   * The drain (event loop) takes the whole pending list under the mutex,
//     lets the mutex go, resolves every view through its handle, drops the
//     views that are gone or in no window, and calls the window's
//     `RefreshCurrentView` once per window, with resort true when one of that
//     window's own requests asked for it. Marks belong to the window whose
//     view asked: a folder size collected for one window never makes another
//     re-sort. What it drained is released when it ends.
//
// Releasing a clone on a collector thread is safe: a reference holds its view
// only through the handle (a plain shared object) and its controller only as
// an identity, so destroying it never destroys a widget or a controller.
//
// Threads: `RefreshCell`, `UpdateNow`, `Clone`, `HasList`, the getters and
// destruction: any thread. `SetRow`, `SetCol`, `List` and the construction of
// a bound reference: the GUI thread (or wherever the window fills its views).
#include <atomic>
#include <cstdint>
#include <memory>

#include "core/TestPeer.h"
#include "results/ListCellRef.h"
#include "windows/results/FileListBoxInterface.h"

class ViewCellRef final : public ListCellRef {
 public:
  /// A reference to cells of `view` (null: unbound) on behalf of `owner`
  /// (may be null). Installs the collectors' "update now" hook on first use.
  ViewCellRef(FileListBoxInterface* view, const ResultsController* owner);
  /// A reference through an existing handle (clones share their template's).
  ViewCellRef(std::shared_ptr<ViewHandle> list, const ResultsController* owner);

  // ---- ListCellRef
  bool HasList() const override { return mList != nullptr; }
  std::shared_ptr<ListCellRef> Clone(bool disabled, int32_t iconSize, bool preview) const override;
  const ResultsController* Owner() const override { return mOwner; }
  bool Disabled() const override { return mDisabled; }
  int32_t IconSize() const override { return mIconSize; }
  bool Preview() const override { return mPreview; }
  void RefreshCell(bool columnNeedsResort) override;
  bool Lasting() const override { return mLasting; }

  // ---- the cell
  /// Makes the requests of this reference and of its clones lasting ones (a
  /// view's sort). Before the reference is shared.
  void SetLasting(bool lasting) { mLasting = lasting; }
  void SetRow(int32_t row) { mRow.store(row, std::memory_order_relaxed); }
  int32_t Row() const { return mRow.load(std::memory_order_relaxed); }
  void SetCol(int32_t col) { mCol.store(col, std::memory_order_relaxed); }
  int32_t Col() const { return mCol.load(std::memory_order_relaxed); }
  /// The view, or null when unbound or gone. GUI thread only.
  FileListBoxInterface* List() const { return mList ? mList->View() : nullptr; }

  // ---- the deferred refresh
  /// Makes an armed batch drain at the next turn of the event loop; nothing
  /// when no batch is armed. Any thread.
  static void UpdateNow();
  /// Installs `UpdateNow` as the collectors' hook (CollectionManager::
  /// SetCellsUpdateNow). Done by the first reference made; calling it again
  /// does nothing more.
  static void InstallCollectorHook();

 private:
  friend struct TestPeer<ViewCellRef>;
  // The batch delay (default 500 ms; a negative value restores it) and how
  // many requests wait for the next drain (tests).
  static void SetBatchDelay(int ms);
  static int PendingCount();
  struct Batch;
  static Batch& TheBatch();
  static void drain();

  std::shared_ptr<ViewHandle> mList;
  const ResultsController* mOwner = nullptr;
  std::atomic<int32_t> mRow{0};
  std::atomic<int32_t> mCol{0};
  bool mDisabled = false;
  int32_t mIconSize = 0;
  bool mPreview = false;
  bool mLasting = false;
};

/// The one cached view setting.
namespace ResultsWinGlobals {
/// Whether the size column computes the sizes of packages: the preference
/// "CalculateBundleSizes" (default true), read at most every half second.
bool CalculateBundlesSizes();
}  // namespace ResultsWinGlobals
