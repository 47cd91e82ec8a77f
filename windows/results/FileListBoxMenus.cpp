// FileListBox: the list's menu commands (Select All, Clear, the Columns
// items, Reset Column Widths, Copy), bound while it has the focus, and its
// part of the menu bar's enabling pass.
#include "windows/results/FileListBox.h"

#include <QAction>
#include <QApplication>

#include "ui/MenuBar.h"
#include "ui/MenuBinding.h"
#include "windows/results/ColumnMenuItems.h"
#include "windows/results/ItemActions.h"
#include "windows/results/ListActions.h"

// ---------------------------------------------------------------- menus

void FileListBox::UpdateColumnsMenu() {
  if (!Menu::BarExists()) return;
  for (const auto& [item, type] : kColumnMenuItems)
    if (QAction* a = Menu::Find(QString::fromLatin1(item))) {
      a->setCheckable(true);
      a->setChecked(IsColumnShown(type));
    }
}

void FileListBox::EnableMenuItems() {
  if (mClosing) return;
  for (const QString& name : ItemActions::EnabledMenuItems(*this))
    if (QAction* a = Menu::Find(name)) a->setEnabled(true);
  if (mKind != Kind::Path) {
    for (QAction* a :
         {Menu::EditSelectAll(), Menu::EditClear(), Menu::ViewColumns(), Menu::Find(Menu::Name::ViewResetColumnWidths)})
      if (a) a->setEnabled(true);
    for (const auto& [item, type] : kColumnMenuItems)
      if (QAction* a = Menu::Find(QString::fromLatin1(item))) a->setEnabled(true);
  }
  UpdateColumnsMenu();
}

void FileListBox::bindMenuCommands() {
  // While the list has the focus its handlers take these commands before
  // the window's.
  Menu::AddHandler(this, Menu::Name::EditSelectAll, [this] {
    if (mClosing || mKind == Kind::Path) return false;
    SelectAllRows(QApplication::keyboardModifiers() & Qt::ShiftModifier);
    return true;
  });
  Menu::AddHandler(this, Menu::Name::EditClear, [this] {
    if (mKind != Kind::Path) handleClearSelection();
    return false;
  });
  for (const auto& [item, type] : kColumnMenuItems)
    Menu::AddHandler(this, QString::fromLatin1(item), [this, t = std::string(type)] {
      if (mClosing) return false;
      toggleColumn(t);
      UpdateColumnsMenu();
      return true;
    });
  Menu::AddHandler(this, Menu::Name::ViewResetColumnWidths, [this] {
    if (mClosing) return false;
    ResetColumnWidths();
    return true;
  });
  // The path list is never copied from the menu: the window copies its
  // current view.
  Menu::AddHandler(this, Menu::Name::EditCopy,
                   [this] { return !mClosing && mKind != Kind::Path && HasFocus() && ListActions::Copy(*this, 0); });
  Menu::AddEnabler(this, [this] { EnableMenuItems(); });
}
