#include "windows/results/ListBoxState.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <algorithm>

#include "ui/OffLoop.h"
#include "windows/results/FileListBox.h"

ListBoxState::~ListBoxState() {
  mRestore.reset();
  for (const std::shared_ptr<FileListModel::Kept>& k : mKept) FileListModel::LetGo(*k);
}

void ListBoxState::ClearSelected() {
  mRestore.reset();
  mItems.reset();
  mLater = Later();
  mSelected.reset();
  // The items held for the selection go as a fill's would (a large block
  // off the event loop); a fill still to come lets go of its rows itself.
  mList->Model()->KeepNextRelease(nullptr);
  for (const std::shared_ptr<FileListModel::Kept>& k : mKept) FileListModel::LetGo(*k);
  mKept.clear();
  mScrollPos = 0;
  mWatch.reset();
  mFound.clear();
  mCurrent.reset();
  mCurrentFound = QPersistentModelIndex();
}

void ListBoxState::NoteRows(int first, int last) {
  if (!mWatch || mList->Model()->IsFlat()) return;
  const std::vector<FileListModel::Row>& rows = mList->Model()->Rows();
  for (int r = first; r <= last; ++r) {
    const FoundItem* item = rows[size_t(r)].d ? rows[size_t(r)].d->item.get() : nullptr;
    if (!item) continue;
    if (mWatch->Holds(item)) mFound.emplace_back(mList->Model()->index(r, 0));
    if (item == mCurrent.get() && !mCurrentFound.isValid()) mCurrentFound = mList->Model()->index(r, 0);
  }
}

void ListBoxState::DropPending() { mPending = false; }

void ListBoxState::Save() {
  FileListBox* l = mList;
  const int count = l->ItemCount();
  // A restore whose rows are not all in yet, or still walking for them,
  // still holds its selection and first visible row: they carry over to the
  // next refill.
  const bool walking = Restoring();
  mRestore.reset();
  const bool pending = std::exchange(mPending, false) || walking;
  if (!pending) {
    ClearSelected();
    mListCount = count;
  }
  if (count == 0 || !l->Model()->ItemPtr(0)) return;
  if (!pending) {
    mScrollPos = l->GetScrollPosition();
    // Held by reference: it need not be one of the selected items.
    if (const QModelIndex current = l->currentIndex(); current.isValid()) mCurrent = l->Model()->ItemAt(current.row());
  }
  // Only the selected rows: a small selection in a long list costs little.
  // Their items are read as addresses (no reference taken per row, a
  // million rows selected read in milliseconds); the items of the rows the
  // refill lets go of are held instead, one block for all of them, until
  // the selection is back.
  const RowRuns runs = l->Selection().Runs();
  size_t selected = 0;
  for (const auto& [top, bottom] : runs) selected += size_t(std::max(0, std::min(bottom, count - 1) - top + 1));
  // The finder of them is made when the rows are in (another turn, for a
  // large list).
  mSelected.reset();
  if (selected == 0) return;
  // A large selection, saved by a refill that found none held: its rows
  // now, their items later, from the holder the refill's first fill hands
  // the rows' items to (before any row changes). A tree's rows are a
  // million blocks of their own, their items read on the pool thread that
  // lets go of them: read here, they took the turn 15 to 20 ms.
  if (!mItems && !mLater.from && selected > mSlicedRestoreAbove) {
    auto keep = std::make_shared<FileListModel::Kept>();
    l->Model()->KeepNextRelease(keep);
    mKept.push_back(keep);
    mLater = Later{runs, l->Model()->IsReversed(), selected, std::move(keep)};
    return;
  }
  // Shared with the pool thread that makes the finder for a walk (one cut
  // short by this refill may still hold it): added to in a copy then.
  if (!mItems || mItems.use_count() > 1)
    mItems = mItems ? std::make_shared<std::vector<const FoundItem*>>(*mItems)
                    : std::make_shared<std::vector<const FoundItem*>>();
  std::vector<const FoundItem*>& items = *mItems;
  const size_t before = items.size();
  items.reserve(before + selected);
  l->Model()->ItemsIn(runs, items);
  if (items.size() > before) {
    auto keep = std::make_shared<FileListModel::Kept>();
    l->Model()->KeepNextRelease(keep);
    mKept.push_back(std::move(keep));
  }
  // The tree's open folders need nothing here: each item keeps its row's
  // open state as the row opens and closes (ExpandRow, CollapseRow, and the
  // openings marking the rows they open).
}

// Only for a selection walked for in one step: one kept as rows is larger,
// and a tree's items may still be on their way from the pool thread.
const std::vector<const FoundItem*>& ListBoxState::savedItems() {
  if (mLater.from) {
    auto items = mItems ? std::make_shared<std::vector<const FoundItem*>>(*mItems)
                        : std::make_shared<std::vector<const FoundItem*>>();
    items->reserve(items->size() + mLater.count);
    mLater.from->ItemsIn(mLater.runs, mLater.reversed, *items);
    mItems = std::move(items);
    mLater = Later();
  }
  static const std::vector<const FoundItem*> none;
  return mItems ? *mItems : none;
}

void ListBoxState::RestoreAndClear(bool expandAll, bool autoExpand, bool restoreSelection) {
  FileListBox* l = mList;
  if (!restoreSelection) ClearSelected();
  mPending = false;
  const bool hier = l->IsHierarchical();
  // A tree that starts from the rows given (a refill) finds the selected
  // items' rows as they come in. Each one found is a persistent index that
  // every insertion updates: a selection of thousands is walked for instead.
  mWatch.reset();
  mFound.clear();
  mCurrentFound = QPersistentModelIndex();
  const size_t saved = SelectedCount();
  if (hier && l->RefillFromNoRows() && saved > 0 && saved <= kWatchedRows && saved <= mSlicedRestoreAbove) {
    mWatch = std::make_unique<ItemRowFinder>(savedItems());
    NoteRows(0, l->ItemCount() - 1);
  }
  l->SetAutoExpand(autoExpand);
  if (hier) {
    // Every folder open for the while (a filter text) is asked for until
    // these openings end; a refill or re-sort before then asks for it again.
    l->Tree().AskOpenForTheWhile(expandAll);
    // The folders open in one batch: their rows come in slices, so the row
    // numbers here stay those of the rows given.
    l->Tree().BeginOpenings();
    for (int r = 0; r < l->ItemCount(); ++r) {
      const FileListModel::RowInfo info = l->Model()->Info(r);
      if (!info.item) continue;
      // A row kept open keeps its state (an open-for-the-while mark too).
      if (info.expanded) continue;
      int v = info.item->View_ExpandState();
      if (!expandAll && v > 1) {
        v -= 10;
        info.item->SetView_ExpandState(v);
      }
      const bool open = expandAll ? !l->Tree().ClosedByUser(info.item) : v >= 1 && info.item->IsFolder();
      if (info.folderRow && open) {
        l->Tree().TemporarilyExpandAll = expandAll;
        l->ExpandRow(r);
        l->Tree().TemporarilyExpandAll = false;
      }
    }
    l->SetAutoExpand(true);
    // The refill itself has taken its share of this turn: the first slice
    // keeps to the clock sooner than a folder the user opens.
    l->Tree().EndOpenings(TreeRows::kRefillFirstSliceSteps, TreeRows::kRefillFirstSliceMs);
  }
  l->SetAutoExpand(true);
  if (l->RowsComing()) {
    mPending = true;
    l->WhenOpeningsDone([this, restoreSelection] {
      if (mPending) apply(restoreSelection);
    });
    return;
  }
  apply(restoreSelection);
}

// The selection and the first visible row, once the rows are in. A large
// selection is walked for over a few turns; the items held for it go once
// it is back.
void ListBoxState::apply(bool restoreSelection) {
  FileListBox* l = mList;
  QElapsedTimer clock;
  clock.start();
  mPending = false;
  const int count = l->ItemCount();
  const int scrollTo = count < mListCount ? 0 : mScrollPos;
  if (restoreSelection && SelectedCount() > 0) {
    std::vector<int> select;
    const bool sliced = !mWatch && SelectedCount() > mSlicedRestoreAbove;
    if (!mWatch && !sliced && !mSelected) mSelected = std::make_shared<const ItemRowFinder>(savedItems());
    if (mWatch) {
      // Found as they came in; those closed away since are gone.
      for (const QPersistentModelIndex& i : mFound)
        if (i.isValid()) select.push_back(i.row());
    } else if (sliced) {
      l->SetScrollPosition(scrollTo);
      mRestore = std::make_unique<SelectionCarry>(l, l->Model(), mRestorePace);
      // Cut short by the user: the items held for it go (not from within the
      // walk's own call, which deletes it).
      mRestore->onCutShort = [this] {
        QTimer::singleShot(0, mList, [this] {
          if (mRestore && mRestore->Ended() && !mPending) ClearSelected();
        });
      };
      // The refill has had its share of this turn: the walk starts on a
      // later one, once the finder is made (a table of some megabytes for a
      // million items, made on a pool thread: it holds addresses only); the
      // rows are selected in one step at the end. A click, a key or a
      // refill first ends it (the restore is let go of then, and what comes
      // back for it is dropped).
      QPointer<SelectionCarry> restore(mRestore.get());
      auto walk = [this, restore](std::shared_ptr<const ItemRowFinder> finder) {
        if (!restore || restore != mRestore.get() || mRestore->Ended()) return;
        mSelected = std::move(finder);
        mRestore->Walk(mSelected, [this](RowRuns runs) {
          if (!runs.empty()) {
            mList->Selection().Select(runs, true);
            placeCurrent({});
          }
          // Not from within the walk's own call: it is deleted a turn later.
          QTimer::singleShot(0, mList, [this] {
            if (mRestore && mRestore->Ended() && !mPending) ClearSelected();
          });
        });
      };
      if (mSelected) {
        QTimer::singleShot(0, mRestore.get(), [walk, finder = mSelected] { walk(finder); });
      } else {
        std::shared_ptr<const std::vector<const FoundItem*>> items = mItems;
        UI::OffLoop(
            "zv-restore", mRestore.get(),
            [items, later = mLater] {
              if (!later.from) return std::make_shared<const ItemRowFinder>(*items);
              std::vector<const FoundItem*> all;
              all.reserve((items ? items->size() : 0) + later.count);
              if (items) all = *items;
              later.from->ItemsIn(later.runs, later.reversed, all);
              return std::make_shared<const ItemRowFinder>(all);
            },
            walk);
      }
      mLastApplyMs = double(clock.nsecsElapsed()) / 1e6;
      return;
    } else {
      // One walk of the rows, each tested against a bit filter of the
      // selected items first (see ItemRowFinder), ending once all are found.
      select = mSelected->RowsIn(*l->Model());
    }
    if (!select.empty()) {
      l->selectRows(select, true);
      placeCurrent(select);
    }
  }
  l->SetScrollPosition(scrollTo);
  ClearSelected();
  mLastApplyMs = double(clock.nsecsElapsed()) / 1e6;
}

// The arrow keys go on from the current row: Qt's is gone with the rows it
// was on (an arrow from none starts at the first row).
void ListBoxState::placeCurrent(const std::vector<int>& selected) {
  FileListBox* l = mList;
  FileListModel* m = l->Model();
  int row = -1;
  if (mCurrent) {
    if (mCurrentFound.isValid()) {
      row = mCurrentFound.row();
    } else {
      for (const int r : selected)
        if (m->ItemPtr(r) == mCurrent.get()) {
          row = r;
          break;
        }
      // Found as the rows came in, or not shown any more.
      if (row < 0 && !mWatch) row = m->RowForItem(mCurrent.get());
    }
  }
  if (row < 0) row = l->GetListIndex();
  if (row >= 0) l->SetCurrentRow(row);
}
