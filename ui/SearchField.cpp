/*
 * Turns edits, Return, the search button and menu choices into a few signals for the field's
 * owner. User edits pass through onTextEdited, which cleans the text, announces the edit and then
 * emits Action at once, starts the typing timer or does neither. The search menu is rebuilt from
 * mTemplate and mRecents each time it opens. Recents are added on Return, and once an autosave
 * name is set they are also written to the preferences.
 */
#include "ui/SearchField.h"

#include <QAction>
#include <QDropEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QTimer>
#include <algorithm>

#include "core/AppServices.h"
#include "core/PrefKeys.h"
#include "core/SmartPreferences.h"
#include "core/Tr.h"
#include "search/SearchSpec.h"
#include "ui/PrintedText.h"

namespace {

// The pause after the last key before a search runs while typing.
constexpr int kTypingPauseMs = 300;

// Items with these tags belong to the recents section; ShowRecentSearches filters them out and
// ChooseMenuItem refuses them.
bool isSpecialTag(int tag) {
  return tag == SearchField::kRecentsTitleTag || tag == SearchField::kRecentsPlaceholderTag ||
         tag == SearchField::kRecentsClearTag || tag == SearchField::kNoRecentsTag;
}

// A small magnifier for the search button (the icon theme may have none).
QIcon searchIcon() {
  QIcon themed = QIcon::fromTheme(QStringLiteral("edit-find"));
  if (!themed.isNull()) return themed;
  QPixmap pm(16, 16);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0x60, 0x60, 0x60), 1.6));
  p.drawEllipse(QRectF(2.5, 2.5, 8, 8));
  p.drawLine(QPointF(9.5, 9.5), QPointF(13.5, 13.5));
  return QIcon(pm);
}

// Shortcuts are matched by name because a key such as Ctrl+V carries no printable text. Arrows,
// Tab and Return fall through as not editing, so a field that refuses edits can still be navigated
// and searched.
bool isEditingKey(QKeyEvent* e) {
  if (e->matches(QKeySequence::Paste) || e->matches(QKeySequence::Cut) || e->matches(QKeySequence::Delete) ||
      e->matches(QKeySequence::Undo) || e->matches(QKeySequence::Redo))
    return true;
  if (e->key() == Qt::Key_Backspace || e->key() == Qt::Key_Delete) return true;
  const QString t = e->text();
  return !t.isEmpty() && t[0].isPrint();
}

}  // namespace

SearchField::SearchField(QWidget* parent) : QLineEdit(parent) {
  setClearButtonEnabled(true);
  mSearchAction = addAction(searchIcon(), QLineEdit::LeadingPosition);
  // An installed but empty template has nothing to show, so the button then searches directly.
  connect(mSearchAction, &QAction::triggered, this, [this] {
    if (mHasTemplate && !mTemplate.empty())
      showSearchMenu();
    else
      Search();
  });
  mActionDelay = new QTimer(this);
  // Each start restarts the single-shot timer, so only the last key counts: keys at 0, 200 and 400
  // ms give one Action at 700 ms.
  mActionDelay->setSingleShot(true);
  mActionDelay->setInterval(kTypingPauseMs);
  connect(mActionDelay, &QTimer::timeout, this, &SearchField::Action);
  connect(this, &QLineEdit::textEdited, this, &SearchField::onTextEdited);
  connect(this, &QLineEdit::returnPressed, this, [this] {
    // Stopped first, or a pending typing pause would emit a second Action after this one.
    mActionDelay->stop();
    addRecent(text());
    emit Action();
  });
}

SearchField::~SearchField() = default;

QString SearchField::WithoutLineBreakers(const QString& text) {
  // Text without these characters is returned untouched, which spares the trip through UTF-8.
  if (!text.contains(u'\r') && !text.contains(u'\n') && !text.contains(u'\t')) return text;
  return QString::fromStdString(SearchSpec::WithoutLineBreakers(text.toStdString()));
}

void SearchField::onTextEdited(const QString& edited) {
  // Typed keys never insert CR, LF or TAB: any that stand in the text came
  // with a paste or a drop, and they become spaces.
  const QString clean = WithoutLineBreakers(edited);
  if (clean != edited) {
    // setText moves the cursor to the end, so its place is kept and restored. setText does not
    // emit textEdited, so this does not re-enter the slot.
    const int cursor = cursorPosition();
    setText(clean);
    setCursorPosition(cursor);
  }
  // EditStarted comes once per stay in the field, at the first edit; focusOutEvent resets the
  // flag.
  if (!mEditing) {
    mEditing = true;
    emit EditStarted();
  }
  emit TextChanged();
  if (clean.isEmpty()) {  // emptied (also by the clear button): search at once
    mActionDelay->stop();
    emit Action();
  } else if (!SendWholeSearchString) {
    if (SendSearchStringImmediately) {
      emit Action();
    } else {
      mActionDelay->start();
    }
  }
}

void SearchField::SetFocus() { setFocus(Qt::OtherFocusReason); }

void SearchField::SelectAll() {
  setFocus(Qt::OtherFocusReason);
  selectAll();
}

// Without focus this does nothing, unlike SelectAll, which takes the focus first.
void SearchField::SelectEndOfLine() {
  if (hasFocus()) end(false);
}

void SearchField::SetSelection(int start, int length) {
  if (hasFocus()) setSelection(start, length);
}

// Dropping the pending pause keeps one search from being followed by a second for the same text.
void SearchField::Search() {
  mActionDelay->stop();
  emit Action();
}

void SearchField::focusInEvent(QFocusEvent* e) {
  QLineEdit::focusInEvent(e);
  mHasFocus = true;
  emit GotFocus();
}

void SearchField::focusOutEvent(QFocusEvent* e) {
  QLineEdit::focusOutEvent(e);
  mHasFocus = false;
  // EditEnded is sent only if something was edited, and before LostFocus.
  if (mEditing) {
    mEditing = false;
    emit EditEnded();
  }
  emit LostFocus();
}

void SearchField::keyPressEvent(QKeyEvent* e) {
  if (EditPrevent() && isEditingKey(e)) {
    // Accepting the event keeps the refused key from travelling on to the parent widget.
    e->accept();
    return;
  }
  QLineEdit::keyPressEvent(e);
}

bool SearchField::focusNextPrevChild(bool next) {
  emit MoveFocus(next);
  return QLineEdit::focusNextPrevChild(next);
}

void SearchField::dropEvent(QDropEvent* e) {
  if (EditPrevent()) {
    e->ignore();
    return;
  }
  QLineEdit::dropEvent(e);
}

void SearchField::mouseReleaseEvent(QMouseEvent* e) {
  // Only the middle button is held back; other releases still reach QLineEdit.
  if (e->button() == Qt::MiddleButton && EditPrevent()) {  // the X11 selection paste
    e->accept();
    return;
  }
  QLineEdit::mouseReleaseEvent(e);
}

// ---- search menu

void SearchField::AddMenuItem(const QString& text, int tag) {
  std::vector<MenuItem> items = mHasTemplate ? mTemplate : std::vector<MenuItem>{};
  items.push_back(MenuItem{text, tag, true, false, false});
  SetMenuItems(items);
}

void SearchField::SetMenuItems(const std::vector<MenuItem>& items) {
  mTemplate = items;
  mHasTemplate = true;
}

void SearchField::SetMenu(std::vector<MenuItem> items) {
  // Separators take a number too: an item, a separator and an item become 1, 2 and 3.
  int counter = 0;
  for (MenuItem& item : items) item.tag = ++counter;
  SetMenuItems(items);
}

// The last entry is a separator with the clear tag, so it comes and goes with the clear item,
// while the separator tagged 0 is shown either way.
std::vector<SearchField::MenuItem> SearchField::MakeRecentSearchesMenuItems() {
  return {
      MenuItem{RecentSearchesLocalizedText(), kRecentsTitleTag, true, false, false},
      MenuItem{QStringLiteral("Item"), kRecentsPlaceholderTag, true, false, false},
      MenuItem{NoRecentSearchesLocalizedText(), kNoRecentsTag, true, false, false},
      MenuItem{QString(), 0, true, false, true},
      MenuItem{Tr::Clear(), kRecentsClearTag, true, false, false},
      MenuItem{QString(), kRecentsClearTag, true, false, true},
  };
}

void SearchField::ShowRecentSearches(bool show) {
  std::vector<MenuItem> items;
  if (show) items = MakeRecentSearchesMenuItems();
  if (mHasTemplate)
    for (const MenuItem& item : mTemplate)
      if (!isSpecialTag(item.tag)) items.push_back(item);
  SetMenuItems(items);
}

// Showing keeps a template that is already there, but hiding discards its items, so hiding and
// showing again leaves an empty menu.
void SearchField::SetShowMenu(bool show) {
  if (show) {
    if (!mHasTemplate) SetMenuItems({});
  } else {
    mTemplate.clear();
    mHasTemplate = false;
  }
}

void SearchField::ChooseMenuItem(int tag) {
  for (const MenuItem& item : mTemplate)
    if (item.tag == tag && !item.separator && item.enabled && !isSpecialTag(tag)) {
      emit MenuAction(tag);
      return;
    }
}

void SearchField::showSearchMenu() {
  auto* menu = new QMenu(this);
  // popup returns while the menu is still open, so the menu lives on the heap and deletes itself
  // when closed.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  const bool haveRecents = !mRecents.isEmpty();
  for (const MenuItem& item : mTemplate) {
    switch (item.tag) {
      case kRecentsTitleTag:
        if (haveRecents) menu->addAction(item.title)->setEnabled(false);
        // In this switch, continue moves on to the next template item, and only ordinary items
        // reach the code below it.
        continue;
      case kRecentsPlaceholderTag:
        // A text as typed, shown as every name is.
        for (const QString& recent : mRecents) {
          QAction* a = menu->addAction(UITools::MenuEntryText(UITools::PrintedName(recent)));
          // The raw text is captured, not the printed form used as the label. It is set before
          // Search so that listeners of Action read the new text.
          connect(a, &QAction::triggered, this, [this, recent] {
            setText(recent);
            Search();
          });
        }
        continue;
      case kNoRecentsTag:
        if (!haveRecents) menu->addAction(item.title)->setEnabled(false);
        continue;
      case kRecentsClearTag:
        if (!haveRecents) continue;
        if (item.separator) {
          menu->addSeparator();
        } else {
          connect(menu->addAction(item.title), &QAction::triggered, this, [this] {
            mRecents.clear();
            saveRecents();
          });
        }
        continue;
      default: break;
    }
    if (item.separator) {
      menu->addSeparator();
      continue;
    }
    QAction* a = menu->addAction(item.title);
    a->setEnabled(item.enabled);
    // Only a checked item is checkable, so the others show no empty check box.
    a->setCheckable(item.checked);
    a->setChecked(item.checked);
    // The tag is copied because the template, and the item with it, may be replaced while the menu
    // is open.
    const int tag = item.tag;
    connect(a, &QAction::triggered, this, [this, tag] { emit MenuAction(tag); });
  }
  menu->popup(mapToGlobal(rect().bottomLeft()));
}

// ---- recent searches

QString SearchField::RecentSearchesLocalizedText(const QString& language) {
  return Tr::Lookup("NSSearchField.RecentSearchesLocalizedText", "Recent Searches", language);
}

QString SearchField::NoRecentSearchesLocalizedText(const QString& language) {
  return Tr::Lookup("NSSearchField.NoRecentSearchesLocalizedText", "No Recent Searches", language);
}

// The old list is dropped before loading, so recents of two names never mix. An empty name leaves
// the field with recents held in memory only, and stored values that are not strings are skipped.
void SearchField::SetRecentsAutosaveName(const QString& name) {
  mAutosaveName = name;
  mRecents.clear();
  if (name.isEmpty()) return;
  const PlistValue stored = App::Prefs().Value(PrefKey::SearchFieldRecentsPrefix + name.toStdString());
  if (const PlistValue::Array* list = stored.ArrayPtr())
    for (const PlistValue& v : *list)
      if (const std::string* s = v.StringPtr()) mRecents << QString::fromStdString(*s);
  while (mRecents.size() > mMaxRecents) mRecents.removeLast();
}

void SearchField::SetMaxRecentSearches(int n) {
  // A negative n counts as 0, which empties the list and makes addRecent refuse new texts.
  mMaxRecents = std::max(0, n);
  while (mRecents.size() > mMaxRecents) mRecents.removeLast();
}

void SearchField::addRecent(const QString& text) {
  if (mMaxRecents <= 0 || text.isEmpty()) return;
  // Removing the text first moves a repeat to the front instead of doubling it: with a, b, c held,
  // adding c gives c, a, b. With a limit of 3, adding d to a, b, c drops c.
  mRecents.removeAll(text);
  mRecents.prepend(text);
  while (mRecents.size() > mMaxRecents) mRecents.removeLast();
  saveRecents();
}

// The whole list is written each time, newest first, which is the order SetRecentsAutosaveName
// reads back.
void SearchField::saveRecents() {
  if (mAutosaveName.isEmpty()) return;
  PlistValue::Array list;
  for (const QString& s : mRecents) list.emplace_back(s);
  App::Prefs().SetValue(PrefKey::SearchFieldRecentsPrefix + mAutosaveName.toStdString(), PlistValue(std::move(list)));
}
