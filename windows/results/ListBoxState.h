#pragma once
// ListBoxState: what a results list keeps across a refill: the selection (as
// found items), the tree's open folders and the first visible row. The
// window brackets every refill with the list's `StartRebuild` /
// `FinishRebuild`, which save and restore it. The selection's items are read
// as plain addresses, and the items of the rows the refill lets go of are
// held (`FileListModel::Kept`) until the selection is back. A large
// selection is kept as its rows only, its items read later from those held;
// it is walked for in slices (SelectionCarry), a small one in a tree found
// as its rows come in. GUI thread; the finder of a large selection, and its
// items read from the held rows, are made on a pool thread ("zv-restore").
#include <QPersistentModelIndex>
#include <functional>
#include <memory>
#include <vector>

#include "core/TestPeer.h"
#include "results/FoundItem.h"
#include "windows/results/FileListModel.h"
#include "windows/results/SelectionCarry.h"

class FileListBox;

/// The selection, the open folders and the scroll position kept across a
/// refill.
class ListBoxState {
 public:
  explicit ListBoxState(FileListBox* list) : mList(list) {}
  ~ListBoxState();
  /// Reads the selected rows' items (their addresses: the items of the rows
  /// the refill lets go of are held until the selection is back, see
  /// KeepNextRelease).
  void Save();
  /// Opens the folders the saved state (or `expandAll`) opens, in slices
  /// for a tree; the selection and the first visible row come back once
  /// their rows are in (Pending meanwhile).
  void RestoreAndClear(bool expandAll, bool autoExpand, bool restoreSelection);
  bool Pending() const { return mPending; }
  /// The openings it waited for were cancelled (its data stays for the
  /// refill that cancelled them).
  void DropPending();
  void ClearSelected();
  /// How many items the saved selection holds (one saved by two refills
  /// that its restore waited through counts twice).
  size_t SelectedCount() const { return (mItems ? mItems->size() : 0) + mLater.count; }
  /// A large selection comes back in slices over a few turns after its rows
  /// are in (a click or key in the list meanwhile wins); true meanwhile.
  bool Restoring() const { return mRestore && !mRestore->Ended(); }
  /// A selection of more items than this is walked for in slices.
  static constexpr size_t kSlicedRestore = 4096;
  int ScrollPos() const { return mScrollPos; }
  /// While a tree's restore waits for its rows: rows `first` to `last`
  /// went in, and those of the selected items (in the cache now) are
  /// followed as rows move, so that the selection comes back without a walk
  /// of every row.
  void NoteRows(int first, int last);
  static constexpr size_t kWatchedRows = 4096;

 private:
  friend struct TestPeer<ListBoxState>;
  void apply(bool restoreSelection);

  FileListBox* mList;
  bool mPending = false;
  // The selected items, as addresses; the items of the rows they were read
  // from are held (mKept) so that no address is taken by a new item
  // meanwhile. Null when none.
  std::shared_ptr<std::vector<const FoundItem*>> mItems;
  // A large selection, as its rows: their items are read from those the
  // refill lets go of (held in `from`, one of mKept) on the pool thread that
  // makes the walk's finder, not on the event loop, where a million
  // addresses are megabytes of memory written afresh (and a tree's, a
  // million blocks read).
  struct Later {
    RowRuns runs;
    bool reversed = false;
    size_t count = 0;
    std::shared_ptr<FileListModel::Kept> from;
  };
  Later mLater;
  // The saved items, those still to read (Later) read now.
  const std::vector<const FoundItem*>& savedItems();
  std::shared_ptr<const ItemRowFinder> mSelected;
  std::vector<std::shared_ptr<FileListModel::Kept>> mKept;
  std::unique_ptr<SelectionCarry> mRestore;
  // The bound above which a selection is walked for in slices, and the pace
  // of that walk (tests make the bound small and the slices fixed).
  size_t mSlicedRestoreAbove = kSlicedRestore;
  SelectionCarry::Pace mRestorePace;
  int mScrollPos = 0;
  int mListCount = 0;
  double mLastApplyMs = 0;  // how long the last restore took to find and select its rows
  // The selected items and the rows found of them so far (persistent: they
  // follow the rows inserted and removed above them).
  std::unique_ptr<ItemRowFinder> mWatch;
  std::vector<QPersistentModelIndex> mFound;
  // The current row's item, and (a tree found as its rows come in) its row
  // once it is in.
  FoundItem::Ptr mCurrent;
  QPersistentModelIndex mCurrentFound;
  // Makes the current row's item current again (or the first selected row,
  // `selected` holding the rows just selected when they are few).
  void placeCurrent(const std::vector<int>& selected);
};
