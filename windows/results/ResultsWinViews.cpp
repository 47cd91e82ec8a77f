// The results window's views: which one is shown and switching between them,
// their repaints, the selection they hold and its path in the path bar, and
// the focus rules that keep the keys on the view shown.
#include "windows/results/ResultsWin.h"

#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QKeyEvent>
#include <QLineEdit>
#include <QStackedWidget>
#include <algorithm>

#include "windows/results/FileGrid.h"
#include "windows/results/ListActions.h"

// ---------------------------------------------------------------- views

int ResultsWin::CurrentPage() const { return mPagePanel ? mPagePanel->currentIndex() : 0; }

QWidget* ResultsWin::currentViewWidget() const {
  switch (CurrentPage()) {
    case 0: return mFlatList;
    case 1: return mTreeList;
    default: return mGridList;
  }
}

void ResultsWin::switchView(int page) {
  if (mClosing) return;
  page = std::clamp(page, 0, 2);
  const int before = CurrentPage();
  Carried carried = page != before ? takeSelection(before) : Carried{};
  // The page that hides hands its focus to some control of the page shown;
  // the keys belong to the view shown instead.
  QWidget* const pageLeft = mPagePanel->widget(before);
  QWidget* const focused = QApplication::focusWidget();
  const bool focusOnPageLeft =
      page != before && focused && pageLeft && (focused == pageLeft || pageLeft->isAncestorOf(focused));
  mPagePanel->setCurrentIndex(page);
  applyPendingSplitterPos();
  if (QAbstractButton* b = mViewChooser->button(page); b && !b->isChecked()) b->setChecked(true);
  if (page == 1 && mTreeNeedsFill) populateTreeView();
  if (QWidget* v = currentViewWidget(); focusOnPageLeft && v)
    v->setFocus();
  else
    resetFocus();
  if (page != before) carrySelection(page, std::move(carried));
  itemListChange();
  updatePrefs(false);
}

void ResultsWin::RefreshCurrentView(bool resort) {
  if (mClosing) return;
  // The flat list (and the grid over its rows) is sorted by the controller.
  if (resort && CurrentPage() != 1 && !mSortOrder.empty() && mSortOrder.front() == "size") resortForCollectedValues();
  if (CurrentPage() == 2) {
    mGridList->UpdateRowCol(-1, -1, resort);
    return;
  }
  if (auto* l = qobject_cast<FileListBox*>(currentViewWidget()))
    l->UpdateRowCol(-1, -1, resort);
  else if (QAbstractItemView* v = qobject_cast<QAbstractItemView*>(currentViewWidget()))
    v->viewport()->update();
}

void ResultsWin::RefreshIcons(bool previews) {
  if (mResults) {
    if (previews)
      mResults->InvalidatePreviewIcons();
    else
      mResults->InvalidateDefaultIcons();
  }
  switch (CurrentPage()) {
    case 0:
      mFlatList->viewport()->update();
      mPathList->viewport()->update();
      break;
    case 1: mTreeList->viewport()->update(); break;
    default:
      // The grid draws from a cache keyed by the icon it drew: repaint it now
      // so that the generic icons show until the collectors are back.
      mGridList->InvalidateAllCells();
      break;
  }
}

void ResultsWin::showTooltips(bool on) {
  for (FileListBox* l : {mFlatList, mTreeList, mPathList}) l->EnableTooltips(on);
  mGridList->EnableTooltips(on);
}

FolderItem ResultsWin::MoveSelectionForQuickLook(QuickLookKey key) {
  if (mClosing) return {};
  if (auto* v = dynamic_cast<FileListBoxInterface*>(currentViewWidget())) return v->MoveSelectionForQuickLook(key);
  return {};
}

void ResultsWin::OpenSelected() {
  if (mClosing) return;
  if (auto* v = dynamic_cast<FileListBoxInterface*>(currentViewWidget()))
    ListActions::HandleSelected(*v, ItemAction::Open);
}

std::vector<FoundItem::Ptr> ResultsWin::SelectedFoundItems() const {
  std::vector<FoundItem::Ptr> out;
  switch (CurrentPage()) {
    case 0:
    case 1: return (CurrentPage() == 0 ? mFlatList : mTreeList)->SelectedFoundItems();
    case 2:
      for (int r : mGridList->SelectedCells())
        if (auto it = mFlatList->Model()->ItemAt(r)) out.push_back(it);
      break;
  }
  return out;
}

// ---------------------------------------------------------------- the path bar

void ResultsWin::itemListChange() {
  if (mClosing) return;
  mItemListChangeTimer.start();
}

// Runs at each change of the selection: it reads the selection's count and,
// for one row, its item; a selection of a million rows costs no more.
void ResultsWin::itemListChangeNow(bool always) {
  if (mClosing) return;
  int count = 0;
  FoundItem::Ptr single;
  if (CurrentPage() == 2) {
    const std::vector<int> cells = mGridList->SelectedCells();
    count = int(cells.size());
    if (count == 1) single = mFlatList->Model()->ItemAt(cells.front());
  } else {
    const FileListBox* list = CurrentPage() == 0 ? mFlatList : mTreeList;
    count = list->SelectionCount();
    if (count == 1) single = list->FirstSelectedFoundItem();
  }
  if (count == 1 && !single) count = 0;
  mBars->ShowItemPath(count, std::move(single), CurrentPage() == 0, always);
}

// ---------------------------------------------------------------- focus
//
// The keyboard focus stays on a view: a focus that leaves the window's
// controls comes back to the current view, the view chooser's buttons hand
// it to the filter field, and typing in the flat list goes to the filter.

void ResultsWin::resetFocus() {
  QWidget* f = QApplication::focusWidget();
  if ((f && f->window() == this) || SearchField()->hasFocus()) return;
  if (QWidget* v = currentViewWidget()) v->setFocus();
}

void ResultsWin::RestoreFocus() {
  QWidget* f = QApplication::focusWidget();
  if (f && f->window() == this) return;
  if (lastFocus)
    lastFocus->setFocus();
  else
    switchView(CurrentPage());
}

void ResultsWin::focusTimerAction() {
  if (!mIsWindowActive || !mDataReady || mClosing) return;
  QWidget* f = QApplication::focusWidget();
  if (!f || f->window() != this) {
    if (QWidget* v = currentViewWidget()) v->setFocus();
  } else if (qobject_cast<QAbstractButton*>(f) && mViewChooser->buttons().contains(static_cast<QAbstractButton*>(f))) {
    SearchField()->setFocus();
  }
}

bool ResultsWin::eventFilter(QObject* watched, QEvent* e) {
  const bool isView = watched == mFlatList || watched == mTreeList || watched == mPathList || watched == mGridList;
  QLineEdit* const field = SearchField();
  switch (e->type()) {
    case QEvent::FocusIn:
      if (isView) lastFocus = static_cast<QWidget*>(watched);
      if (watched == field) {
        if (mSearchFieldDoNotSelectEndOfLineOnFocus)
          mSearchFieldDoNotSelectEndOfLineOnFocus = false;
        else
          QMetaObject::invokeMethod(
              field,
              [field] {
                field->deselect();
                field->end(false);
              },
              Qt::QueuedConnection);
      }
      break;
    case QEvent::FocusOut:
      if (isView) lastFocus = static_cast<QWidget*>(watched);
      if (!mClosing) mFocusTimer.start();
      break;
    case QEvent::ShortcutOverride:
      // No shortcut takes the Esc that empties the filter field.
      if (watched == field) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Escape && k->modifiers() == Qt::NoModifier && !field->text().isEmpty()) k->accept();
      }
      break;
    case QEvent::KeyPress:
      if (watched == mFlatList) {
        // Typing in the flat list goes to the filter field.
        auto* k = static_cast<QKeyEvent*>(e);
        const QString t = k->text();
        if (!t.isEmpty() && t.front() > QChar(' ') && !(k->modifiers() & Qt::ControlModifier)) {
          startSearchEntry(t);
          return true;
        }
      } else if (watched == field) {
        auto* k = static_cast<QKeyEvent*>(e);
        // Esc empties the field and ends the filter, as its clear button
        // does; in an empty field it is left to the window.
        if (k->key() == Qt::Key_Escape && k->modifiers() == Qt::NoModifier && !field->text().isEmpty()) {
          field->clear();
          return true;
        }
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
          const bool forward = k->key() == Qt::Key_Tab;
          switch (CurrentPage()) {
            case 0:
              (forward || !mPathList->isEnabled() ? static_cast<QWidget*>(mFlatList) : mPathList)->setFocus();
              break;
            case 1: mTreeList->setFocus(); break;
            default: mGridList->setFocus(); break;
          }
          return true;
        }
      }
      break;
    default: break;
  }
  return QWidget::eventFilter(watched, e);
}
