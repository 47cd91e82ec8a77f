// The text fields of the criteria rows and the results filter: the guard
// against control characters, the paste rule, the number field's typing and
// arrows.
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "ui/BetterEditField.h"
#include "ui/MacMenu.h"
#include "ui/MySearchFieldCocoa.h"
#include "ui/NumberEdit.h"
#include "ui/SearchField.h"

namespace {

// Goes through the real clipboard and the platform's Paste shortcut, so the field handles it like
// a user's paste. The field needs the focus, and its window must be shown first. The previous
// clipboard content is lost.
void paste(QLineEdit* field, const QString& text) {
  QApplication::clipboard()->setText(text);
  field->setFocus();
  QTest::keySequence(field, QKeySequence::Paste);
}

// A field shown in `window` whose reported keys collect in `keys`.
BetterEditField* ShownFieldReportingKeys(QWidget& window, QStringList& keys) {
  auto* field = new BetterEditField(&window);
  window.show();
  field->KeyDown = [&keys](const QString& k) {
    keys << k;
    return false;
  };
  return field;
}

// Pasting "xyz\r" over "bc" would leave "axyz\r", which ends in a control character. The field
// takes this as a key press that arrived as text: it restores the old text and selection,
// announces no change and passes "\r" to KeyDown.
TEST(BetterEditField, APasteEndingInAControlCharacterIsUndoneAndReportedAsThatKey) {
  QWidget window;
  QStringList keys;
  BetterEditField* field = ShownFieldReportingKeys(window, keys);
  QSignalSpy changes(field, &BetterEditField::TextChange);
  field->setText("abc");
  field->setSelection(1, 2);  // "bc": the paste ends the text
  // Drops whatever setText announced, so the count below belongs to the paste alone.
  changes.clear();

  paste(field, "xyz\r");
  EXPECT_EQ(field->text(), "abc");
  EXPECT_EQ(field->selectionStart(), 1);
  EXPECT_EQ(field->selectedText(), "bc");
  EXPECT_EQ(changes.count(), 0);
  ASSERT_FALSE(keys.isEmpty());
  EXPECT_EQ(keys.last(), "\r");

  // The same paste in front of other text is accepted, the CR as a space.
  field->setCursorPosition(1);
  paste(field, "xyz\r");
  // Moving the cursor behind "a" also removed the selection. The result is "a", then "xyz" and a
  // space, then "bc". It ends in "c", so the paste stands and is announced once.
  EXPECT_EQ(field->text(), "axyz bc");
  EXPECT_EQ(changes.count(), 1);
}

TEST(BetterEditField, LineBreaksInsideAPasteBecomeSpacesAndThePasteReplacesTheSelection) {
  QWidget window;
  auto* field = new BetterEditField(&window);
  window.show();
  QSignalSpy changes(field, &BetterEditField::TextChange);
  field->setText("one two");
  field->setSelection(4, 3);
  paste(field, "a\r\nb\tc");
  // The selection starting at 4 with length 3 is "two". CR and LF become one space each, which
  // gives two spaces between "a" and "b", and the tab becomes one more.
  EXPECT_EQ(field->text(), "one a  b c");
  // A single paste may be announced more than once, so listeners must cope with repeated changes.
  EXPECT_GE(changes.count(), 2);
  EXPECT_FALSE(field->text().contains('\n'));
}

TEST(BetterEditField, TheFirstChangeOfAFreshFieldGoesBackToEmpty) {
  QWidget window;
  QStringList keys;
  BetterEditField* field = ShownFieldReportingKeys(window, keys);
  // Nothing was ever set in this field, so the state to go back to is empty text with the cursor
  // at 0.
  paste(field, "name\x01");
  EXPECT_EQ(field->text(), "");
  EXPECT_EQ(field->cursorPosition(), 0);
  EXPECT_EQ(keys.last(), QString(QChar(1)));
  // An inner control character other than a line breaker stays.
  paste(field, "a\x01z");
  // The text now ends in "z", so the paste is kept.
  EXPECT_EQ(field->text(), QString("a") + QChar(1) + "z");
}

TEST(BetterEditField, ContextMenuAndSelectAll) {
  QWidget window;
  auto* field = new BetterEditField(&window);
  window.show();
  EXPECT_FALSE(field->SelectAll()) << "nothing to select in an empty field";
  // With an empty clipboard Paste has nothing to offer, and with no selection neither do the two
  // entries before it, so all three are disabled.
  QApplication::clipboard()->clear();
  {
    // The caller owns the menu it gets. Each one is built from the state of that moment, so the
    // test asks for a new menu after every change.
    std::unique_ptr<QMenu> menu(field->MakeContextMenu());
    const auto actions = menu->actions();
    ASSERT_EQ(actions.size(), 3);
    EXPECT_EQ(actions[0]->text(), "Cut");
    EXPECT_FALSE(actions[0]->isEnabled());
    EXPECT_FALSE(actions[1]->isEnabled());
    EXPECT_FALSE(actions[2]->isEnabled());
  }
  field->setText("hello world");
  EXPECT_TRUE(field->SelectAll());
  EXPECT_EQ(field->selectedText(), "hello world");
  field->setSelection(0, 5);
  {
    std::unique_ptr<QMenu> menu(field->MakeContextMenu());
    menu->actions()[0]->trigger();  // Cut
  }
  EXPECT_EQ(field->text(), " world");
  EXPECT_EQ(QApplication::clipboard()->text(), "hello");
  // " world" has six characters, so position 6 is the end and the paste is appended.
  field->setCursorPosition(6);
  {
    std::unique_ptr<QMenu> menu(field->MakeContextMenu());
    ASSERT_TRUE(menu->actions()[2]->isEnabled());
    menu->actions()[2]->trigger();  // Paste
  }
  EXPECT_EQ(field->text(), " worldhello");
}

TEST(SearchField, PastedLineBreaksBecomeSpacesAndTheMenuMirrorsTheModel) {
  QWidget window;
  auto* field = new MySearchFieldCocoa(&window);
  window.show();
  paste(field, "report\n2024\tfinal");
  EXPECT_EQ(field->Text(), "report 2024 final");

  MacMenu model;
  for (const char* t : {"name", "kind", "modified", "created", "size", "label", "parent", "path"}) model.Append(t);
  // The model counts its items from 1 and the template is a vector counted from 0. Item 3 is
  // therefore found at items[2] and item 5 at items[4], while the tags keep the model's numbers.
  model.SetChecked(3, true);
  model.SetEnabled(5, false);
  field->SetShowMenu(true);
  field->UpdateMenu(model);
  field->UpdateMenu(model);
  const auto& items = field->MenuTemplate();
  ASSERT_EQ(items.size(), 8u) << "one set of items, not two";
  for (int i = 0; i < 8; ++i) EXPECT_EQ(items[size_t(i)].tag, i + 1);
  EXPECT_TRUE(items[2].checked);
  EXPECT_FALSE(items[4].enabled);

  QSignalSpy chosen(field, &SearchField::MenuAction);
  // The argument is the tag, not the index, and the signal carries the same number. A disabled
  // item sends no signal.
  field->ChooseMenuItem(4);
  ASSERT_EQ(chosen.count(), 1);
  EXPECT_EQ(chosen.at(0).at(0).toInt(), 4);
  field->ChooseMenuItem(5);  // disabled
  EXPECT_EQ(chosen.count(), 1);

  field->SetShowMenu(false);
  EXPECT_FALSE(field->ShowMenu());
  // Clearing installs an empty template, and that alone turns the menu on again after
  // SetShowMenu(false). To keep it hidden, hide it after clearing.
  field->ClearMenu();
  EXPECT_TRUE(field->ShowMenu()) << "an empty template is a template";
}

TEST(SearchField, RecentsSectionAndDisabledEditing) {
  QWidget window;
  auto* field = new MySearchFieldCocoa(&window);
  window.show();
  field->AddMenuItem("A", 7);
  field->AddMenuItem("B", 8);
  field->ShowRecentSearches(true);
  auto tags = [&] {
    std::vector<int> out;
    for (const auto& i : field->MenuTemplate()) out.push_back(i.tag);
    return out;
  };
  // The recents block stands in front of the program's own items 7 and 8. Turning it off removes
  // the block but leaves one entry with tag 0 before them.
  EXPECT_EQ(tags(), (std::vector<int>{1000, 1001, 1003, 0, 1002, 1002, 7, 8}));
  field->ShowRecentSearches(false);
  EXPECT_EQ(tags(), (std::vector<int>{0, 7, 8}));

  // Disabling the field restricts the user, not the code that owns it.
  field->SetIsEnabled(false);
  field->SetText("kept");
  EXPECT_EQ(field->Text(), "kept") << "the program may still set the text";
}

TEST(SearchField, TypingSearchesAfterAPauseAndReturnAtOnce) {
  QWidget window;
  auto* field = new SearchField(&window);
  window.show();
  field->setFocus();
  QSignalSpy actions(field, &SearchField::Action);
  // Three quick keys give one search and not three, and it comes only after the pause, which
  // QTRY_COMPARE waits out. Return searches at once, so the second count is read without waiting.
  QTest::keyClicks(field, "pdf");
  EXPECT_EQ(actions.count(), 0);
  QTRY_COMPARE(actions.count(), 1);
  QTest::keyClick(field, Qt::Key_Return);
  EXPECT_EQ(actions.count(), 2);
}

// ---- number field

TEST(NumberEdit, TypingBelowTheBoundWaitsAndValidValuesAreAnnounced) {
  QWidget window;
  auto* number = new NumberEdit::NumberEdit(&window);
  number->SetMinValue(8);
  window.show();
  number->setFocus();
  // Starts from an empty text, so the digits typed below form the whole number.
  number->edit()->clear();
  QSignalSpy changed(number, &NumberEdit::NumberEdit::ValueChanged);
  QTest::keyClick(number, Qt::Key_1);
  EXPECT_EQ(changed.count(), 0) << "1 is below the bound";
  QTest::keyClick(number, Qt::Key_4);
  // The typed text passes through 1, which is under 8 and stays silent, and reaches 14, which is
  // valid. Refusing the first digit would make 14 impossible to type.
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).toInt(), 14);

  // 12 valid, then 5 alone: Return puts 12 back, all selected.
  number->SetValue(12);
  changed.clear();
  number->edit()->selectAll();
  QTest::keyClick(number, Qt::Key_5);
  EXPECT_EQ(changed.count(), 0);
  QTest::keyClick(number, Qt::Key_Return);
  EXPECT_EQ(number->edit()->text(), "12");
  EXPECT_EQ(number->edit()->selectedText(), "12");
  // Return announces the restored 12 even though it was already the last valid value.
  ASSERT_EQ(changed.count(), 1);
  EXPECT_EQ(changed.at(0).at(0).toInt(), 12);

  // Return left "12" fully selected, so a letter that got through would have replaced it.
  QTest::keyClick(number, Qt::Key_A);
  EXPECT_EQ(number->edit()->text(), "12") << "a letter is refused";
}

TEST(NumberEdit, Arrows) {
  NumberEdit::NumberEdit number;
  number.SetMinValue(8);
  number.SetValue(9);
  // One step down from 9 gives 8, the bound itself, which is still allowed.
  number.stepBy(-1);
  EXPECT_EQ(number.Value(), 8);
  number.stepBy(-1);
  EXPECT_EQ(number.Value(), 8) << "never below the bound";

  NumberEdit::NumberEdit fresh;  // last valid value 0
  fresh.SetMinValue(8);
  // A step from 0 gives 1, which is raised to the bound 8. Repeated steps from below are not
  // needed to reach the valid range.
  fresh.stepBy(1);
  EXPECT_EQ(fresh.Value(), 8) << "Up lands at least on the bound";

  number.SetValue(998);
  number.stepBy(1);
  EXPECT_EQ(number.Value(), 999);
  number.stepBy(1);
  EXPECT_EQ(number.Value(), 999) << "Up stops at 999";

  // The spy is created after the steps above, so their announcements are not counted.
  QSignalSpy changed(&number, &NumberEdit::NumberEdit::ValueChanged);
  number.SetValue(3);  // below the bound: shown, not announced
  EXPECT_EQ(changed.count(), 0);
  // SetValue shows the 3 but leaves the last valid value at 999, the result of the last step. The
  // shown number and the last valid one can differ, so code that needs a usable value must not
  // rely on the display.
  EXPECT_EQ(number.LastValidValue(), 999);
}

}  // namespace
