/*
 * Maps a menu item to the action the menu bar shows for it, by comparing titles level by level.
 * The constructor resolves the match once and keeps it in a guarded pointer, so the accessors
 * check for null: nothing was found, or the action has been deleted since.
 */
#include "ui/NSMenuItemReference.h"

#include <QAction>
#include <QMenu>

#include "ui/MenuBar.h"

QString NSMenuItemReference::Title(const QString& text) {
  QString t = text;
  const qsizetype amp = t.indexOf(QLatin1Char('&'));
  if (amp >= 0) t.remove(amp, 1);
  return t;
}

// Scans left to right, so a pair is used up before the next character is judged: "A&&&B" becomes
// "A&B".
QString NSMenuItemReference::ShownTitle(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i] == QLatin1Char('&')) {
      if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
        out += QLatin1Char('&');
        ++i;
      }
      continue;
    }
    out += text[i];
  }
  return out;
}

QMenu* NSMenuItemReference::menuOf(const QAction* item) {
  // The menu the item opens, located from the bar down by titles.
  if (!item || !Menu::BarExists()) return nullptr;
  Menu::MenuBar& bar = Menu::Bar();
  QMenu* parent = bar.ParentOf(item);
  QList<QAction*> entries;
  if (parent) {
    // The recursion resolves the parent first and ends at an item without a parent, which must be
    // one of the bar's own menus.
    QMenu* parentMenu = menuOf(parent->menuAction());
    if (!parentMenu) return nullptr;
    entries = parentMenu->actions();
  } else {
    for (QMenu* m : bar.Menus()) entries << m->menuAction();
    if (!entries.contains(const_cast<QAction*>(item))) return nullptr;
  }
  const QString title = Title(item->text());
  // The first entry with the same title wins. "Save && Quit" matches itself, since both title
  // functions give "Save & Quit".
  for (QAction* a : entries)
    if (ShownTitle(a->text()) == title) return a->menu();
  return nullptr;
}

NSMenuItemReference::NSMenuItemReference(const QAction* item) {
  if (!item || !Menu::BarExists()) return;
  Menu::MenuBar& bar = Menu::Bar();
  QMenu* parent = bar.ParentOf(item);
  if (!parent) return;  // a menu title or an item outside the bar
  QMenu* shown = menuOf(parent->menuAction());
  if (!shown) return;
  const QString title = Title(item->text());
  for (QAction* a : shown->actions())
    if (!a->isSeparator() && ShownTitle(a->text()) == title) {
      mId = a;
      return;
    }
}

bool NSMenuItemReference::Alternate() const { return mId && mId->property("alternate").toBool(); }

void NSMenuItemReference::SetAlternate(bool on) {
  if (mId) mId->setProperty("alternate", on);
}

bool NSMenuItemReference::Hidden() const { return mId && !mId->isVisible(); }

void NSMenuItemReference::SetHidden(bool on) {
  if (mId) mId->setVisible(!on);
}

void NSMenuItemReference::SetKeyEquivalent(const QString& key) {
  if (!mId) return;
  const QKeySequence old = mId->shortcut();
  // Only the first chord of the old shortcut supplies modifiers: with Ctrl+S set, the key "d"
  // gives Ctrl+D, while an empty key clears the shortcut.
  const Qt::KeyboardModifiers mods = old.isEmpty() ? Qt::NoModifier : old[0].keyboardModifiers();
  int code = 0;
  if (key == QStringLiteral("\b") || key == QStringLiteral("\x7f")) {
    code = Qt::Key_Backspace;
  } else if (!key.isEmpty()) {
    const QKeySequence k = QKeySequence::fromString(key.toUpper(), QKeySequence::PortableText);
    if (!k.isEmpty()) code = k[0].key();
  }
  mId->setShortcut(code ? QKeySequence(QKeyCombination(mods, Qt::Key(code))) : QKeySequence());
}
