#pragma once
// MenuUtilities::MyMenu — context menus whose caller learns the tag of the
// chosen item (a MyMenuItem, MyMenuItem.h), with ordinary and delayed
// submenus.
//
// A caller fills a MyMenu with items (each with a tag other than 0, or with a
// callback and a file instead), pops it up and receives the tag of the item
// chosen at any depth of submenus, or 0 when the menu closed without a
// choice. Popping up never runs a nested event loop: PopUp returns at once
// and its completion runs on the event loop once the menu has closed and the
// chosen item's action has run.
//
// A delayed submenu shows one disabled placeholder ("…") until it first
// opens; its filling procedure then runs on the next turn of the event loop
// (a StandardDeferrer), not inside the opening. It is filled at most once; a
// submenu closed before its fill ran keeps the placeholder for good. The
// procedure replaces the placeholder itself (the menu never removes it).
//
// There are no desktop Services on Linux: EnableServicesMenu keeps how to
// read the rows they would act on for the menu's lifetime (read only when
// asked: a menu over a million rows is built in no time) and adds no items.
//
// GUI thread only.
#include <QMenu>
#include <QVariant>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class StandardDeferrer;

namespace MenuUtilities {

class MyMenuItem;

class MyMenu : public QMenu {
  Q_OBJECT
 public:
  /// Fills a delayed submenu with its value; the result is not used.
  using PopulateSubMenuProc = std::function<bool(MyMenu* submenu, const QVariant& data)>;

  explicit MyMenu(QWidget* parent = nullptr);
  explicit MyMenu(const QString& title, QWidget* parent = nullptr);
  ~MyMenu() override;

  /// An item with a tag, enabled or not.
  MyMenuItem* AppendItem(const QString& text, int tag, bool enabled = true);
  /// Appends any item (the menu takes it).
  void AppendItem(QAction* item);
  void AppendSeparator();
  /// Appends `submenu` (the menu takes it) under an item titled like it.
  void AppendSubMenu(MyMenu* submenu);
  /// Appends a delayed submenu titled `text`, filled by `populate` with
  /// `value` when it first opens. Returns the submenu.
  MyMenu* AppendDelayedSubMenu(const QString& text, PopulateSubMenuProc populate, const QVariant& value);
  /// Keeps how to read the rows the desktop's services would act on (none
  /// on Linux).
  void EnableServicesMenu(std::function<std::vector<std::string>()> items);
  /// "System" / "SmallSystem" (size 0: 13 / 11 points) or a font family;
  /// an unknown family leaves the default menu font. Applies at the next
  /// PopUp.
  void SetFontAndSize(const QString& name, double size);

  /// Shows the menu at `globalPos` (for `window`) and calls `done` with the
  /// chosen tag (0: none) once it has closed, unless `window` is gone by
  /// then. Returns at once.
  void PopUp(QWidget* window, const QPoint& globalPos, std::function<void(int tag)> done);
  /// Shows nothing and reports 0.
  int PopUpAt(int x, int y);
  /// Sets the tag the current PopUp reports (items call it on the top menu).
  void setResult(int tag) { mResult = tag; }
  /// The value of a delayed submenu (empty for any other menu).
  QVariant UserData() const { return mData; }
  /// Whether this menu was appended to another one.
  bool IsSubMenu() const { return mIsSubMenu; }

 private:
  void willOpen();
  void didClose();
  void populateSubmenu(const QVariant& value);

  int mResult = 0;
  QFont mFont;
  bool mHasFont = false;
  PopulateSubMenuProc mPopulateMenu;
  QVariant mData;
  bool mIsSubMenu = false;
  bool mPopulatePending = false;
  std::shared_ptr<StandardDeferrer> mDeferredPopulate;
  std::function<std::vector<std::string>()> mFiles;
};

}  // namespace MenuUtilities
