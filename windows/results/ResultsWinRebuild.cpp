// The results window's rebuild pipeline and the filling of its views.
//
// A request (`rebuildAll`) snapshots what the pass needs on the event loop
// and hands it to the controller, whose worker builds, filters and sorts;
// the newest request's result comes back by a queued call
// (`rebuildAllPart3`) and fills the views. The window keeps no thread of its
// own and never waits: a request during a pass is the controller's to merge
// and run after it, and the filling step applies the scope modes that are
// current when it runs.
//
// Filling is cheap by construction: the flat list takes the vector as it is
// (a descending sort is a reversed index), the scope filters walk it only
// when one of them is not "show", and the tree makes rows only for the
// folders that open, and only while the tree page is shown.
#include <QApplication>
#include <QElapsedTimer>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QTableView>

#include <span>
#include <utility>

#include "core/AppServices.h"
#include "core/PrefKeys.h"
#include "core/SmartPreferences.h"
#include "ui/QvScopeBar.h"
#include "ui/OffLoop.h"
#include "ui/OverlayView.h"
#include "windows/results/GridView.h"
#include "windows/results/ItemRows.h"
#include "windows/results/ResultsWin.h"
#include "ui/AppShell.h"

void ResultsWin::rebuildAll(bool recreateTree, bool requiresUpdateOfItems, bool updatingFilter) {
  mDataReady = false;
  if (mClosing || !mResults) return;
  if (mOverlay->isHidden()) mOverlayShowTimer.start();
  mProgress->Reset();

  ResultsController::RebuildRequest request;
  request.progress = mProgress;
  request.requiresUpdateOfItems = requiresUpdateOfItems;
  request.updatingFilter = updatingFilter;
  request.sortOnly = !recreateTree;
  if (!Filter().isEmpty() && !FilterTarget().empty()) {
    request.filterText = Filter().toStdString();
    request.filterColumn = FilterTarget();
  }
  request.sortColumns = mSortOrder;
  request.doSort = true;
  if (recreateTree) mLastActivationCount = App::ActivationCount();
  mResults->StartRebuild(std::move(request), this,
                         [this](ResultsController::RebuildResult r) { rebuildAllPart3(std::move(r)); });
}

void ResultsWin::viewOptionChanged(bool force) {
  if (!mResults) return;
  if (!mDataReady && !force) return;  // the pass under way applies the new modes when it fills
  rebuildAll(true, false, true);
}

// Sizes collected in the background move the rows of a list sorted by
// them. Every pass sorts with the values known when it runs, so the sizes
// that come in while one is under way need one more pass after it, however
// many they are.
void ResultsWin::resortForCollectedValues() {
  if (mClosing || !mResults) return;
  if (mResortUnderWay) {
    mResortAgain = true;
    return;
  }
  mResortUnderWay = true;
  rebuildAll(false, false, false);
}

void ResultsWin::rebuildAllPart3(ResultsController::RebuildResult result) {
  if (mClosing) return;
  if (!result.completed) {
    // A stopped or failed pass hands nothing over; while another pass is
    // under way its result follows. Otherwise the views keep what they show
    // and the window is usable again.
    if (mResults && mResults->IsRebuilding()) return;
    overlayHide();
    mDataReady = true;
    mSettingUp = false;
    mResortUnderWay = mResortAgain = false;
    return;
  }
  CheckPrefsChanges();
  populateFlatAndGridView(std::move(result.flatList));
  if (result.tree && result.tree != mLastTree) {
    // The tree's openings walk the old picture: they end before it goes (a
    // refill of the tree page ends them too, and starts them again).
    if (CurrentPage() != 1) mTreeList->Tree().CutOpeningsShort();
    releaseTreeAside(std::exchange(mLastTree, std::move(result.tree)));
    mTreeNeedsFill = true;
  }
  // A scope choice made while a pass ran that keeps the tree's picture (a
  // sort) still decides the tree's rows.
  if (mTreeScope != Scope()) mTreeNeedsFill = true;
  if (CurrentPage() == 1) populateTreeView();
  setCountLine();
  mBars->DrawItemPath();
  mBars->ShowOptions();
  overlayHide();
  mBars->CheckPathListHeight();
  resetFocus();
  ++mFillCount;
  mDataReady = true;
  mSettingUp = false;
  mResortUnderWay = false;
  if (std::exchange(mResortAgain, false)) resortForCollectedValues();
}

// A tree picture holds every item once more: the last owner lets go of it
// off the event loop.
void ResultsWin::releaseTreeAside(std::shared_ptr<const ShownTree> old) {
  if (!old || old.use_count() != 1) return;
  UI::OffLoop("zv-tree-release", [old = std::move(old)]() mutable { old.reset(); });
}

void ResultsWin::populateFlatAndGridView(std::vector<FoundItem::Ptr> items) {
  if (mClosing || !mResults) return;
  if (!Scope().AllShown()) {
    const ScopeModes modes = Scope();
    std::erase_if(items, [&](const FoundItem::Ptr& it) { return !ScopeTest(*it, modes, true, false, false).add; });
  }
  // The list keeps its selection (by identity) and first visible row.
  mFlatList->StartRebuild(true);
  mFlatList->SetFlatItems(std::move(items), !mSortAscending);
  mFlatList->FinishRebuild(false, false, true);
  itemListChangeNow(true);
}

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
    if (!makeTreeRow(root, 0, true, row)) continue;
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

bool ResultsWin::makeTreeRow(const FoundItem::Ptr& item, int indent, bool asFolder, FileListModel::Row& out) {
  const RowDecision d = ScopeTest(*item, Scope(), true, true, asFolder);
  if (!d.add) return false;
  out.d = std::make_shared<DisplayItem>(item, indent, mTreeList, d.tempIntermediate);
  out.folderRow = d.folderRow && mLastTree && mLastTree->HasChildren(item.get());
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
  return makeTreeRow(child, indent, mLastTree && mLastTree->HasChildren(child.get()), row);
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

void ResultsWin::setCountLine() {
  if (!mResults) return;
  // Every row of the fill, those still growing into the list included.
  const int n = mFlatList->Model()->FullCount();
  const int hidden = mResults->FoundItemCount() - n;
  QString first = mOrigItemsFoundTxt.section('/', 0, 0);
  first.replace("^1", QString::number(n));
  QString html = QStringLiteral("<b>%1</b>").arg(first.toHtmlEscaped());
  QString plain = first;
  if (hidden != 0) {
    QString second = mOrigItemsFoundTxt.section('/', 1, 1);
    second.replace("^2", QString::number(hidden));
    html += QStringLiteral("<b><span style=\"color:#b30000\">%1</span></b>").arg(second.toHtmlEscaped());
    plain += second;
  }
  mItemsFoundTxt->setText(html);
  mItemsFoundTxt->setProperty("plainText", plain);
}

void ResultsWin::overlayShow() {
  mOverlayShowTimer.stop();
  if (mOverlay->isHidden()) mOverlay->Show();
}

void ResultsWin::overlayHide() {
  mOverlayShowTimer.stop();
  if (mOverlay) mOverlay->Hide();
}

// ---------------------------------------------------------------- change tracking

void ResultsWin::updateIfItemsChanged(const std::vector<FoundItem::Ptr>* items, bool invalidateRows, bool force) {
  if (mClosing || !mResults) return;
  const bool onNetwork = items && mResults->HaveNetworkItems(items);
  if (force) {
    rebuildAll(true, !onNetwork, false);
  } else {
    if (mCheckingChanges) return;  // one check at a time; the running one covers this
    mCheckingChanges = true;
    // The check reads every item's facts from disk: off the event loop. The
    // answer comes back only while the window is open.
    std::shared_ptr<ResultsController> ctl = mResults;
    auto given = items ? std::make_shared<std::vector<FoundItem::Ptr>>(*items) : nullptr;
    UI::OffLoop(
        "zv-changecheck", this, [ctl, given] { return ctl->HaveItemsChanged(given.get(), true); },
        [this, given, onNetwork](bool changed) {
          mCheckingChanges = false;
          if (mClosing) return;
          if (changed)
            rebuildAll(true, !onNetwork, false);
          else if (given)
            itemListChangeNow(true);
        });
  }
  if (invalidateRows) {
    mFlatList->viewport()->update();
    mTreeList->viewport()->update();
  }
}
