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
#include <QThreadPool>
#include <QTableView>
#include <QTreeView>
#include <pthread.h>

#include <utility>

#include "core/AppServices.h"
#include "core/SmartPreferences.h"
#include "ui/QvScopeBar.h"
#include "ui/OverlayView.h"
#include "windows/results/GridView.h"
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
  if (!mFilter.isEmpty() && !mFilterTarget.empty()) {
    request.filterText = mFilter.toStdString();
    request.filterColumn = mFilterTarget;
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
    return;
  }
  CheckPrefsChanges();
  populateFlatAndGridView(std::move(result.flatList));
  if (result.tree && result.tree != mLastTree) {
    // The old picture holds every item once more: let it go off the event loop.
    std::shared_ptr<const ShownTree> old = std::exchange(mLastTree, std::move(result.tree));
    if (old && old.use_count() == 1)
      QThreadPool::globalInstance()->start([old = std::move(old)]() mutable {
        pthread_setname_np(pthread_self(), "zv-tree-release");
        old.reset();
      });
    mTreeNeedsFill = true;
  }
  if (CurrentPage() == 1) populateTreeView();
  setCountLine();
  drawItemPath();
  if (mSearchField->isEnabled() && mFilter.isEmpty()) mSearchField->setPlaceholderText(mSearchFieldDescriptiveText);
  mSettingCheckboxes = true;
  setScopebarFilters(mScope.hidden, "Hidden");
  setScopebarFilters(mScope.packages, "Pkg");
  setScopebarFilters(mScope.trashed, "Trashed");
  mSettingCheckboxes = false;
  overlayHide();
  checkPathListHeight();
  resetFocus();
  ++mFillCount;
  mDataReady = true;
  mSettingUp = false;
}

void ResultsWin::populateFlatAndGridView(std::vector<FoundItem::Ptr> items) {
  if (mClosing || !mResults) return;
  if (!mScope.AllShown()) {
    const ScopeModes modes = mScope;
    std::erase_if(items, [&](const FoundItem::Ptr& it) { return !ScopeTest(*it, modes, true, false, false).add; });
  }
  // The list keeps its selection (by identity) and first visible row.
  mFlatList->StartRebuild(true);
  mFlatList->SetFlatItems(std::move(items), !mSortAscending);
  mFlatList->FinishRebuild(false, false, true);
  itemListChangeNow(true);
}

void ResultsWin::populateTreeView() {
  if (mClosing || !mLastTree) return;
  mTreeNeedsFill = false;
  mRebuilding = true;
  const std::vector<FoundItem::Ptr> selected =
      CurrentPage() == 1 ? SelectedFoundItems() : std::vector<FoundItem::Ptr>();
  mExpandQueue.clear();
  mTreeModel->SetTree(mLastTree, mScope);
  const bool first = mFirstPopulation;
  mFirstPopulation = false;
  // Reopen what the items remember; on the first fill every root opens.
  for (int r = 0; r < mTreeModel->rowCount(); ++r) {
    const QModelIndex idx = mTreeModel->index(r, 0);
    FoundItem::Ptr item = mTreeModel->ItemAt(idx);
    if (first && item->View_ExpandState() == 0) item->SetView_ExpandState(1);
    const bool filterOpen = !mFilter.isEmpty() && item->Shown_ContainsVisible();
    if (item->View_ExpandState() > 0 || filterOpen) queueExpand(idx, ExpandRestore);
  }
  mRebuilding = false;
  drainExpandQueue();
  if (!selected.empty()) selectItemsIn(1, selected);
}

void ResultsWin::queueExpand(const QModelIndex& index, int mode) {
  mExpandQueue.emplace_back(QPersistentModelIndex(index), mode);
  if (!mExpandTimer.isActive()) mExpandTimer.start();
}

// Folders open a slice at a time: a tree whose items remember thousands of
// open folders (or a filter that opens every folder on its way) fills over
// several turns of the event loop instead of in one long stall.
void ResultsWin::drainExpandQueue() {
  QElapsedTimer slice;
  slice.start();
  while (!mExpandQueue.empty() && !mClosing && slice.elapsed() < 12) {
    auto [index, mode] = mExpandQueue.front();
    mExpandQueue.pop_front();
    if (!index.isValid() || mTreeList->isExpanded(index)) continue;
    mExpandMode = mode;
    mTreeList->expand(index);  // raises treeExpanded with this mode
    mExpandMode = ExpandUser;
  }
  if (!mExpandQueue.empty() && !mClosing) mExpandTimer.start();
}

void ResultsWin::treeExpanded(const QModelIndex& index) {
  if (mClosing) return;
  FoundItem::Ptr folder = mTreeModel->ItemAt(index);
  if (!folder) return;
  const int mode = mExpandMode;
  const bool restoring = mode == ExpandRestore || mRebuilding;
  const bool deep = mode == ExpandDeep || (mode == ExpandUser && (QApplication::keyboardModifiers() & Qt::AltModifier));
  const bool filterOn = !mFilter.isEmpty();
  if (!restoring && !filterOn) folder->SetView_ExpandState(1);
  if (mTreeModel->canFetchMore(index)) mTreeModel->fetchMore(index);
  const bool expandAll = App::Prefs().GetBool("Expand all Folders initially", false);
  const int n = mTreeModel->rowCount(index);
  for (int r = 0; r < n && !mClosing; ++r) {
    const QModelIndex child = mTreeModel->index(r, 0, index);
    FoundItem::Ptr item = mTreeModel->ItemAt(child);
    if (!item || !item->IsFolder() || !mTreeModel->hasChildren(child)) continue;
    bool open = false;
    if (deep) {
      open = true;
      item->SetView_ExpandState(1);
    } else if (filterOn) {
      open = item->Shown_ContainsVisible();
    } else if (item->View_ExpandState() != 0) {
      open = item->View_ExpandState() > 0;
    } else if (!restoring) {
      open = (folder->HasParent() && mLastTree && mLastTree->ChildrenOf(folder.get()).size() == 1) || expandAll;
    }
    if (open) queueExpand(child, deep ? ExpandDeep : restoring ? ExpandRestore : ExpandAuto);
  }
}

void ResultsWin::treeCollapsed(const QModelIndex& index) {
  if (mClosing) return;
  FoundItem::Ptr item = mTreeModel->ItemAt(index);
  if (!item) return;
  item->SetView_ExpandState(-1);
  if (QApplication::keyboardModifiers() & Qt::AltModifier) item->CollapseAllChildren();
}

void ResultsWin::setCountLine() {
  if (!mResults) return;
  const int n = mFlatList->ItemCount();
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
    // answer comes back through the application object and finds the window
    // only while it is open.
    std::shared_ptr<ResultsController> ctl = mResults;
    auto given = items ? std::make_shared<std::vector<FoundItem::Ptr>>(*items) : nullptr;
    QPointer<ResultsWin> self(this);
    QThreadPool::globalInstance()->start([ctl, given, self, onNetwork]() {
      pthread_setname_np(pthread_self(), "zv-changecheck");
      const bool changed = ctl->HaveItemsChanged(given.get(), true);
      QMetaObject::invokeMethod(
          qApp,
          [self, changed, given, onNetwork] {
            if (!self) return;
            self->mCheckingChanges = false;
            if (self->mClosing) return;
            if (changed)
              self->rebuildAll(true, !onNetwork, false);
            else if (given)
              self->itemListChangeNow(true);
          },
          Qt::QueuedConnection);
    });
  }
  if (invalidateRows) {
    mFlatList->viewport()->update();
    mTreeList->viewport()->update();
  }
}
