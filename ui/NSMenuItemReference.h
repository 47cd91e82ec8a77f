#pragma once
// NSMenuItemReference: a reference to the item of the menu bar that is shown
// for an item, found again by walking the bar and matching titles, with the
// properties the item kinds themselves do not offer: Alternate (an item
// standing for the one above it), Hidden and the key of its shortcut.
//
// Linux desktops have no alternate menu items: an item marked Alternate is
// shown as an ordinary entry with its own shortcut.
//
// GUI thread only.
#include <QPointer>
#include <QString>

class QAction;
class QMenu;

class NSMenuItemReference {
 public:
  /// Locates the shown item of `item`: the entry of its parent menu (found
  /// the same way, up to the bar) whose title is `item`'s text without its
  /// first "&". An item outside the bar, the bar's menus themselves missing
  /// or a title that matches nothing locate nothing.
  explicit NSMenuItemReference(const QAction* item);

  /// Whether an item was located.
  bool IsValid() const { return !mId.isNull(); }
  QAction* Item() const { return mId.data(); }

  bool Alternate() const;
  void SetAlternate(bool on);
  /// False when nothing was located.
  bool Hidden() const;
  void SetHidden(bool on);
  /// The key of the item's shortcut; its modifiers stay. "\b" (code 8) is
  /// the Backspace key.
  void SetKeyEquivalent(const QString& key);

  /// `text` with its first "&" removed (the rest stay).
  static QString Title(const QString& text);
  /// The title a menu shows for `text`: every single "&" removed, "&&" as "&".
  static QString ShownTitle(const QString& text);

 private:
  static QMenu* menuOf(const QAction* item);
  QPointer<QAction> mId;
};
