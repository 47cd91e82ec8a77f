// The results window's tree: its fill from the tree picture, the window's
// rule for the tree's rows (TreeRowSource: a folder's children, each child's
// row under the scope and filter, the open state an opening records), and
// revealing an item in the tree as its folders open.
#include "windows/results/ResultsWin.h"

#include <QApplication>
#include <QScrollBar>
#include <vector>

#include "core/AppServices.h"
#include "core/PrefKeys.h"
#include "core/SmartPreferences.h"

// ---------------------------------------------------------------- the tree

// The tree: the roots are its rows; a folder's rows are made when it opens.
// The tree keeps its selection, open folders and first visible row across
// the refill (the open folders in the items' expand states).
void ResultsWin::populateTreeView() {
  if (mClosing || !mLastTree) return;
  mTreeNeedsFill = false;
  mTreeScope = Scope();
  mReveal.reset();
  ++mRevealCount;
  mRebuilding = true;
  mTreeList->StartRebuild(true);
  mTreeList->SetAutoExpand(true);
  std::vector<FileListModel::Row> rows;
  rows.reserve(mLastTree->Roots().size());
  for (const FoundItem::Ptr& root : mLastTree->Roots()) {
    FileListModel::Row row;
    if (!makeTreeRow(root, 0, true, mLastTree->HasChildren(root.get()), row)) continue;
    if ((mFirstPopulation || mTreeList->Tree().DeepExpand) && root->View_ExpandState() == 0)
      root->SetView_ExpandState(1);
    rows.push_back(std::move(row));
  }
  mTreeList->SetRows(std::move(rows));
  // Every item of the tree may get a row as its folders open.
  mTreeList->Model()->ReserveRows(mLastTree->ItemCount());
  const bool first = mFirstPopulation;
  mFirstPopulation = false;
  // A filter text opens every row for the while; the items' own states come
  // back once it is cleared.
  mTreeList->FinishRebuild(!Filter().isEmpty(), first, true);
  mRebuilding = false;
}

bool ResultsWin::makeTreeRow(const FoundItem::Ptr& item, int indent, bool asFolder, bool hasChildren,
                             FileListModel::Row& out) {
  const RowDecision d = ScopeTest(*item, Scope(), true, true, asFolder);
  if (!d.add) return false;
  out.d = std::make_shared<DisplayItem>(item, indent, mTreeList, d.tempIntermediate);
  out.folderRow = d.folderRow && hasChildren;
  out.expanded = false;
  // Found items stand out in bold, folders shown only on the way to them
  // in italics.
  out.italic = item->IsIntermediate() || d.tempIntermediate;
  out.bold = !out.italic;
  return true;
}

// While everything is opened for the while (a filter text), an item's own
// state is kept under a mark of +10; otherwise opening records it as open.
void ResultsWin::MarkOpened(FoundItem& item, bool forTheWhile) {
  const int v = item.View_ExpandState();
  if (forTheWhile) {
    if (v <= 1) item.SetView_ExpandState(v + 10);
  } else {
    item.SetView_ExpandState(1);
  }
}

std::span<const FoundItem::Ptr> ResultsWin::ChildrenOf(const FoundItem* folder) {
  return mLastTree ? mLastTree->ChildrenOf(folder) : std::span<const FoundItem::Ptr>();
}

bool ResultsWin::MakeRow(const FoundItem::Ptr& child, int indent, FileListModel::Row& row) {
  // Items the filter text leaves out stay only as the folders of items it shows.
  if (child->IsIntermediate() && !child->Shown_ContainsVisible()) return false;
  if (!child->IsIntermediate() && child->Shown_IsHidden() && !child->Shown_ContainsVisible()) return false;
  // One look-up in the picture's folders per row (a hash probe that misses
  // the cache, a million times when every folder opens).
  const bool hasChildren = mLastTree && mLastTree->HasChildren(child.get());
  return makeTreeRow(child, indent, hasChildren, hasChildren, row);
}

// The Option key opens (and closes) every folder inside, unless the window
// itself opens rows.
bool ResultsWin::OpensDeep() { return !mRebuilding && (QApplication::keyboardModifiers() & Qt::AltModifier); }

bool ResultsWin::ExpandsAllInitially() { return App::Prefs().GetBool(PrefKey::ExpandAllFoldersInitially, false); }

// Opens the item's folders from the top down and selects its row. A folder
// that opens in slices is waited for (the reveal goes on once its rows are
// in); a new reveal or a refill ends the old one. It stops at the first
// folder that has no row (filtered out) and at one the user closed again.
void ResultsWin::revealInTree(const FoundItem::Ptr& item) {
  mReveal = item;
  mRevealOpened.clear();
  ++mRevealCount;
  continueReveal();
}

void ResultsWin::continueReveal() {
  const FoundItem::Ptr item = mReveal;
  if (!item || mClosing) return;
  std::vector<FoundItem*> chain;
  for (FoundItem::Ptr p = item; p; p = p->Parent()) chain.push_back(p.get());
  int from = 0;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    const int r = mTreeList->Tree().RowAtOrBelow(*it, from);
    if (r < 0) {
      if (mTreeList->OpeningInSlices()) break;  // its folder's rows are still coming
      mReveal.reset();
      return;
    }
    if (*it == item.get()) {
      mReveal.reset();
      mTreeList->SetListIndex(r);
      mTreeList->scrollTo(mTreeList->Model()->index(r, 0));
      if (mTreeList->RowsComing()) keepRevealedInView(item);
      return;
    }
    from = r + 1;
    if (mTreeList->IsExpanded(r)) continue;
    if (!mRevealOpened.insert(*it).second) {
      mReveal.reset();  // opened once and closed since
      return;
    }
    mTreeList->ExpandRow(r);
    if (mTreeList->OpeningInSlices()) break;
  }
  mTreeList->WhenOpeningsDone([this, n = mRevealCount] {
    if (n == mRevealCount) continueReveal();
  });
}

// Rows still coming in above a revealed row push it down, out of view: once
// they are in it is shown again, unless the user has scrolled, chosen other
// rows or revealed another item meanwhile.
void ResultsWin::keepRevealedInView(const FoundItem::Ptr& item) {
  const int scrolled = mTreeList->verticalScrollBar()->value();
  mTreeList->WhenOpeningsDone([this, item, scrolled, n = mRevealCount] {
    if (mClosing || n != mRevealCount || mTreeList->verticalScrollBar()->value() != scrolled) return;
    const int r = mTreeList->GetListIndex();
    if (r < 0 || mTreeList->SelectionCount() != 1 || mTreeList->Model()->ItemPtr(r) != item.get()) return;
    mTreeList->scrollTo(mTreeList->Model()->index(r, 0));
  });
}
