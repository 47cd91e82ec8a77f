/*
 * Builds one set of menus for the whole application, which the QMenuBar of each window then
 * shares. Bar makes the set on first use and makes it anew after one of its menus was destroyed,
 * so menu and item pointers should not be kept across calls to it. Entries carry their name as
 * objectName; Find, the accessors and the own actions go by that name, ignoring case. An event
 * filter on the application attaches the menu shortcuts to windows without a bar, runs
 * EnablingPass before a Ctrl or Alt key is matched, and closes plain windows on Esc.
 */
#include "ui/MenuBar.h"

#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QWidget>
#include <algorithm>
#include <memory>

#include "core/AppServices.h"
#include "core/Exceptions.h"
#include "core/Tr.h"
#include "ui/MenuBinding.h"
#include "ui/DualMenuItem.h"
#include "ui/MacMenuOpeningHook.h"
#include "ui/WindowOrder.h"
#include "ui/MacWindowActionMenuItem.h"
#include "ui/WindowsMenu.h"

namespace Menu {
namespace {

MenuBar* gBar = nullptr;
const char* const kAutoEnable = "autoEnable";
const char* const kBarProperty = "zvMenuBar";
const char* const kShortcutsAttached = "zvMenuShortcuts";

// Popups, tooltips and splash screens are windows to Qt as well, but have none of these three
// types. Modal windows are left out, so no menu shortcuts are attached to them on showing.
bool wantsShortcuts(const QWidget* w) {
  if (!w->isWindow() || w->windowModality() != Qt::NonModal) return false;
  const Qt::WindowType t = w->windowType();
  return t == Qt::Window || t == Qt::Dialog || t == Qt::Tool;
}

// A plain window without a bar of its own and without a default button:
// Esc that reached it (no control in it took the key) closes it.
bool closesOnEscape(const QWidget* w) {
  if (!wantsShortcuts(w) || MenuBarOf(w) || qobject_cast<const QDialog*>(w)) return false;
  if (w->windowType() == Qt::Tool) return false;  // a panel with keys of its own
  // The search covers all depths, so a default button inside a group box also keeps Esc from
  // closing the window. A window without buttons passes, since none_of is true for an empty list.
  const QList<QPushButton*> buttons = w->findChildren<QPushButton*>();
  return std::none_of(buttons.begin(), buttons.end(), [](const QPushButton* b) { return b->isDefault(); });
}

}  // namespace

QKeySequence ShortcutFromNotation(const QString& notation) {
  if (notation.isEmpty()) return QKeySequence();
  // The key is the last part; "Cmd++" ends in "+" and "Cmd+-" in "-".
  const qsizetype cut = notation.lastIndexOf(QLatin1Char('+'), notation.size() - 2);
  // The search for the cut began one before the last character, so the final "+" of "Cmd++" is not
  // taken as the separator: of its 5 characters the cut is at 3, leaving "Cmd" and "+".
  // "Cmd+Shift+O" is cut at 9, leaving "Cmd+Shift" and "O".
  const QString mods = cut < 0 ? QString() : notation.left(cut);
  QString key = cut < 0 ? notation : notation.mid(cut + 1);
  int combined = 0;
  // A modifier name other than these three is passed over without an error. Qt::CTRL stands for
  // the Command key on macOS and for Ctrl elsewhere, so "Cmd+Option+C" becomes Ctrl+Alt+C there.
  for (const QString& m : mods.split(QLatin1Char('+'), Qt::SkipEmptyParts)) {
    if (m == QLatin1String("Cmd")) combined |= Qt::CTRL;
    if (m == QLatin1String("Shift")) combined |= Qt::SHIFT;
    if (m == QLatin1String("Option")) combined |= Qt::ALT;
  }
  // Must come before fromString, whose portable text knows this key as "Backspace" and not as
  // "Bksp".
  if (key == QLatin1String("Bksp")) return QKeySequence(combined | Qt::Key_Backspace);
  const QKeySequence k = QKeySequence::fromString(key, QKeySequence::PortableText);
  if (k.isEmpty()) return QKeySequence();
  return QKeySequence(combined | k[0].toCombined());
}

// The application object must exist before the first bar is made: it becomes the parent and
// receives the event filter. gBar is set before any menu is built, so that a call to Bar during
// building finds this object instead of starting another.
MenuBar::MenuBar() : QObject(QCoreApplication::instance()) {
  gBar = this;
  // The order of these calls is the order of the menus on screen: addMenu appends to mMenus, and
  // InstallMenuBar reads that list from front to back.
  Untitled0();
  Untitled1();
  Untitled2();
  Untitled3();
  Untitled4();
  Untitled5();
  Untitled6();
  // Own actions live outside the bar, so each rebuild registers this one again and replaces
  // whatever was set for Quit in the meantime. The result of QuitOrderly is not looked at; true
  // says that the command was handled.
  SetOwnAction(Name::FileQuit, [] {
    App::QuitOrderly(false);
    return true;
  });
  UI::TrackWindowOrder();
  // On the application object the filter sees the events of all objects in the GUI thread, before
  // they do. Qt removes the filter by itself when the bar is destroyed.
  QCoreApplication::instance()->installEventFilter(this);
}

MenuBar& Bar() {
  if (gBar && gBar->mBroken) {
    // A menu was destroyed from outside (tests close every top-level
    // widget, menus included): the bar is built anew.
    MenuBar* old = gBar;
    // Cleared before the delete, so that BarExists and Find answer that there is no bar while the
    // old one is going away.
    gBar = nullptr;
    delete old;
    new MenuBar;
    // The hook was connected to the old menus. This has to follow the new bar, because the hook
    // connects to the menus that Bar returns.
    MacMenuOpeningHook::Reinstall();
  }
  if (!gBar) new MenuBar;
  return *gBar;
}

bool BarExists() { return gBar != nullptr; }

// Never creates the first bar, but does go through Bar, so a broken one is rebuilt before the
// lookup.
QAction* Find(const QString& name) { return gBar ? Bar().Find(name) : nullptr; }

// False for null and for an action that never had the property set.
bool AutoEnable(const QAction* item) { return item && item->property(kAutoEnable).toBool(); }

// ------------------------------------------------------------ building

QMenu* MenuBar::addMenu(const QString& name, const QString& text, bool autoEnable) {
  QMenu* menu = name == QLatin1String(Name::WindowMenu) ? new WindowsMenu : new QMenu;
  if (name == QLatin1String(Name::WindowMenu)) mWindowsMenu = static_cast<WindowsMenu*>(menu);
  menu->setTitle(text);
  QAction* title = menu->menuAction();
  title->setObjectName(name);
  title->setProperty(kAutoEnable, autoEnable);
  // This connection is made while the bar is built, before MacMenuOpeningHook connects to the same
  // signal. Qt calls slots in the order of connection, so the enabling pass runs ahead of the
  // opening handler.
  connect(menu, &QMenu::aboutToShow, this, [] { Exceptions::Guard([] { EnablingPass(); }); });
  // The bar is not a widget and so cannot be the parent of a QMenu; this connection ends the menu
  // along with the bar instead.
  connect(this, &QObject::destroyed, menu, &QObject::deleteLater);
  // With the bar as receiver, the connection is gone once the bar is, and a menu deleted later
  // does not write to a dead object. While the bar lives, only the flag is set; the rebuild waits
  // for the next call to Bar.
  connect(menu, &QObject::destroyed, this, [this] { mBroken = true; });
  mMenus << menu;
  return menu;
}

QAction* MenuBar::addItem(QMenu* menu, QAction* item, const QString& name, const QString& text, const char* shortcut,
                          bool autoEnable) {
  if (!item) item = new QAction(this);
  // The bar owns the item, as a QMenu only lists the actions added to it. InstallMenuBar also uses
  // this parent to tell menu items from a window's own actions.
  item->setParent(this);
  item->setObjectName(name);
  item->setProperty(kAutoEnable, autoEnable);
  item->setText(text);
  item->setShortcut(ShortcutFromNotation(QString::fromLatin1(shortcut)));
  QPointer<QAction> guard(item);
  connect(item, &QAction::triggered, this, [guard] {
    if (guard) Exceptions::Guard([&] { Choose(guard); });
  });
  menu->addAction(item);
  return item;
}

QAction* MenuBar::addSeparator(QMenu* menu, const QString& name, bool autoEnable) {
  auto* item = new QAction(this);
  item->setSeparator(true);
  item->setObjectName(name);
  item->setProperty(kAutoEnable, autoEnable);
  menu->addAction(item);
  return item;
}

// Has the same lifetime rules as addMenu, but is not put in mMenus: lookups reach it through its
// parent menu. Opening it starts no enabling pass of its own.
QMenu* MenuBar::addSubmenu(QMenu* menu, const QString& name, const QString& text, bool autoEnable) {
  auto* sub = new QMenu(text);
  connect(this, &QObject::destroyed, sub, &QObject::deleteLater);
  connect(sub, &QObject::destroyed, this, [this] { mBroken = true; });
  sub->menuAction()->setObjectName(name);
  sub->menuAction()->setProperty(kAutoEnable, autoEnable);
  menu->addMenu(sub);
  return sub;
}

void MenuBar::Untitled0() {
  QMenu* m = addMenu(Name::UntitledMenu2, Tr::File(), false);
  addItem(m, nullptr, Name::FileNewFindWindow, Tr::New_Find_Window(), "Cmd+N", false);
  addItem(m, nullptr, Name::FileOpen, Tr::Open(), "Cmd+Shift+O", false);
  addSubmenu(m, Name::TrFileOpenRecent, Tr::Open_Recent(), false);
  addItem(m, nullptr, Name::FileClose, Tr::Close(), "Cmd+W", true);
  addSeparator(m, Name::UntitledSeparator, false);
  addItem(m, nullptr, Name::FileSave, Tr::Save(), "Cmd+S", false);
  addItem(m, nullptr, Name::FileSaveAs, Tr::Save_As(), "Cmd+Shift+S", false);
  addItem(m, nullptr, Name::FileSaveAsDefaults, Tr::Save_As_Defaults(), "", false);
  // Roles matter on macOS, where Qt moves Quit, Preferences and About into the application menu.
  // On other platforms the items stay where they are added.
  addItem(m, nullptr, Name::FileQuit, Tr::Quit(), "Cmd+Q", true)->setMenuRole(QAction::QuitRole);
}

void MenuBar::Untitled1() {
  QMenu* m = addMenu(Name::UntitledMenu0, Tr::Edit(), false);
  addItem(m, nullptr, Name::EditUndo, Tr::Undo(), "Cmd+Z", false);
  addSeparator(m, Name::UntitledMenu1, false);
  addItem(m, nullptr, Name::EditCut, Tr::Cut(), "Cmd+X", false);
  addItem(m, nullptr, Name::EditCopy, Tr::Copy(), "Cmd+C", false);
  addItem(m, nullptr, Name::EditCopyPaths, Tr::CopyPaths(), "Cmd+Option+C", false);
  addItem(m, nullptr, Name::EditCopyNames, Tr::CopyNames(), "Cmd+Shift+C", false);
  addItem(m, nullptr, Name::EditCopyAllColumns, Tr::Copy_All_Columns(), "Cmd+Shift+Option+C", false);
  addItem(m, nullptr, Name::EditPaste, Tr::Paste(), "Cmd+V", false);
  addItem(m, nullptr, Name::EditClear, Tr::Clear(), "", false);
  addItem(m, nullptr, Name::EditSelectAll, Tr::Select_All(), "Cmd+A", false);
  addSeparator(m, Name::UntitledSeparator4, true);
  addItem(m, nullptr, Name::EditPreferences, Tr::Preferences(), "Cmd+,", false)->setMenuRole(QAction::PreferencesRole);
}

void MenuBar::Untitled2() {
  QMenu* m = addMenu(Name::FindMenu, Tr::Find(), true);
  addItem(m, nullptr, Name::FindAddChoice, Tr::Add_Choice(), "Cmd++", false);
  addItem(m, nullptr, Name::FindRemoveChoice, Tr::Remove_Choice(), "Cmd+-", false);
}

void MenuBar::Untitled3() {
  QMenu* m = addMenu(Name::ViewMenu, Tr::View(), false);
  addItem(m, nullptr, Name::ViewAsList, Tr::as_List(), "Cmd+1", false);
  addItem(m, nullptr, Name::ViewAsTree, Tr::as_Tree(), "Cmd+2", false);
  addItem(m, nullptr, Name::ViewAsGrid, Tr::as_Preview_Grid(), "Cmd+3", false);
  addSeparator(m, Name::UntitledSeparator0, false);
  // Passed in ready made, because the ViewShowDetails accessor casts the entry to DualMenuItem and
  // would answer null for a plain QAction.
  auto* details = new DualMenuItem(this);
  addItem(m, details, Name::ViewShowDetails, Tr::Show_Tooltips_Hide_Toolt(), "Cmd+Shift+I", true);
  details->SetValue(false);
  addItem(m, nullptr, Name::ViewShowCustomIconsOnNetworkVolumes, Tr::ShowCustomIconsOnNetworkVolumes(), "", true)
      ->setCheckable(true);
  addSeparator(m, Name::UntitledSeparator1, false);
  // The Columns items, Reset Column Widths, Filter and Refresh act only on a
  // results window's lists: that window (and a focused list) enables them,
  // so that elsewhere they are not offered doing nothing.
  QMenu* columns = addSubmenu(m, Name::ViewColumns, Tr::Columns(), false);
  addItem(m, nullptr, Name::ViewResetColumnWidths, Tr::ResetColumnWidths(), "", false);
  const std::pair<const char*, QString> cols[] = {
      {Name::ColumnsModificationTime, Tr::Date_Modified()},
      {Name::ColumnsDateCreated, Tr::Date_Created()},
      {Name::ColumnsKind, Tr::Kind()},
      {Name::ColumnsSize, Tr::Size()},
      {Name::ColumnsLabel, Tr::Label()},
      {Name::ColumnsFolderName, Tr::Enclosing_Folder_Name()},
      {Name::ColumnsEntirePath, Tr::Entire_Path()},
  };
  for (const auto& [name, text] : cols)
    addItem(columns, nullptr, QLatin1String(name), text, "", false)->setCheckable(true);
}

void MenuBar::Untitled4() {
  QMenu* m = addMenu(Name::ResultsMenu, Tr::Results(), true);
  addItem(m, nullptr, Name::ResultsOpen, Tr::OpenItem(), "Cmd+O", false);
  addItem(m, nullptr, Name::ResultsRevealinFinder, Tr::Reveal_in_Finder(), "Cmd+R", false);
  addItem(m, nullptr, Name::ResultsShowInfo, Tr::Get_Info(), "Cmd+I", false);
  addItem(m, nullptr, Name::ResultsQuickLook, Tr::Quick_Look(), "Cmd+Y", false);
  addItem(m, nullptr, Name::ResultsMoveToTrash, Tr::Move_to_Trash(), "Cmd+Bksp", false);
  addItem(m, nullptr, Name::ResultsDeleteImmediately, Tr::Delete_Immediately(), "Cmd+Option+Bksp", false);
  addSeparator(m, Name::UntitledSeparator2, false);
  addItem(m, nullptr, Name::ResultsFilter, Tr::Filter(), "Cmd+Option+F", false);
  addSeparator(m, Name::UntitledSeparator5, true);
  addItem(m, nullptr, Name::ResultsRefresh, Tr::Refresh(), "Cmd+Option+R", false);
  addItem(m, nullptr, Name::ResultsAutomaticallyRefresh, Tr::Menu_Automatically_Refresh(), "", true)
      ->setCheckable(true);
}

void MenuBar::Untitled5() {
  // The name decides the class here: for Name::WindowMenu, addMenu creates a WindowsMenu and keeps
  // it in mWindowsMenu.
  QMenu* m = addMenu(Name::WindowMenu, Tr::Window(), true);
  addItem(m, nullptr, Name::WindowResetWindowPlacement, Tr::Reset_Window_Placement(), "", true);
  addSeparator(m, Name::UntitledSeparator3, true);
  addItem(m, nullptr, Name::WindowLatestFindWindow, Tr::Latest_Find_Window(), "Cmd+F", false);
}

void MenuBar::Untitled6() {
  QMenu* m = addMenu(Name::HelpMenu, Tr::Help(), true);
  addItem(m, nullptr, Name::AppleAbout, Tr::About_Zelvane(), "", true)->setMenuRole(QAction::AboutRole);
  addItem(m, nullptr, Name::HelpCheckforupdates, Tr::Check_for_Updates(), "", true)
      ->setMenuRole(QAction::ApplicationSpecificRole);
  addItem(m, nullptr, Name::HelpDocumentation, Tr::Documentation(), "", true);
  addItem(m, nullptr, Name::HelpEMailSupport, Tr::ContactSupportViaEMail(), "", true);
  addItem(m, nullptr, Name::HelpVisitWebSite, Tr::Visit_Website(), "", true);
  addItem(m, nullptr, Name::HelpViewFAQonline, Tr::View_FAQ_online(), "", true);
  addItem(m, nullptr, Name::HelpRateZelvaneinAppStore, Tr::Rate_Zelvane_in_Ap(), "", true);
}

// ------------------------------------------------------------ lookup

QList<QAction*> MenuBar::AllItems() const {
  // The titles of the top menus come first, then the entries of each menu, with those of a submenu
  // right after its title. An entry without a name is skipped together with anything below it.
  QList<QAction*> out;
  std::function<void(QMenu*)> walk = [&](QMenu* menu) {
    for (QAction* a : menu->actions()) {
      if (a->objectName().isEmpty()) continue;
      out << a;
      if (QMenu* sub = a->menu()) walk(sub);
    }
  };
  for (QMenu* m : mMenus) out << m->menuAction();
  for (QMenu* m : mMenus) walk(m);
  return out;
}

// Titles of the top menus win over entries; after them the first match in menu order is returned,
// going down into a submenu before the entry that follows it. Null when nothing matches.
QAction* MenuBar::Find(const QString& name) const {
  for (QMenu* m : mMenus)
    if (m->menuAction()->objectName().compare(name, Qt::CaseInsensitive) == 0) return m->menuAction();
  std::function<QAction*(QMenu*)> walk = [&](QMenu* menu) -> QAction* {
    for (QAction* a : menu->actions()) {
      if (a->objectName().compare(name, Qt::CaseInsensitive) == 0) return a;
      if (QMenu* sub = a->menu())
        if (QAction* found = walk(sub)) return found;
    }
    return nullptr;
  };
  for (QMenu* m : mMenus)
    if (QAction* found = walk(m)) return found;
  return nullptr;
}

QMenu* MenuBar::SubmenuOf(const QString& name) const {
  QAction* a = Find(name);
  return a ? a->menu() : nullptr;
}

// Compares pointers and not names, so unnamed entries are found too. The title of a top menu gives
// null, since it is listed in no menu.
QMenu* MenuBar::ParentOf(const QAction* item) const {
  if (!item) return nullptr;
  std::vector<QMenu*> stack(mMenus.begin(), mMenus.end());
  while (!stack.empty()) {
    QMenu* node = stack.back();
    stack.pop_back();
    for (QAction* a : node->actions()) {
      if (a == item) return node;
      if (QMenu* sub = a->menu()) stack.push_back(sub);
    }
  }
  return nullptr;
}

namespace {
// Kept apart from the bar: they outlive a rebuild.
std::map<QString, std::function<bool()>>& ownActions() {
  static std::map<QString, std::function<bool()>> map;
  return map;
}
}  // namespace

void MenuBar::SetOwnAction(const QString& name, std::function<bool()> action) {
  ownActions()[name.toLower()] = std::move(action);
}

// False means that no action is registered for the item, or that the action itself answered false;
// the caller cannot tell the two apart.
bool MenuBar::RunOwnAction(QAction* item) {
  if (!item) return false;
  auto& map = ownActions();
  auto it = map.find(item->objectName().toLower());
  if (it == map.end() || !it->second) return false;
  const auto action = it->second;  // a copy: the action may replace itself
  return action();
}

void MenuBar::RemoveItem(const QString& name) {
  QAction* a = Find(name);
  if (!a) return;
  if (QMenu* parent = ParentOf(a)) parent->removeAction(a);
  // The deletion waits for the event loop. Without its name the item can no longer be found under
  // it in the meantime.
  a->setObjectName(QString());
  a->deleteLater();
}

// ------------------------------------------------------------ windows

bool MenuBar::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Show:
      if (watched->isWidgetType()) {
        auto* w = static_cast<QWidget*>(watched);
        // The filter runs before the window's own show handling. A window that installs its bar
        // only then has these shortcuts taken off again by InstallMenuBar.
        if (w->isWindow() && !MenuBarOf(w) && wantsShortcuts(w)) AttachShortcuts(w);
      }
      break;
    case QEvent::ShortcutOverride: {
      // The enabling pass before the key is matched against the shortcuts.
      // The event climbs from the focus widget to its window: one pass each.
      auto* key = static_cast<QKeyEvent*>(event);
      // Plain typing starts no pass. The shortcuts given in the menus above all contain Cmd, which
      // becomes Ctrl, so none of them is missed.
      if (!(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier))) break;
      // The pointer is only compared, never followed. The timestamp is needed as well, because a
      // later event may be created at the same address.
      if (key == mLastShortcutEvent && key->timestamp() == mLastShortcutTime) break;
      mLastShortcutEvent = key;
      mLastShortcutTime = key->timestamp();
      Exceptions::Guard([] { EnablingPass(); });
      break;
    }
    case QEvent::KeyPress: {
      // The key climbs from the focus widget to its window while no one
      // takes it: here it has reached the window, which may take it itself
      // (it is offered to it first).
      auto* key = static_cast<QKeyEvent*>(event);
      if (mOfferingEscape || key->key() != Qt::Key_Escape || key->modifiers() != Qt::NoModifier ||
          !watched->isWidgetType())
        break;
      auto* w = static_cast<QWidget*>(watched);
      if (!w->isWindow() || !closesOnEscape(w)) break;
      // A copy is sent, so that the window's answer can be read from it. sendEvent comes through
      // this filter again, and mOfferingEscape lets that round pass; without it the offer would
      // repeat without end.
      QKeyEvent offered(key->type(), key->key(), key->modifiers(), key->text(), key->isAutoRepeat(), key->count());
      QPointer<QWidget> alive(w);
      mOfferingEscape = true;
      QCoreApplication::sendEvent(w, &offered);
      mOfferingEscape = false;
      // A QKeyEvent starts out accepted and QWidget's default handler ignores it, so an accepted
      // copy means that the window used the key. The window may have been deleted while handling
      // it, hence the check of alive first.
      if (alive && !offered.isAccepted()) w->close();
      // Done whether or not the window closed: it has had its offer, and returning true keeps the
      // original from reaching it a second time.
      key->accept();
      return true;
    }
    default: break;
  }
  return false;
}

QMenuBar* MenuBarOf(const QWidget* window) {
  // Null for a null window and for one on which InstallMenuBar has not set the property.
  return window ? qobject_cast<QMenuBar*>(window->property(kBarProperty).value<QObject*>()) : nullptr;
}

QMenuBar* InstallMenuBar(QWidget* window) {
  if (!window) return nullptr;
  // A repeated call returns the existing bar, so calling this twice for a window adds nothing.
  if (QMenuBar* bar = MenuBarOf(window)) return bar;
  MenuBar& shared = Bar();
  auto* bar = new QMenuBar(window);
  bar->setObjectName(QStringLiteral("menuBar"));
  // Only the titles are added, and they belong to the shared menus. A check mark or enabled state
  // changed on an item therefore shows in every window with a bar.
  for (QMenu* m : shared.Menus()) bar->addAction(m->menuAction());
  // A layout keeps room for the bar above its contents. Without one, the bar is laid over the top
  // of the window at its present width.
  if (QLayout* layout = window->layout()) {
    layout->setMenuBar(bar);
  } else {
    bar->setGeometry(0, 0, window->width(), bar->sizeHint().height());
  }
  window->setProperty(kBarProperty, QVariant::fromValue<QObject*>(bar));
  // Shortcuts added to the window itself earlier would now be doubled.
  if (window->property(kShortcutsAttached).toBool()) {
    // actions returns a copy of the list, so removing inside the loop is fine. Actions the window
    // added for itself have another parent and stay.
    for (QAction* a : window->actions())
      if (a->parent() == &shared || qobject_cast<MacWindowActionMenuItem*>(a)) window->removeAction(a);
    window->setProperty(kShortcutsAttached, false);
  }
  return bar;
}

void AttachShortcuts(QWidget* window) {
  // The flag makes a second Show of the same window harmless. A window with a bar needs nothing
  // here, as its bar already brings the shortcuts.
  if (!window || MenuBarOf(window) || window->property(kShortcutsAttached).toBool()) return;
  window->setProperty(kShortcutsAttached, true);
  std::function<void(QMenu*)> walk = [&](QMenu* menu) {
    for (QAction* a : menu->actions()) {
      // An action's shortcut works by default in the active window that holds the action, so
      // adding it is enough and nothing becomes visible. Items whose shortcut is empty at this
      // moment are left out.
      if (!a->shortcut().isEmpty()) window->addAction(a);
      if (QMenu* sub = a->menu()) walk(sub);
    }
  };
  for (QMenu* m : Bar().Menus()) walk(m);
}

// ------------------------------------------------------------ accessors

#define ZV_MENU_NAME(name)
// Makes one accessor for each ZV_MENU_ITEM entry of the list, while ZV_MENU_NAME entries expand to
// nothing here. An accessor looks its item up on every call, so it gives the new item after a
// rebuild and null when there is no bar.
#define ZV_MENU_ITEM(name) \
  QAction* name() { return Find(QLatin1String(Name::name)); }
#include "ui/MenuItemNames.inc"
#undef ZV_MENU_ITEM
#undef ZV_MENU_NAME

DualMenuItem* ViewShowDetails() { return qobject_cast<DualMenuItem*>(Find(QLatin1String(Name::ViewShowDetails))); }

}  // namespace Menu
