// The results window's bars and focus: the path bar (path list and path
// text), the filter field, the scope bar, the count line's neighbours, and
// the rules that keep the keyboard focus on a view.
#include <QAbstractButton>
#include <QActionGroup>
#include <QApplication>
#include <QButtonGroup>
#include <QClipboard>
#include <QFocusEvent>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QStackedWidget>
#include <QTableView>

#include "core/Tr.h"
#include "fs/FileManager.h"
#include "ui/PlexaSplitter.h"
#include "ui/QvScopeBar.h"
#include "windows/results/GridView.h"
#include "windows/results/ResultsWin.h"

// ---------------------------------------------------------------- path bar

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
    // On page 2 a selected cell's number is also its row in the flat list's model, so a single
    // cell gets its item from mFlatList, not from the grid.
    const std::vector<int> cells = mGridList->SelectedCells();
    count = int(cells.size());
    if (count == 1) single = mFlatList->Model()->ItemAt(cells.front());
  } else {
    const FileListBox* list = CurrentPage() == 0 ? mFlatList : mTreeList;
    count = list->SelectionCount();
    if (count == 1) single = list->FirstSelectedFoundItem();
  }
  // A single selected row whose item can't be had counts as no selection: the path text goes empty
  // and nothing can be copied.
  if (count == 1 && !single) count = 0;
  showItemPath(count, std::move(single), CurrentPage() == 0, always);
}

// Shows the path of one item, a count for several, and nothing for zero. The path list is touched
// when refillPathList is set, which itemListChangeNow does for page 0; on other pages it keeps its
// old rows and mPathListNeedsUpdate notes that they are out of date.
void ResultsWin::showItemPath(int count, FoundItem::Ptr single, bool refillPathList, bool always) {
  mSelectedItem = count == 1 ? std::move(single) : nullptr;
  // The old item may have been let go by the assignment above, so a new object could sit at the
  // address kept in currentPathItem; comparing the ID as well tells the two apart. A pending
  // mPathListNeedsUpdate also prevents the early return, or the same item shown again on page 0
  // would leave the path list stale.
  if (!always && mSelectedItem && currentPathItem == mSelectedItem.get() && count == currentItemCount &&
      currentPathItemPath == mSelectedItem->ID() && !mPathListNeedsUpdate)
    return;
  // Emptied before the cases are told apart, so several rows, no row or a vanished item leave no
  // old chain in the list.
  if (refillPathList) mPathList->SetRows({});
  mPathTextItems.clear();
  mPathTextOfSelection = false;
  QString text;
  if (mSelectedItem) {
    if (mSelectedItem->Exists()) {
      text = QString::fromStdString(mSelectedItem->POSIXPath());
      mPathTextItems.push_back(mSelectedItem);
      if (refillPathList) {
        std::vector<FoundItem::Ptr> chain;
        // The chain is gathered from the item upwards and then reversed, so the topmost parent
        // becomes row 0. For an item c in b in a, it is gathered as c, b, a and shown as a, b, c
        // with the indexes 0, 1, 2.
        for (FoundItem::Ptr p = mSelectedItem; p; p = p->Parent()) chain.push_back(p);
        std::reverse(chain.begin(), chain.end());
        std::vector<FileListModel::Row> rows;
        for (size_t i = 0; i < chain.size(); ++i) {
          FileListModel::Row r;
          r.d = std::make_shared<DisplayItem>(chain[i], int32_t(i), mPathList, false);
          r.italic = chain[i]->IsIntermediate();
          rows.push_back(std::move(r));
        }
        mPathList->SetRows(std::move(rows));
        mPathListNeedsUpdate = false;
      } else {
        mPathListNeedsUpdate = true;
      }
    } else {
      text = Tr::item_has_disappeared();
    }
  } else if (count > 1) {
    text = Tr::Items_Selected_0().replace("$0", QString::number(count));
    // Their paths are read from the selection when they are copied.
    mPathTextOfSelection = true;
  }
  // The full text is kept apart from the label's, because drawItemPath cuts it to the label's
  // width and needs the whole again for the tooltip and for another width.
  mItemPath = text;
  drawItemPath();
  currentItemCount = count;
  currentPathItem = mSelectedItem.get();
  currentPathItemPath = mSelectedItem ? mSelectedItem->ID() : std::string();
}

void ResultsWin::drawItemPath() {
  if (!mPathText) return;
  // Cut from the end, keeping the beginning of the path.
  const QFontMetrics fm(mPathText->font());
  // A width below zero is taken as zero before the text is cut.
  mPathText->setText(fm.elidedText(mItemPath, Qt::ElideRight, std::max(0, mPathText->width())));
  mPathText->setToolTip(mItemPath);
}

// A path list squeezed to no height is disabled, so it can't take the keyboard focus; eventFilter
// reads the same state to decide where Backtab goes.
void ResultsWin::checkPathListHeight() { mPathList->setEnabled(mPathList->height() > 0); }

void ResultsWin::pathTextMenu(const QPoint& pos) {
  if (mClosing || (mPathTextItems.empty() && !mPathTextOfSelection)) return;
  auto* menu = new QMenu(this);
  const QString styles[] = {Tr::Copy_Shell_style(), Tr::Copy_POSIX_style(), Tr::Copy_Mac_style()};
  for (int s = 0; s < 3; ++s)
    connect(menu->addAction(styles[s]), &QAction::triggered, this, [this, s] {
      if (!mClosing) CopyPathTextItems(s);
    });
  // popup() returns at once, so the menu must outlive this method. deleteLater puts the deletion
  // off to the event loop, which leaves the chosen action time to send its triggered signal.
  connect(menu, &QMenu::aboutToHide, menu, &QObject::deleteLater);
  menu->popup(mPathText->mapToGlobal(pos));
}

namespace {

std::string shellEscaped(const std::string& path) {
  static const std::string special = " \t\n\\'\"`$&*?[]{}()<>|;#~!";
  std::string out;
  for (char c : path) {
    if (special.find(c) != std::string::npos) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

bool ResultsWin::CopyPathTextItems(int style) {
  // Style 0 is shell, 1 is POSIX and 2 is Mac, in the order of the menu's entries. For several
  // rows the items are taken from the selection as it stands now, not as it was when the path bar
  // was drawn.
  const std::vector<FoundItem::Ptr> items = mPathTextOfSelection ? SelectedFoundItems() : mPathTextItems;
  if (items.empty()) return false;
  QStringList lines;
  for (const auto& item : items) {
    const FolderItem f = item->GetFolderItem();
    if (f.IsNull()) continue;
    const std::string path = f.NativePath();
    std::string line;
    switch (style) {
      case 0: line = shellEscaped(path); break;
      case 1: line = path; break;
      default: line = FileManager::ConvertPOSIXToHFSPath(path); break;
    }
    if (line.empty()) continue;
    lines << QString::fromStdString(line);
  }
  QApplication::clipboard()->setText(lines.join('\n'));
  return true;
}

// ---------------------------------------------------------------- filter field

void ResultsWin::setupSearchTypes() {
  auto it = std::find(mSearchFieldTypes.begin(), mSearchFieldTypes.end(), mFilterTarget);
  int position = 0;
  // The column being filtered by is no longer on offer: the filter is dropped and the first type
  // chosen. Signals are blocked so that clearing the field doesn't announce a text change in the
  // middle of the setup.
  if (it == mSearchFieldTypes.end()) {
    mFilter.clear();
    const QSignalBlocker block(mSearchField);
    mSearchField->clear();
  } else {
    position = int(it - mSearchFieldTypes.begin());
  }
  handleSearchTarget(position + 1, false);
}

// Positions count from 1, as the menu actions' data does, and the vector from 0: position 3 picks
// mSearchFieldTypes[2]. The range check also covers an empty type list, for which setupSearchTypes
// passes 1.
void ResultsWin::handleSearchTarget(int position, bool userChosen) {
  if (position < 1 || position > int(mSearchFieldTypes.size())) return;
  const QList<QAction*> actions = mSearchFieldMenu->actions();
  for (QAction* a : actions) a->setChecked(a->data().toInt() == position);
  mFilterTarget = mSearchFieldTypes[size_t(position - 1)];
  updateFilterText(position - 1);
  // Without filter text, changing the column can't change which rows match, so no new pass is
  // asked for.
  if (userChosen && !mFilterTarget.empty() && !mFilter.isEmpty()) viewOptionChanged(true);
}

// The index counts from 0 and is not checked here; handleSearchTarget has checked the range before
// calling.
void ResultsWin::updateFilterText(int index) {
  QString text = Tr::Filter_0();
  text.replace("^0", ColumnTitle(mSearchFieldTypes[size_t(index)]));
  if (text == mSearchFieldDescriptiveText) return;
  mSearchFieldDescriptiveText = text;
  if (mFilter.isEmpty() && mSearchField->isEnabled()) mSearchField->setPlaceholderText(text);
}

void ResultsWin::handleSearch(const QString& text) {
  // A change of case alone, such as "abc" to "ABC", starts no new pass, and mFilter keeps the
  // earlier spelling.
  if (text.compare(mFilter, Qt::CaseInsensitive) == 0 && text.isEmpty() == mFilter.isEmpty()) return;
  mFilter = text;
  viewOptionChanged(true);
}

void ResultsWin::startSearchEntry(const QString& text) {
  QString t = text;
  // The Delete key can arrive as character 127, which passes eventFilter's test for printable
  // text; it must not end up in the filter.
  t.remove(QChar(127));
  if (t.isEmpty()) return;
  // The field's own change signal is held back, and handleSearch is called once by hand at the end
  // instead.
  const QSignalBlocker block(mSearchField);
  mSearchField->setText(mSearchField->text() + t);
  mSearchField->setFocus();
  mSearchField->end(false);
  handleSearch(mSearchField->text());
}

// ---------------------------------------------------------------- scope bar

void ResultsWin::QvScopeBar1_SelectedItem(QvScopeBarItem* item, const QString& groupName, bool wasSelected) {
  // mSettingCheckboxes marks changes made by code rather than by a click; acting on those, or on
  // an item that was selected before, would start needless passes.
  if (mSettingCheckboxes || wasSelected || !item || mClosing) return;
  const QString tag = item->Tag.toString();
  const int value = tag == "show" ? 1 : tag == "only" ? 2 : 0;
  if (groupName == "Hidden")
    mScope.hidden = value;
  else if (groupName == "Pkg")
    mScope.packages = value;
  else
    mScope.trashed = value;
  mHasExclusiveFilter = mScope.Exclusive();
  mScopeBar->SetTaggedItemIntermediate(item->Tag, groupName, true);
  updatePrefs(false);
  viewOptionChanged(false);
}

// The reverse of the mapping in QvScopeBar1_SelectedItem: 1 is "show", 2 is "only", and other
// values give "hide".
void ResultsWin::setScopebarFilters(int value, const QString& groupName) {
  const char* tag = value == 1 ? "show" : value == 2 ? "only" : "hide";
  mScopeBar->SetTaggedItemSelected(QVariant(QString(tag)), groupName, true);
}

// ---------------------------------------------------------------- focus

void ResultsWin::resetFocus() {
  QWidget* f = QApplication::focusWidget();
  if ((f && f->window() == this) || mSearchField->hasFocus()) return;
  if (QWidget* v = currentViewWidget()) v->setFocus();
}

// Unlike resetFocus, this goes back to the view that last had the focus, as noted by eventFilter,
// and switches to the current page again when there is none.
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
    // The focus doesn't rest on a view chooser button; it moves on to the filter field.
    mSearchField->setFocus();
  }
}

bool ResultsWin::eventFilter(QObject* watched, QEvent* e) {
  const bool isView = watched == mFlatList || watched == mTreeList || watched == mPathList || watched == mGridList;
  switch (e->type()) {
    case QEvent::FocusIn:
      if (isView) lastFocus = static_cast<QWidget*>(watched);
      if (watched == mSearchField) {
        // flatSortColumn sets this flag to keep the text it has just selected. Otherwise the
        // selection is removed and the cursor put at the end, queued so that it runs after the
        // field's own handling of the focus event.
        if (mSearchFieldDoNotSelectEndOfLineOnFocus)
          mSearchFieldDoNotSelectEndOfLineOnFocus = false;
        else
          QMetaObject::invokeMethod(
              mSearchField,
              [f = mSearchField] {
                f->deselect();
                f->end(false);
              },
              Qt::QueuedConnection);
      }
      break;
    case QEvent::FocusOut:
      if (isView) lastFocus = static_cast<QWidget*>(watched);
      if (!mClosing) mFocusTimer.start();
      break;
    case QEvent::KeyPress:
      if (watched == mFlatList) {
        // Typing in the flat list goes to the filter field.
        auto* k = static_cast<QKeyEvent*>(e);
        const QString t = k->text();
        // Space, Return and the arrow keys have no text above a space, so they stay with the list,
        // as do Control shortcuts.
        if (!t.isEmpty() && t.front() > QChar(' ') && !(k->modifiers() & Qt::ControlModifier)) {
          startSearchEntry(t);
          return true;
        }
      } else if (watched == mSearchField) {
        auto* k = static_cast<QKeyEvent*>(e);
        if (k->key() == Qt::Key_Tab || k->key() == Qt::Key_Backtab) {
          const bool forward = k->key() == Qt::Key_Tab;
          switch (CurrentPage()) {
            // Tab leads from the field to the flat list, Backtab to the path list, unless that is
            // disabled; then both lead to the flat list.
            case 0:
              (forward || !mPathList->isEnabled() ? static_cast<QWidget*>(mFlatList) : mPathList)->setFocus();
              break;
            case 1: mTreeList->setFocus(); break;
            default: mGridList->setFocus(); break;
          }
          // Reporting the key as handled stops Qt from moving the focus a second time.
          return true;
        }
      }
      break;
    default: break;
  }
  return QWidget::eventFilter(watched, e);
}

// The flat list's header asks to sort: the results controller sorts on its
// worker; nothing happens when the order and direction are what the list
// shows already (a column set up again presses its sorted header too).
bool ResultsWin::flatSortColumn(int column) {
  std::vector<std::string> order = mFlatList->PropertySortOrder();
  // A direction of 0 counts as ascending.
  const bool ascending = mFlatList->ColumnSortDirection(column) >= 0;
  if (order.empty() || (order == mSortOrder && ascending == mSortAscending)) return true;
  mSortOrder = std::move(order);
  mSortAscending = ascending;
  if (mSettingUp && mFillCount == 0) return true;  // the first pass sorts this way
  if (mDataReady && !mSearchField->text().isEmpty()) {
    // Set before setFocus, because the focus event passes through eventFilter, which would
    // otherwise undo the selectAll.
    mSearchFieldDoNotSelectEndOfLineOnFocus = true;
    mSearchField->selectAll();
    mSearchField->setFocus();
  }
  // Only the order changed: the controller sorts again without rebuilding
  // the tree. A pass under way is stopped and this one runs after it.
  rebuildAll(false, false, true);
  return true;
}

void ResultsWin::SetSortOrder(const std::string& columnType, bool ascending) {
  // Moves the column to the front and keeps the others in order as lesser sort keys: with name,
  // size, date, choosing size gives size, name, date.
  std::erase(mSortOrder, columnType);
  mSortOrder.insert(mSortOrder.begin(), columnType);
  mSortAscending = ascending;
  const auto& cols = mFlatList->ContentTypes();
  const auto it = std::find(cols.begin(), cols.end(), columnType);
  if (it != cols.end()) {
    // The list shows the same order (its header, its stored preferences).
    const int column = int(it - cols.begin());
    // The direction is set before the column is sorted by. mSortOrder and mSortAscending are up to
    // date by then too, so flatSortColumn, if reached from here with the same order and direction,
    // returns without starting a pass of its own.
    mFlatList->SetColumnSortDirection(column, ascending ? 1 : -1);
    mFlatList->SortByColumn(column);
  }
  // Only the order changed: the controller sorts again without rebuilding
  // the tree. A pass under way is stopped and this one runs after it.
  rebuildAll(false, false, true);
}
