// The context menu of a view's selected items (made once the selection's
// items are looked at, off the event loop when there are many) and its Open
// With submenu (the applications looked up on a pool thread as it opens).
#include "windows/results/ItemActionsInternal.h"

#include <QApplication>
#include <QIcon>
#include <QPixmap>
#include <QPointer>
#include <algorithm>
#include <map>
#include <optional>
#include <set>

#include "core/Tr.h"
#include "fs/Applications.h"
#include "fs/CFURL.h"
#include "fs/FileOps.h"
#include "platform/DesktopEntry.h"
#include "results/FoundItem.h"
#include "search/SearchCriteria.h"
#include "ui/MyMenu.h"
#include "ui/MyMenuItem.h"
#include "ui/OffLoop.h"
#include "ui/PrintedText.h"
#include "windows/results/DisplayItem.h"
#include "windows/results/ViewHandle.h"

namespace ItemActions {
using namespace detail;

namespace {

// ---------------------------------------------------------------- labels

const std::vector<QIcon>& labelIcons() {
  // Built on the first call and kept for the life of the process. The icons stand in the order of
  // LabelNamesIndexesAndColors, so an icon and a label are matched by position alone.
  static const std::vector<QIcon> icons = [] {
    std::vector<QIcon> out;
    for (const SearchCriteria::LabelEntry& e : SearchCriteria::LabelNamesIndexesAndColors()) {
      // Label 0 gets a null icon, not a skipped slot: dropping it would shift every later swatch
      // onto the wrong label. buildContextMenu sets no icon where it finds a null one.
      if (e.label == 0) {
        out.emplace_back();
        continue;
      }
      QPixmap swatch(12, 12);
      // The entry's colour fills the low bytes and the OR sets the alpha byte: 0x00FF00 becomes
      // 0xFF00FF00, an opaque green.
      swatch.fill(QColor::fromRgb(QRgb(0xFF000000u | e.color)));
      out.emplace_back(swatch);
    }
    return out;
  }();
  return icons;
}

}  // namespace

// ================================================================ context menu

namespace {
/// Adds what `item` allows; true once every flag holds.
bool addOperations(PossibleOperations& ops, const FoundItem& item) {
  // A flag once set stays set, and its question is not put to later items. With one item that can
  // be hidden and one that can be unhidden, both flags end up true and the menu offers both
  // commands.
  ops.canMoveToTrash = ops.canMoveToTrash || item.CanBeMovedToTrash();
  ops.canHide = ops.canHide || item.CanBeHidden();
  ops.canUnhide = ops.canUnhide || item.CanBeUnhidden();
  ops.hasFolder = ops.hasFolder || item.IsFolder();
  return ops.canMoveToTrash && ops.canHide && ops.canUnhide && ops.hasFolder;
}

MenuUtilities::MyMenu* buildContextMenu(FileListBoxInterface& view, const PossibleOperations& ops);

// The choice may come after the view has gone, so the callback keeps the view's handle and asks it
// again for the view. The menu is held by a QPointer for the same reason.
void popUp(FileListBoxInterface& view, MenuUtilities::MyMenu* menu, const QPoint& globalPos) {
  HostRef host = hostOf(view);
  std::shared_ptr<ViewHandle> handle = view.Handle();
  QPointer<MenuUtilities::MyMenu> guard(menu);
  menu->PopUp(host.window(), globalPos, [handle, guard](int tag) {
    // Deletion waits for the event loop because this callback is run on behalf of the menu itself.
    // It comes before the choice is run, so the menu is let go of even when the view is gone.
    if (guard) guard->deleteLater();
    if (FileListBoxInterface* v = handle->View()) RunContextMenuChoice(*v, tag);
  });
}

/// Above this many rows the items a context menu is made for are looked at
/// on a pool thread.
constexpr size_t kMenuItemsOnThreadAbove = 1000;
}  // namespace

MenuUtilities::MyMenu* BuildContextMenu(FileListBoxInterface& view) {
  // The selection's items are looked at, up to the first of each kind,
  // without making its rows.
  PossibleOperations ops;
  // Tells an empty selection (no menu) from one whose items allow none of the four operations,
  // which still gets a menu.
  bool any = false;
  view.AnySelectedItem([&ops, &any](const FoundItem& item) {
    any = true;
    return addOperations(ops, item);
  });
  return any ? buildContextMenu(view, ops) : nullptr;
}

namespace {
MenuUtilities::MyMenu* buildContextMenu(FileListBoxInterface& view, const PossibleOperations& ops) {
  using MenuUtilities::MyMenu;
  HostRef host = hostOf(view);
  auto* menu = new MyMenu(host.window());
  menu->setObjectName("ItemContextMenu");
  menu->AppendItem(Tr::OpenItem(), int(ItemAction::Open));
  std::shared_ptr<ViewHandle> handle = view.Handle();
  // The submenu is filled as it opens, for the first selected row's item only, though the chosen
  // application then opens the whole selection. False is answered when there is no view or no item
  // to look up.
  MyMenu* openWith = menu->AppendDelayedSubMenu(
      Tr::OpenWith(),
      [handle](MyMenu* submenu, const QVariant&) {
        FileListBoxInterface* v = handle->View();
        if (!v) return false;
        const Rows selected = v->SelectedItems();
        if (selected.empty() || !selected.front() || !selected.front()->item) return false;
        const FolderItem file = selected.front()->item->GetFolderItem();
        // The key state is read here, on the GUI thread as the submenu opens; the pool job gets
        // only the resulting flag and a copy of the file.
        const bool showPaths = altHeld();
        QPointer<MyMenu> sub(submenu);
        UI::OffLoop(
            "zv-open-with", submenu, [file, showPaths] { return OpenWithEntries(file, showPaths); },
            [sub, handle](std::vector<OpenWithEntry> entries) {
              if (!sub) return;
              sub->clear();
              for (size_t i = 0; i < entries.size(); ++i) {
                const OpenWithEntry& e = entries[i];
                QIcon icon = QIcon::fromTheme(QString::fromStdString(e.icon));
                // An Icon key such as "text-editor" is found in the theme; one that starts with
                // "/" is loaded as a file when the theme has nothing for it.
                if (icon.isNull() && !e.icon.empty() && e.icon[0] == '/') icon = QIcon(QString::fromStdString(e.icon));
                sub->AppendItem(new MenuUtilities::MyMenuItem(
                    e.title, icon,
                    [handle](MenuUtilities::MyMenuItem*, const FolderItem& app, MyMenu*) {
                      if (FileListBoxInterface* list = handle->View()) OpenSelectionWith(*list, app);
                    },
                    e.app));
                if (i == 0) sub->AppendSeparator();
              }
            });
        return true;
      },
      QVariant());
  openWith->setObjectName("OpenWithMenu");
  menu->AppendItem(Tr::Reveal_in_Finder(), int(ItemAction::Reveal));
  menu->AppendItem(Tr::Get_Info(), int(ItemAction::GetInfo));
  if (QuickLookAvailable()) menu->AppendItem(Tr::Quick_Look(), int(ItemAction::QuickLook));
  // Tags 5 and 6 are plain numbers that RunContextMenuChoice picks out before it casts the rest to
  // ItemAction, so they must stay the same in both places.
  menu->AppendItem(Tr::Move_to_Trash(), 5, ops.canMoveToTrash);
  menu->AppendItem(Tr::Delete_Immediately(), 6);
  menu->AppendItem(Tr::CreateAlias(), int(ItemAction::MakeAlias));
  auto* labels = new MyMenu(Tr::Set_Label());
  labels->setObjectName("SetLabelMenu");
  const std::vector<SearchCriteria::LabelEntry> entries = SearchCriteria::LabelNamesIndexesAndColors();
  const std::vector<QIcon>& swatches = labelIcons();
  for (size_t i = 0; i < entries.size(); ++i) {
    // Label 0 gives tag 100 and label 7 gives 107; the tag reaches HandleSelected unchanged as an
    // ItemAction.
    auto* item = labels->AppendItem(QString::fromStdString(entries[i].name), 100 + entries[i].label);
    if (i < swatches.size() && !swatches[i].isNull()) item->setIcon(swatches[i]);
  }
  menu->AppendSubMenu(labels);
  if (ops.canHide) menu->AppendItem(Tr::Hide(), int(ItemAction::Hide));
  if (ops.canUnhide) menu->AppendItem(Tr::Unhide(), int(ItemAction::Unhide));
  if (view.IsHierarchical() && ops.hasFolder) {
    menu->AppendSeparator();
    menu->AppendItem(Tr::Expand(), int(ItemAction::Expand));
    menu->AppendItem(Tr::Collapse(), int(ItemAction::Collapse));
  }
  // The paths are gathered when the callback is called, not when the menu is built, so they follow
  // the selection of that moment; without a view the list is empty.
  menu->EnableServicesMenu([handle] {
    std::vector<std::string> paths;
    if (FileListBoxInterface* v = handle->View())
      for (const auto& row : v->SelectedItems())
        if (row && row->item) paths.push_back(row->item->POSIXPath());
    return paths;
  });
  menu->AppendSeparator();
  return menu;
}
}  // namespace

void RunContextMenuChoice(FileListBoxInterface& view, int tag) {
  if (tag == 0) return;
  if (tag == 5) return MoveToTrash(view);
  if (tag == 6) return DeleteItems(view);
  HandleSelected(view, ItemAction(tag));
}

bool HandleContextClick(FileListBoxInterface& view, int index, const QPoint& globalPos) {
  if (!view.Item(index)) return false;
  // A click on a row already in the selection keeps the whole selection: with five rows selected,
  // the menu acts on all five.
  if (!view.IsSelected(index)) view.SetListIndex(index);
  if (view.SelectionCount() <= 0) return false;
  // The menu is made for the rows selected now: a large selection is taken
  // over several turns and its items looked at on a pool thread, and the
  // menu pops up once they are, while the view is still there.
  std::shared_ptr<ViewHandle> handle = view.Handle();
  // Shared with the callback, which may run before TakeSelectedRows returns or turns later. While
  // it has no value the menu is still pending, and the function answers true.
  auto shown = std::make_shared<std::optional<bool>>();
  view.TakeSelectedRows([handle, globalPos, shown](std::vector<TakenRow> rows) {
    FileListBoxInterface* v = handle->View();
    if (!v || rows.empty()) {
      *shown = false;
      return;
    }
    *shown = true;
    auto opsOf = [](const std::vector<TakenRow>& taken) {
      PossibleOperations ops;
      for (const TakenRow& row : taken)
        if (addOperations(ops, *row.item)) break;
      return ops;
    };
    // Up to 1000 rows are looked at right here; from 1001 on the rows move into the job, and the
    // view is asked for again once the flags are back.
    if (rows.size() <= kMenuItemsOnThreadAbove) return popUp(*v, buildContextMenu(*v, opsOf(rows)), globalPos);
    UI::OffLoop(
        "zv-context-menu", v->ViewWidget(), [rows = std::move(rows), opsOf] { return opsOf(rows); },
        [handle, globalPos](PossibleOperations ops) {
          if (FileListBoxInterface* w = handle->View()) popUp(*w, buildContextMenu(*w, ops), globalPos);
        });
  });
  return shown->value_or(true);
}

std::vector<OpenWithEntry> OpenWithEntries(const FolderItem& item, bool showPaths) {
  std::vector<OpenWithEntry> out;
  if (item.IsNull()) return out;
  const std::vector<FolderItem> apps = LaunchServices::FindAppsForURL(CoreFoundation::CFURL(item));
  const FolderItem def = LaunchServices::FindAppForItem(item);
  if (def.IsNull() || apps.size() < 2) return out;
  std::vector<FolderItem> kept;
  std::set<std::string> seen;
  std::map<std::string, int> nameCount;
  for (const FolderItem& app : apps) {
    if (app.IsNull() || !app.Exists()) continue;
    const std::string& path = app.NativePath();
    if (seen.count(path) || path.find(".backupdb") != std::string::npos) continue;
    seen.insert(path);
    kept.push_back(app);
    // Counts only the entries kept, so a duplicate or a backup copy does not force paths onto the
    // titles.
    ++nameCount[app.Name()];
  }
  // Names that differ only in case compare equal and keep the order in which FindAppsForURL gave
  // them.
  std::stable_sort(kept.begin(), kept.end(), [](const FolderItem& a, const FolderItem& b) {
    return QString::fromStdString(a.Name()).compare(QString::fromStdString(b.Name()), Qt::CaseInsensitive) < 0;
  });
  bool frontIsDefault = false;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (Files::SameAs(kept[i], def)) {
      // Moves the default to the front and shifts those before it by one, so the rest stay sorted:
      // A, B, D, C with D the default becomes D, A, B, C. A swap would give D, B, A, C.
      std::rotate(kept.begin(), kept.begin() + std::ptrdiff_t(i), kept.begin() + std::ptrdiff_t(i) + 1);
      frontIsDefault = true;
      break;
    }
  }
  for (size_t i = 0; i < kept.size(); ++i) {
    OpenWithEntry e;
    e.app = kept[i];
    // An application's name (its desktop entry's, which anyone may write)
    // and its path, printed as every name is.
    std::string name = LaunchServices::DisplayNameForURL(CoreFoundation::CFURL(kept[i]));
    if (name.empty()) name = kept[i].Name();
    e.title = UITools::PrintedName(name);
    if (i == 0 && frontIsDefault) e.title += " " + Tr::DefaultApp();
    // The count is by file name, not by the title shown: two kept entries of the same file name in
    // different folders both get their path.
    if (showPaths || nameCount[kept[i].Name()] > 1) e.title += " (" + UITools::PrintedName(kept[i].NativePath()) + ")";
    // Applied last, so that it covers the name, the default mark and the path together.
    e.title = UITools::MenuEntryText(e.title);
    if (auto entry = DesktopEntry::Read(kept[i].NativePath())) e.icon = entry->icon;
    out.push_back(std::move(e));
  }
  return out;
}

void OpenSelectionWith(FileListBoxInterface& view, const FolderItem& app) {
  if (ctrlHeld()) {
    if (app.IsNull())
      QApplication::beep();
    else
      services().reveal({app}, true, notShownReport(hostOf(view)));
    return;
  }
  // Taken before the rows are asked for, since the question may outlast this call; the callback
  // uses the host and the taken rows, never `view`. Five rows open without a question, six ask
  // first.
  HostRef host = hostOf(view);
  view.TakeSelectedRows(kConfirmAbove, Tr::verb_open(), [host, app](std::vector<TakenRow> rows) {
    const Items items = itemsOf(std::move(rows));
    if (!items.empty()) openItems(host, items, app);
  });
}

}  // namespace ItemActions
