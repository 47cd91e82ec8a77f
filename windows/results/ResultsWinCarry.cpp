// The results window's selection carried from one view to the view
// switched to, the tree's end of it included (its folders opened, its rows
// selected).
#include "windows/results/ResultsWin.h"

#include <algorithm>
#include <unordered_set>

#include "ui/OffLoop.h"
#include "windows/results/FileGrid.h"
#include "windows/results/ItemRowFinder.h"

// ---------------------------------------------------------------- carrying the selection
//
// A selection goes with the view the user switches to. Between the list and
// the grid it is the same rows of the same model: their runs are selected
// as they are. To and from the tree it is items, whose rows are found by a
// walk of the other view's rows (see ItemRowFinder): read from the view
// left as plain addresses (no shared object copied per row), the finder
// of a large selection made on a pool thread along with the folders the
// tree must open, the folders marked open and opened on the event loop,
// and the final walk in slices. A newer switch, the window closing or the
// user's click or key in the view ends a carry on its way; nothing of it is
// selected then. A refill of the view switched to does not: the carry goes
// on in the rows the refill makes (a view refills while a search is still
// streaming in).

ResultsWin::Carried ResultsWin::takeSelection(int page) const {
  Carried c;
  c.from = page;
  if (page == 2) {
    const std::vector<int> cells = mGridList->SelectedCells();
    for (const int i : cells) c.runs.Add(i);
  } else {
    c.runs = (page == 0 ? mFlatList : mTreeList)->Selection().Runs();
  }
  c.count = c.runs.Count();
  if (c.count == 1) c.single = (page == 1 ? mTreeList : mFlatList)->Model()->ItemAt(c.runs.front().first);
  return c;
}

void ResultsWin::carrySelection(int page, Carried carried) {
  mCarry.reset();
  ++mCarryCount;
  if (carried.count == 0 || mClosing) return;
  if (page == 1) {
    mTreeList->ClearSelection();
    mReveal.reset();
    ++mRevealCount;
  }
  if (carried.from != 1 && page != 1) {
    selectRunsIn(page, carried.runs);
    return;
  }
  if (page == 1 && carried.count == 1 && carried.single) {
    revealInTree(carried.single);
    return;
  }
  // The view's own selection goes at once: none of it stays on show while
  // the carried one is on its way (and the carried one replaces nothing:
  // comparing two selections of many runs is slow).
  if (page == 1) {
    newCarry(mTreeList, mTreeList->Model());
  } else {
    if (page == 0)
      mFlatList->ClearSelection();
    else
      mGridList->SelectNone();
    newCarry(page == 0 ? static_cast<QAbstractScrollArea*>(mFlatList) : mGridList, mFlatList->Model());
  }
  FileListModel* source = (carried.from == 1 ? mTreeList : mFlatList)->Model();
  mCarry->Gather(source, std::move(carried.runs), [this, page](std::vector<const FoundItem*> items) {
    if (page == 1)
      selectItemsInTree(std::move(items));
    else
      selectItemsIn(page, std::move(items));
  });
}

// The list and the grid show the rows of one model.
void ResultsWin::selectRunsIn(int page, const RowRuns& runs) {
  if (mClosing) return;
  const int count = mFlatList->Model()->Count();
  RowRuns in;
  in.Reserve(runs.size());
  for (const auto& [top, bottom] : runs)
    if (top < count) in.Add(top, std::min(bottom, count - 1));
  const int first = in.empty() ? -1 : in.front().first;
  if (page == 0) {
    mFlatList->Selection().Select(in, true);
    // The first selected row scrolls into view, also when it is row 0.
    if (first >= 0) mFlatList->scrollTo(mFlatList->Model()->index(first, 0));
    return;
  }
  std::vector<int> cells;
  cells.reserve(in.Count());
  for (const auto& [top, bottom] : in)
    for (int i = top; i <= bottom; ++i) cells.push_back(i);
  mGridList->SelectCells(cells);
  if (first >= 0) mGridList->MakeCellVisible(first);
}

// From the tree to the list or the grid: the flat list's rows of the items.
void ResultsWin::selectItemsIn(int page, std::vector<const FoundItem*> items) {
  if (mClosing) return;
  planCarry(std::move(items), false,
            [this, page](std::shared_ptr<const ItemRowFinder> finder, std::vector<FoundItem::Ptr>) {
              // A fill still growing into the list is walked once all in.
              mFlatList->WhenOpeningsDone([this, page, finder, c = mCarryCount] {
                if (c != mCarryCount || mClosing || !mCarry || mCarry->Ended()) return;
                mCarry->Walk(finder, [this, page](RowRuns runs) { selectRunsIn(page, runs); });
              });
            });
}

void ResultsWin::newCarry(QAbstractScrollArea* view, FileListModel* model) {
  mCarry = std::make_unique<SelectionCarry>(view, model, SelectionCarry::Pace{mCarrySliceRows, mHoldCarry});
}

// A small carry is planned at once; a large one on a pool thread, whose
// plan comes back unless the carry ended or a newer one began meanwhile
// (planned again when the tree's picture changed meanwhile).
// The finder holds addresses only; the folders come from the tree's
// picture, which the task holds: nothing else is read off the event loop.
void ResultsWin::planCarry(std::vector<const FoundItem*> items, bool folders, CarryPlanned then) {
  if (items.size() <= mCarryInlineLimit || (folders && !mLastTree)) {
    auto finder = std::make_shared<const ItemRowFinder>(items);
    std::vector<FoundItem::Ptr> open;
    if (folders) {
      // Few items: up their parents, as far as one met before.
      std::unordered_set<const FoundItem*> met;
      for (const FoundItem* item : items)
        for (FoundItem::Ptr p = item->Parent(); p && met.insert(p.get()).second; p = p->Parent()) open.push_back(p);
    }
    then(std::move(finder), std::move(open));
    return;
  }
  const int n = mCarryCount;
  std::shared_ptr<const ShownTree> tree = folders ? mLastTree : nullptr;
  auto sought = std::make_shared<std::vector<const FoundItem*>>(std::move(items));
  struct Found {
    std::shared_ptr<const ItemRowFinder> finder;
    std::vector<FoundItem::Ptr> open;
    std::weak_ptr<const ShownTree> picture;
  };
  UI::OffLoop(
      "zv-carry", this,
      [tree, sought]() mutable {
        Found f;
        f.finder = std::make_shared<const ItemRowFinder>(*sought);
        if (tree) f.open = FoldersLeadingTo(*tree, *f.finder);
        // The folders are the picture's: they are read only while the window
        // still shows that picture (which holds them). The picture is let go
        // of here, where letting go of its last reference costs the event
        // loop nothing.
        f.picture = tree;
        tree.reset();
        return f;
      },
      [this, n, sought, then = std::move(then)](Found f) mutable {
        if (mClosing || n != mCarryCount || !mCarry || mCarry->Ended()) return;
        const bool samePicture = !f.picture.owner_before(mLastTree) && !mLastTree.owner_before(f.picture);
        // A refill showed a new picture meanwhile: the folders are looked
        // for again in it.
        if (!f.open.empty() && !samePicture) {
          planCarry(std::move(*sought), true, std::move(then));
          return;
        }
        then(f.finder, std::move(f.open));
      });
}

// ---------------------------------------------------------------- the tree's end of a carry

// Marks the folders open and opens those of their rows that are closed:
// found by a walk of the tree's rows in slices (a tree of a million rows
// mostly open has few to open), then opened in one batch, each with the
// rows of the open folders inside it. `then` runs once the openings have
// been asked for (their rows come in slices).
void ResultsWin::expandParentsInTreeList(std::vector<FoundItem::Ptr> folders, std::function<void()> then) {
  if (mClosing || !mCarry) return;
  if (folders.empty()) {
    then();
    return;
  }
  std::vector<const FoundItem*> sought;
  sought.reserve(folders.size());
  for (const FoundItem::Ptr& folder : folders) {
    if (folder->View_ExpandState() != 1) folder->SetView_ExpandState(1);
    sought.push_back(folder.get());
  }
  auto closed = std::make_shared<const ItemRowFinder>(sought);
  mCarry->Walk(
      std::move(closed),
      [this, then = std::move(then)](RowRuns runs) {
        if (mClosing) return;
        mRebuilding = true;
        mTreeList->SetAutoExpand(true);
        // In one batch: the row numbers stay put until every opening is
        // asked for.
        mTreeList->Tree().BeginOpenings();
        for (auto run = runs.rbegin(); run != runs.rend(); ++run)
          for (int r = run->second; r >= run->first; --r)
            if (!mTreeList->IsExpanded(r)) mTreeList->ExpandRow(r);
        mTreeList->Tree().EndOpenings(0);
        mRebuilding = false;
        then();
      },
      false);
}

// The items' rows are found by a walk of the tree's rows once the folders
// leading to them are open; a reveal meanwhile ends the carry, a tree
// refill makes the walk start again. (A single item is revealed instead,
// see carrySelection.)
void ResultsWin::selectItemsInTree(std::vector<const FoundItem*> items) {
  if (mClosing) return;
  planCarry(std::move(items), true,
            [this, n = mRevealCount](std::shared_ptr<const ItemRowFinder> wanted, std::vector<FoundItem::Ptr> folders) {
              if (n != mRevealCount) return;
              // The rows to open are looked for once the tree's rows stand
              // still (a refill's openings may still be coming in).
              mTreeList->WhenOpeningsDone([this, wanted, n, c = mCarryCount, folders = std::move(folders)]() mutable {
                if (n != mRevealCount || c != mCarryCount || mClosing || !mCarry || mCarry->Ended()) return;
                expandParentsInTreeList(std::move(folders), [this, wanted, n] {
                  mTreeList->WhenOpeningsDone([this, wanted, n, c = mCarryCount] {
                    if (n != mRevealCount || c != mCarryCount || mClosing || !mCarry || mCarry->Ended()) return;
                    mCarry->Walk(wanted, [this](RowRuns runs) { selectTreeRuns(runs); });
                  });
                });
              });
            });
}

// The carried rows are selected; the first selected row off screen shows as
// the second row (as the first when it is row 0), unless one of them is on
// show already.
void ResultsWin::selectTreeRuns(const RowRuns& runs) {
  if (mClosing) return;
  FileListModel* model = mTreeList->Model();
  const int top = mTreeList->GetScrollPosition(), end = mTreeList->GetLastVisiblePosition();
  int first = model->Count();
  bool visible = false;
  for (const auto& [a, b] : runs) {
    if (a < end && b >= top) visible = true;
    if (a < top)
      first = std::min(first, a);
    else if (b >= end)
      first = std::min(first, std::max(a, end));
  }
  mTreeList->SelectRowRuns(runs);
  if (!visible && first < model->Count()) mTreeList->SetScrollPosition(std::max(0, first - 1));
}
