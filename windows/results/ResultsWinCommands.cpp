// The results window's commands: the copies of its selection and of its
// path bar's items, saving its search, and the handlers and enabled states
// of its menu commands.
#include "windows/results/ResultsWin.h"

#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMimeData>
#include <QUrl>
#include <algorithm>
#include <optional>

#include "core/AppServices.h"
#include "core/PrefKeys.h"
#include "core/SmartPreferences.h"
#include "results/ColumnAccessors.h"
#include "ui/DualMenuItem.h"
#include "ui/MenuBar.h"
#include "ui/SaveSearchDialogs.h"
#include "windows/results/ColumnMenuItems.h"
#include "windows/results/ItemActions.h"

// ---------------------------------------------------------------- copying and saving

bool ResultsWin::CopySelection(int mode, bool needFocus) {
  QWidget* view = currentViewWidget();
  // With needFocus the copy is refused unless the current page's view holds the keyboard focus;
  // having no view counts as unfocused.
  if (needFocus && !(view && view->hasFocus())) return false;
  const std::vector<FoundItem::Ptr> items = SelectedFoundItems();
  // An empty selection returns before the clipboard is touched, so what was copied earlier stays
  // there.
  if (items.empty()) return false;
  QStringList lines;
  QList<QUrl> urls;
  const auto& columns = mFlatList->ContentTypes();
  for (const auto& item : items) {
    const std::string path = item->POSIXPath();
    urls << QUrl::fromLocalFile(QString::fromStdString(path));
    // Modes 0 to 2 build one line of text per item: 0 the column cells, 1 the name, 2 the path.
    // Mode 3 falls to the default and adds none. The file URL above is collected in every mode.
    switch (mode) {
      case 1: {
        QString name = QString::fromStdString(FoundItem::TextualName(*item, nullptr));
        if (CurrentPage() == 1) {
          // On the tree page the name is indented by one tab for each ancestor, so an item with
          // two parents above it starts with two tabs and a root with none.
          int depth = 0;
          for (auto p = item->Parent(); p; p = p->Parent()) ++depth;
          name.prepend(QString(depth, '\t'));
        }
        lines << name;
        break;
      }
      case 2: lines << QString::fromStdString(path); break;
      case 0: {
        QStringList cells;
        // The columns are the flat list's on every page. One that is not the name and has no text
        // accessor adds no cell, not even an empty one.
        for (const auto& c : columns) {
          if (c == "name")
            cells << QString::fromStdString(FoundItem::TextualName(*item, nullptr));
          else if (auto fn = ColumnAccessors::ColumnTextAccessor(c))
            cells << QString::fromStdString(fn(*item, nullptr));
        }
        lines << cells.join('\t');
        break;
      }
      default: break;
    }
  }
  auto* mime = new QMimeData;
  mime->setUrls(urls);
  if (mode != 3) mime->setText(lines.join('\n'));
  // The clipboard takes ownership of the mime data, so it must not be deleted or changed after
  // this call.
  QApplication::clipboard()->setMimeData(mime);
  return true;
}

// The grid page copies file URLs without setting text (mode 3); both list pages add a
// tab-separated line per item (mode 0).
bool ResultsWin::doEditCopy() { return CopySelection(CurrentPage() == 2 ? 3 : 0); }

void ResultsWin::doSaveSearch(bool saveAs) {
  if (!mSaveableSearchInfo || mClosing) return;
  // As the find window saves: the Save dialog, the question whether the
  // saved search starts by itself when opened, a failed write told.
  UI::SaveSearch(this, mSaveableSearchInfo, saveAs, false, true, nullptr);
}

bool ResultsWin::CopyPathTextItems(int style) {
  if (!mBars->PathTextOfSelection()) return ResultsBars::CopyPaths(mBars->PathTextItems(), style);
  if (CurrentPage() == 2) return ResultsBars::CopyPaths(SelectedFoundItems(), style);
  // A list's large selection is taken over several turns.
  FileListBox* list = CurrentPage() == 0 ? mFlatList : mTreeList;
  if (list->SelectionCount() <= 0) return false;
  // The number is taken before the rows are gathered and handed to CopyPaths with them, so it
  // marks when the copy was asked for, not when the last rows arrived.
  const uint64_t copy = ItemActions::NewClipboardCopy();
  // The answer is shared with the callback because that may run after this method has returned,
  // when a captured local would be gone.
  auto answer = std::make_shared<std::optional<bool>>();
  list->TakeSelectedRows([answer, style, copy](std::vector<TakenRow> taken) {
    std::vector<FoundItem::Ptr> items;
    items.reserve(taken.size());
    for (TakenRow& t : taken) items.push_back(std::move(t.item));
    *answer = ResultsBars::CopyPaths(std::move(items), style, copy);
  });
  // If the rows were all taken during the call, this is the real result of CopyPaths. Otherwise
  // the answer is still empty and true means only that the copy has been started.
  return answer->value_or(true);
}

// ---------------------------------------------------------------- menu commands

void ResultsWin::addMenuHandlers() {
  namespace N = Menu::Name;
  auto& m = mMenuHandlers;
  m[N::FileClose] = [this] {
    close();
    return false;
  };
  m[N::ViewAsList] = [this] {
    switchView(0);
    return false;
  };
  m[N::ViewAsTree] = [this] {
    switchView(1);
    return false;
  };
  m[N::ViewAsGrid] = [this] {
    switchView(2);
    return false;
  };
  m[N::ViewShowDetails] = [] {
    SmartPreferences& prefs = App::Prefs();
    // The switch is one preference for all windows, not a state of this one. With nothing stored
    // it counts as off, so the first use turns it on.
    const bool show = !prefs.GetBool(PrefKey::ResultsWinShowTooltips, false);
    prefs.SetValue(PrefKey::ResultsWinShowTooltips, show);
    prefs.SaveSoon();
    for (ResultsWin* w : Instances())
      if (!w->mClosing) w->showTooltips(show);
    return true;
  };
  m[N::ResultsRefresh] = [this] {
    // Recreates the tree and asks for the items to be updated as well, unlike the sort-only
    // passes, which give false first.
    rebuildAll(true, true, false);
    return true;
  };
  m[N::ResultsFilter] = [this] {
    SearchField()->setFocus();
    return true;
  };
  m[N::EditPaste] = [this] {
    // Paste acts only for the search field; without its focus, or with no text on the clipboard,
    // false is returned and nothing changes.
    if (!SearchField()->hasFocus()) return false;
    const QString text = QApplication::clipboard()->text();
    if (text.isEmpty()) return false;
    startSearchEntry(text);
    return true;
  };
  m[N::FileSave] = [this] {
    doSaveSearch(false);
    return true;
  };
  m[N::FileSaveAs] = [this] {
    doSaveSearch(true);
    return true;
  };
  m[N::ViewResetColumnWidths] = [this] {
    if (CurrentPage() == 2) return false;
    if (CurrentPage() == 0) {
      mFlatList->ResetColumnWidths();
      return true;
    }
    mTreeList->ResetColumnWidths();
    return true;
  };
  // The Columns menu acts on the list on show (a focused list takes it first).
  for (const auto& [item, type] : kColumnMenuItems)
    m[item] = [this, type = std::string(type)] {
      // The page is read when the command runs, so one handler serves both lists however often the
      // view is switched.
      if (CurrentPage() == 2) return false;
      (CurrentPage() == 0 ? mFlatList : mTreeList)->toggleColumn(type);
      return true;
    };
  // Select All and Clear belong to the lists and the grid, each bound to
  // its own control.
  m[N::EditCopy] = [this] { return doEditCopy(); };
  m[N::EditCopyNames] = [this] { return CopySelection(1); };
  m[N::EditCopyPaths] = [this] { return CopySelection(2); };
  m[N::EditCopyAllColumns] = [this] { return CopySelection(0); };
  // The item actions and the copies of a view that has them (the results
  // lists, the grid) go to the shared item actions, on the current view.
  for (const char* name : {N::EditCopy, N::EditCopyNames, N::EditCopyPaths, N::EditCopyAllColumns, N::ResultsOpen,
                           N::ResultsRevealinFinder, N::ResultsShowInfo, N::ResultsQuickLook, N::ResultsMoveToTrash,
                           N::ResultsDeleteImmediately}) {
    const QString command = QString::fromLatin1(name);
    // The handler set above is copied before its entry is replaced, so this loop must stay after
    // the copy handlers. The item actions have none yet and get an empty function.
    std::function<bool()> plain = m.count(command) ? m[command] : std::function<bool()>();
    m[command] = [this, command, plain] {
      if (FileListBoxInterface* v = dynamic_cast<FileListBoxInterface*>(currentViewWidget()))
        return ItemActions::HandleMenuCommand(*v, command);
      // Reached when the current view lacks the interface or there is no view: the copies fall
      // back to their plain handler, the item actions return false.
      return plain ? plain() : false;
    };
  }
}

bool ResultsWin::HandleMenuCommand(const QString& itemName) {
  // Looked up with find because operator[] would insert an empty function for an unknown name,
  // which would throw when called and make MenuItemEnabled count the name as handled.
  auto it = mMenuHandlers.find(itemName);
  if (it == mMenuHandlers.end()) return false;
  // The handler's result is passed on as it is. False does not prove that nothing happened:
  // closing and the view switches return it after acting.
  return it->second();
}

bool ResultsWin::MenuItemEnabled(const QString& itemName) const {
  if (mClosing) return false;
  using Menu::Is;
  namespace N = Menu::Name;
  const auto isAny = [&](std::initializer_list<const char*> names) {
    return std::any_of(names.begin(), names.end(), [&](const char* name) { return Is(itemName, name); });
  };
  if (isAny({N::FileSave, N::FileSaveAs, N::ViewAsList, N::ViewAsTree, N::ViewAsGrid})) return true;
  // A prefix test that ignores case, so longer command names beginning with EditCopy's text count
  // as copies too.
  const bool copy = itemName.startsWith(QLatin1String(N::EditCopy), Qt::CaseInsensitive);
  const bool itemAction = isAny({N::ResultsOpen, N::ResultsRevealinFinder, N::ResultsShowInfo, N::ResultsQuickLook,
                                 N::ResultsMoveToTrash, N::ResultsDeleteImmediately});
  if (copy || itemAction) {
    if (FileListBoxInterface* v = dynamic_cast<FileListBoxInterface*>(currentViewWidget()))
      return ItemActions::MenuItemEnabled(*v, itemName);
    if (copy) return !SelectedFoundItems().empty();
  }
  // The same two conditions as the paste handler's; change them together.
  if (Is(itemName, N::EditPaste)) return SearchField()->hasFocus() && !QApplication::clipboard()->text().isEmpty();
  // The columns belong to the lists: the grid has none.
  const bool column = std::any_of(std::begin(kColumnMenuItems), std::end(kColumnMenuItems),
                                  [&](const auto& item) { return Is(itemName, item.first); });
  // Agrees with the column handlers, which return false on the grid page.
  if (column || isAny({N::ViewColumns, N::ViewResetColumnWidths})) return CurrentPage() != 2;
  return mMenuHandlers.count(itemName) > 0;
}
