// The results window's rebuild pipeline (the essay at the top of
// ResultsWin.h tells it): a pass asked of the results controller, its result
// filled into the flat list and the grid, the count line and the progress
// overlay, the change check off the event loop, and the flat list's sort
// order, which every change of passes through the pipeline.
#include "windows/results/ResultsWin.h"

#include <QLabel>
#include <QLineEdit>
#include <algorithm>
#include <utility>

#include "platform/Allocator.h"
#include "ui/AppShell.h"
#include "ui/OffLoop.h"
#include "ui/OverlayView.h"

// ---------------------------------------------------------------- rebuilding

// Filling is cheap by construction: the flat list takes the vector as it is
// (a descending sort is a reversed index), the scope filters walk it only
// when one of them is not "show", and the tree makes rows only for the
// folders that open, and only while the tree page is shown.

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
  UI::OffLoopOnGuiHeap("zv-tree-release", [old = std::move(old)]() mutable {
    Allocator::GivingBack givingBack;  // made on the controller's threads
    old.reset();
  });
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

// ---------------------------------------------------------------- the count line and the overlay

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

void ResultsWin::updateIfItemsChanged(SharedItems items, bool invalidateRows, bool force) {
  if (mClosing || !mResults) return;
  // The items given (a million after a large action) are read only on a
  // pool thread: whether one is on a network volume is a pass over them too.
  std::shared_ptr<ResultsController> ctl = mResults;
  if (force && !items) {
    rebuildAll(true, true, false);
  } else if (force) {
    UI::OffLoop(
        "zv-changecheck", this, [ctl, items = std::move(items)] { return ctl->HaveNetworkItems(items.get()); },
        [this](bool onNetwork) {
          if (!mClosing) rebuildAll(true, !onNetwork, false);
        });
  } else {
    if (mCheckingChanges) return;  // one check at a time; the running one covers this
    mCheckingChanges = true;
    // The check reads every item's facts from disk: off the event loop. The
    // answer comes back only while the window is open.
    struct Checked {
      bool onNetwork = false;
      bool changed = false;
    };
    const bool given = items != nullptr;
    UI::OffLoop(
        "zv-changecheck", this,
        [ctl, items = std::move(items)] {
          Checked c;
          c.onNetwork = items && ctl->HaveNetworkItems(items.get());
          c.changed = ctl->HaveItemsChanged(items.get(), true);
          return c;
        },
        [this, given](Checked c) {
          mCheckingChanges = false;
          ++mChangeChecksDone;
          if (mClosing) return;
          if (c.changed)
            rebuildAll(true, !c.onNetwork, false);
          else if (given)
            itemListChangeNow(true);
        });
  }
  if (invalidateRows) {
    mFlatList->viewport()->update();
    mTreeList->viewport()->update();
  }
}

// ---------------------------------------------------------------- sorting

// The flat list's header asks to sort: the results controller sorts on its
// worker; nothing happens when the order and direction are what the list
// shows already (a column set up again presses its sorted header too).
bool ResultsWin::flatSortColumn(int column) {
  std::vector<std::string> order = mFlatList->PropertySortOrder();
  const bool ascending = mFlatList->ColumnSortDirection(column) >= 0;
  if (order.empty() || (order == mSortOrder && ascending == mSortAscending)) return true;
  mSortOrder = std::move(order);
  mSortAscending = ascending;
  if (mSettingUp && mFillCount == 0) return true;  // the first pass sorts this way
  QLineEdit* field = SearchField();
  if (mDataReady && !field->text().isEmpty()) {
    mSearchFieldDoNotSelectEndOfLineOnFocus = true;
    field->selectAll();
    field->setFocus();
  }
  // Only the order changed: the controller sorts again without rebuilding
  // the tree. A pass under way is stopped and this one runs after it.
  rebuildAll(false, false, true);
  return true;
}

void ResultsWin::SetSortOrder(const std::string& columnType, bool ascending) {
  std::erase(mSortOrder, columnType);
  mSortOrder.insert(mSortOrder.begin(), columnType);
  mSortAscending = ascending;
  const auto& cols = mFlatList->ContentTypes();
  const auto it = std::find(cols.begin(), cols.end(), columnType);
  if (it != cols.end()) {
    // The list shows the same order (its header, its stored preferences).
    const int column = int(it - cols.begin());
    mFlatList->SetColumnSortDirection(column, ascending ? 1 : -1);
    mFlatList->SortByColumn(column);
  }
  // Only the order changed: the controller sorts again without rebuilding
  // the tree. A pass under way is stopped and this one runs after it.
  rebuildAll(false, false, true);
}
