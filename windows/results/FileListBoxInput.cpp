// FileListBox: its keys and clicks: the arrows that open and close the
// tree's folders, the page keys, the disclosure triangle, the click that
// keeps a multiple selection, double-clicks, the contextual menu, the focus.
#include "windows/results/FileListBox.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <algorithm>
#include <stdexcept>
#include <utility>
#include <vector>

#include "results/FoundItem.h"
#include "windows/results/ListActions.h"

namespace {

constexpr Qt::KeyboardModifiers kClickModifiers =
    Qt::ShiftModifier | Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier;

bool isModifierAlone(const QKeyEvent* e) {
  switch (e->key()) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Meta:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_Hyper_L:
    case Qt::Key_Hyper_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock: return true;
    default: return false;
  }
}

}  // namespace

// ---------------------------------------------------------------- keys

void FileListBox::keyPressEvent(QKeyEvent* e) {
  bool handled = false;
  try {
    handled = handleKey(e);
  } catch (...) {
    QApplication::beep();
    mTree->DeepExpand = false;
    mTree->AbandonBatch();
    handled = false;
  }
  if (handled) {
    e->accept();
    return;
  }
  // Qt's own copy would put the current cell's text on the clipboard: the
  // window's menus decide what a plain copy does.
  if (e->matches(QKeySequence::Copy)) {
    e->ignore();
    return;
  }
  // Qt's keys act on Qt's selection: one held as runs goes to Qt first (the
  // list's own keys read and change it through ListSelection), unless the
  // key replaces it, leaves it alone or only adds rows over it.
  if (mSelection->HeldAsRuns() && keepsHeldUnderKey(e)) {
    mSelection->KeepHeldUnder([this, e] { QTableView::keyPressEvent(e); });
    return;
  }
  QTableView::keyPressEvent(e);
}

// An arrow that reaches Qt moves the current row, then replaces the
// selection by it (a plain arrow), extends it (Shift) or leaves it as it is
// (Control), as Qt works out below; one that cannot move the current row
// changes nothing, nor does a Shift or Control key alone. Handing thousands
// of runs to Qt takes tens of milliseconds: wasted on a selection that is
// about to be replaced (it is dropped instead, and Qt's selection takes the
// new row alone) or left as it is (it stays held), and not needed for
// Shift, whose range from Qt's anchor to the new current row is Qt's
// current selection, made over the runs held (true).
bool FileListBox::keepsHeldUnderKey(QKeyEvent* e) {
  CursorAction action;
  switch (e->key()) {
    case Qt::Key_Up: action = MoveUp; break;
    case Qt::Key_Down: action = MoveDown; break;
    // Qt ignores a Shift or Control key pressed alone (before an arrow).
    case Qt::Key_Shift:
    case Qt::Key_Control: return false;
    default:
      // A typed name's row, when Qt finds one, is selected as the current
      // row (keyboardSearch): the runs wait for that.
      if (!typedForSearch(e)) mSelection->BackNow();
      return false;
  }
  const QModelIndex next = moveCursor(action, e->modifiers());
  if (!next.isValid() || next == currentIndex() || !(mModel->flags(next) & Qt::ItemIsEnabled)) return false;
  using Flag = QItemSelectionModel;
  const QItemSelectionModel::SelectionFlags command = selectionCommand(next, e);
  if ((command & Flag::Current) && (command & Flag::Select) &&
      !(command & (Flag::Clear | Flag::Deselect | Flag::Toggle)))
    return true;
  mSelection->BeforeCommand(command);
  return false;
}

// Qt searches the rows for the text of a key it has no other use for,
// typed with no Control, Alt or Meta (Space selects the current row too).
bool FileListBox::typedForSearch(const QKeyEvent* e) {
  if (e->key() == Qt::Key_Space || (e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
    return false;
  const QString text = e->text();
  return !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isPrint(); });
}

// The row Qt's search found becomes the current row: replacing the
// selection (as it does unless Shift or Control is held), it lets go of one
// held as runs; otherwise they go to Qt first. Nothing found, they stay held.
void FileListBox::keyboardSearch(const QString& search) {
  const bool was = std::exchange(mSearching, true);
  QTableView::keyboardSearch(search);
  mSearching = was;
}

QItemSelectionModel::SelectionFlags FileListBox::selectionCommand(const QModelIndex& index, const QEvent* event) const {
  const QItemSelectionModel::SelectionFlags command = QTableView::selectionCommand(index, event);
  if (mSearching) mSelection->BeforeCommand(command);
  return command;
}

bool FileListBox::handleKey(QKeyEvent* e) {
  const Qt::KeyboardModifiers m = e->modifiers();
  const bool command = m & Qt::ControlModifier;
  const bool option = m & Qt::AltModifier;
  const bool shift = m & Qt::ShiftModifier;
  const bool control = m & Qt::MetaModifier;
  if (e->matches(QKeySequence::SelectAll) && selectionMode() == QAbstractItemView::ExtendedSelection) {
    SelectAllRows(shift);
    return true;
  }
  // Any other key ends the moment of a second Select All; a modifier pressed
  // alone is no key of its own (Ctrl released and pressed again between the
  // two Ctrl+A).
  if (!isModifierAlone(e)) mLastSelectAll = 0;
  if (command && !control && e->key() == Qt::Key_C && (shift || option)) {
    const int mode = shift && option ? 3 : shift ? 1 : 2;
    return ListActions::Copy(*this, mode);
  }
  switch (e->key()) {
    case Qt::Key_Right: {
      const int selected = SelectionCount();
      mTree->DeepExpand = option;
      mTree->BeginOpenings();
      std::vector<int> open;
      for (const auto& [top, bottom] : mSelection->Runs()) {
        for (int i = top; i <= bottom; ++i) {
          if (!IsExpanded(i))
            ExpandRow(i);
          else if (selected != 1)
            open.push_back(i);
        }
      }
      mSelection->Deselect(open);
      mTree->DeepExpand = false;
      mTree->EndOpenings();
      return true;
    }
    case Qt::Key_Left: {
      // A selected row inside one that closes goes with it, its own state kept.
      const bool collapsed = IsHierarchical() && mTree->CollapseRows(mSelection->Runs(), false);
      if (IsHierarchical() && !collapsed && SelectionCount() == 1) {
        for (int r = GetListIndex() - 1; r >= 0; --r) {
          FoundItem* item = mModel->ItemPtr(r);
          if (!item) throw std::runtime_error("row without item");
          if (item->IsFolder()) {
            SetListIndex(r);
            scrollTo(mModel->index(r, 0));
            break;
          }
        }
      }
      return true;
    }
    case Qt::Key_Down:
      if (command) {
        HandleSelected(ItemAction::Open);
        return true;
      }
      [[fallthrough]];
    case Qt::Key_Up:
      // With no row selected an arrow starts at the first row, not beside a
      // current row the view gave itself on taking the focus (a lone match
      // was never selected, the first of many was stepped past).
      if (SelectionCount() == 0) selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
      break;
    case Qt::Key_Escape: handleClearSelection(); return true;
    case Qt::Key_Space: HandleSelected(ItemAction::QuickLook); return true;
    // As in the icon grid, the page keys only scroll: Home to the first row,
    // End to the last, Page Up and Page Down by a page; the selection stays.
    case Qt::Key_Home: scrollToTop(); return true;
    case Qt::Key_End: scrollToBottom(); return true;
    case Qt::Key_PageUp: verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepSub); return true;
    case Qt::Key_PageDown: verticalScrollBar()->triggerAction(QAbstractSlider::SliderPageStepAdd); return true;
    default: break;
  }
  return false;
}

// ---------------------------------------------------------------- mouse

void FileListBox::mousePressEvent(QMouseEvent* e) {
  mSelection->BackNow();
  const QPoint p = e->position().toPoint();
  const QModelIndex idx = indexAt(p);
  const int row = idx.isValid() ? idx.row() : -1;
  if (e->button() == Qt::LeftButton && IsHierarchical() && row >= 0 && idx.column() == 0) {
    // The disclosure triangle opens and closes a folder row.
    const FileListModel::RowInfo info = mModel->Info(row);
    const int left = columnViewportPosition(0) + info.indent * kIndentWidth;
    if (info.folderRow && p.x() >= left && p.x() < left + kDisclosureWidth) {
      stopSingleSelectionTimer();
      mTree->DeepExpand = e->modifiers() & Qt::AltModifier;
      if (info.expanded)
        CollapseRow(row);
      else
        ExpandRow(row);
      mTree->DeepExpand = false;
      e->accept();
      return;
    }
  }
  // The click of a multiple selection: it is kept, and narrowed later.
  stopSingleSelectionTimer();
  mRestoreOnChange = false;
  if (e->button() == Qt::LeftButton && row >= 0 && !(e->modifiers() & kClickModifiers) &&
      selectionMode() == QAbstractItemView::ExtendedSelection && SelectionCount() >= 2 && IsSelected(row)) {
    mSelection->Keep();
    mRestoreOnChange = true;
    if (SingleClickSelectsRow) mLastClickedRow = row;
  }
  QTableView::mousePressEvent(e);
}

void FileListBox::mouseReleaseEvent(QMouseEvent* e) {
  mSelection->BackNow();
  QTableView::mouseReleaseEvent(e);
}

void FileListBox::mouseMoveEvent(QMouseEvent* e) {
  // Only a drag changes the selection: a hover leaves one held as runs.
  if (e->buttons() != Qt::NoButton) mSelection->BackNow();
  // Qt's view follows the cell under the mouse unless a drag is starting.
  const bool dragging = state() == DraggingState;
  QTableView::mouseMoveEvent(e);
  if (!dragging) mHoverIndex = indexAt(e->position().toPoint());
}

void FileListBox::mouseDoubleClickEvent(QMouseEvent* e) {
  mSelection->BackNow();
  stopSingleSelectionTimer();
  mRestoreOnChange = false;
  const QModelIndex idx = indexAt(e->position().toPoint());
  if (e->button() != Qt::LeftButton || !idx.isValid()) return;
  if (e->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::ShiftModifier)) return;
  HandleSelected(ItemAction::Open);
}

void FileListBox::contextMenuEvent(QContextMenuEvent* e) {
  mSelection->BackNow();
  try {
    // A mouse's contextual click reaches the view through its viewport, so
    // its position is already the viewport's.
    const int row = e->reason() == QContextMenuEvent::Mouse ? rowAt(e->pos().y()) : GetListIndex();
    if (row < 0 || row >= ItemCount()) {
      e->ignore();
      return;
    }
    if (!IsSelected(row)) SetListIndex(row);
    ListActions::ContextMenu(*this, row, e->globalPos());
    e->accept();
  } catch (...) {
    e->ignore();
  }
}

void FileListBox::focusInEvent(QFocusEvent* e) {
  mJustGotFocus = true;
  mGotFocusTimer.start();
  QTableView::focusInEvent(e);
}
