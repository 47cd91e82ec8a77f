// The criteria rows: a fresh window's row, adding and removing rows (the
// window's height, the remove button, the menu commands), which subjects a
// row and the add-row menu offer, each value type's control, scrolling and
// the help line, rows to criteria (verdicts, messages, the description) and
// rows rebuilt from a saved search.
#include <QApplication>
#include <QFont>
#include <QMenu>
#include <QMessageBox>
#include <QScopeGuard>
#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>

#include <map>

#include "FindWinFixture.h"
#include "core/Tr.h"
#include "search/SearchCriteria.h"
#include "search/SearchSpec.h"
#include "search/SourceChoice.h"
#include "ui/ControlGeometry.h"
#include "ui/CustomButton.h"
#include "ui/EinhugurDatePicker.h"
#include "ui/FileDropEditFieldHelper.h"
#include "ui/FileButton.h"
#include "ui/AddChoiceButton.h"
#include "ui/FlowBetterPopupMenu.h"
#include "ui/RemappingFlowPopupMenu.h"
#include "zvgui/AtFontSizes.h"
#include "zvgui/peers/FindCriteriaRowsPeer.h"
#include "zvtest/TempTree.h"

namespace {

using namespace SearchCriteria;
using Rows = FindCriteriaRows;

// Each test drives a real FindWin and its FindCriteriaRows, then reads the outcome from the
// widgets themselves: which controls show, their sizes, the focus, the scroll position and the
// criteria the rows give back. A test gets its window from Window(), or from the base fixture's
// MakeWindow, changes rows with ChoiceAdd, ChoiceRemove, ChooseSubject or the controls, and reads
// them through row(). Saved searches go in as text lines built by Doc() and come back out through
// GetSearchSpecs or GetSearchDesc. Some results arrive in later turns of the event loop, and the
// ZV_TRY checks wait for those. Preferences that shape a window are set before it is made.
class RowsTest : public FindWinTest {
 protected:
  void SetUp() override {
    FindWinTest::SetUp();
    // With animations off, a test can compare heights right after ChoiceAdd or ChoiceRemove. The
    // one test about smooth growth turns them on again before it makes its window.
    App::Prefs().SetValue("Animations", PlistValue(false));
  }

  /// A window placed where the screen leaves room below it.
  FindWin* Window() {
    // The window has no parent, and callers get a bare pointer. The font size test is the one that
    // deletes its window itself.
    auto* w = new FindWin;
    w->move(40, 40);
    return w;
  }

  // A separator in a combo box counts as an item with no text, so skipping empty texts leaves the
  // subjects in their listed order.
  static QStringList SubjectsOf(const QComboBox* pop) {
    QStringList out;
    for (int i = 0; i < pop->count(); ++i)
      if (!pop->itemText(i).isEmpty()) out << pop->itemText(i);
    return out;
  }

  // Separators are actions too. Dropping them here lets a test count them as the difference
  // between the menu's actions and these texts.
  static QStringList MenuTexts(QMenu* menu) {
    QStringList out;
    for (QAction* a : menu->actions())
      if (!a->isSeparator()) out << a->text();
    return out;
  }

  // The lines are those of a saved search: the places, a "-", one line per criterion, and a
  // closing "-". A criterion is subject, verb and value with tabs between, as in "0\t9\treport".
  static SaveableSearchInfoPtr Doc(const std::vector<std::string>& lines) {
    auto doc = std::make_shared<SaveableSearchInfo>();
    doc->SetTitleAndArgs("", lines);
    return doc;
  }

  /// Sets a row's subject as the user's choice in its subject pop-up does.
  static void ChooseSubject(Rows* rows, int r, Subjects subject) {
    auto* pop = rows->row(r).subjPop;
    // The list has to be refilled before the search for the subject, since a row's pop-up need not
    // hold every subject at that moment.
    rows->UpdateSubjectPopup(r, true);
    const int i = pop->findData(int(subject));
    // A failed assertion returns from this helper and not from the calling test. It keeps
    // setCurrentIndex from getting -1, which would leave the pop-up with no choice.
    ASSERT_GE(i, 0) << "subject " << subject << " is not offered";
    pop->setCurrentIndex(i);
    // Setting the index from code does not emit the combo box's activated signal, so the row is
    // told of the change explicitly.
    rows->ChoiceSubjChanged(r);
  }

  // Names the value controls a row shows, in a fixed order so that tests can compare one string.
  // It asks isHidden and not isVisible, because many tests never show the window and every child
  // of an unshown window counts as not visible. The date control may be null, so it is tested for
  // that first.
  static QString Visible(const Rows::Row& row) {
    QStringList out;
    if (!row.objText->isHidden()) out << "text";
    if (!row.objNum->isHidden()) out << "count";
    if (!row.objTimeUnit->isHidden()) out << "unit";
    if (row.objDate && !row.objDate->isHidden()) out << "date";
    if (!row.objPopup->isHidden()) out << "popup";
    if (!row.objFileBut->isHidden()) out << "app";
    return out.join(",");
  }
};

TEST_F(RowsTest, AFreshWindowHasOneNameContainsRowWithItsHelp) {
  FindWin* w = Window();
  Rows* rows = w->rows();
  // ChoiceMaxIdx is the index of the last row, so 0 means one row.
  ASSERT_EQ(rows->ChoiceMaxIdx(), 0);
  const Rows::Row& row = rows->row(0);
  EXPECT_EQ(row.subjPop->currentText(), "Name");
  EXPECT_EQ(row.verbPop->currentText(), "contains");
  EXPECT_EQ(row.verbPop->itemText(0), "contains") << "contains is listed first";
  // ListIndex speaks in verb values, while itemText takes a place in the list. The two checks
  // together tie the first place to kContains.
  EXPECT_EQ(row.verbPop->ListIndex(), kContains);
  EXPECT_EQ(Visible(row), "text");
  EXPECT_TRUE(row.objText->text().isEmpty());
  EXPECT_EQ(w->helpLbl()->text(), Tr::Helptext_NameContainsFragments());
  EXPECT_FALSE(row.removeBut->isEnabled());
  EXPECT_FALSE(w->findBut()->isEnabled());
  EXPECT_TRUE(w->IsVirgin()) << "setting up the first row is no change by the user";
  EXPECT_EQ(w->height(), rows->MaxHeight());
  // The maximum equals the full height, so the window cannot be dragged taller than its rows need.
  EXPECT_EQ(w->maximumHeight(), rows->MaxHeight());
  // As wide as the first row's texts need, and never narrower.
  EXPECT_EQ(w->minimumWidth(), w->width());
  EXPECT_GE(w->width(), 502);
  // The value field must end inside the rows' area, or the computed width would be too small for
  // the row.
  EXPECT_LE(row.objText->x() + row.objText->width(), rows->width());
}

// Tab goes through the window as it reads: the where pop-up, each row's
// subject, verb and value in the rows' order, the add button, then Find, and
// round again; a row added later takes its place after the rows above it.
TEST_F(RowsTest, TabGoesThroughTheRowsInOrderThenAddThenFind) {
  FindWin* w = Window();
  w->show();
  // QApplication::focusWidget() is null while no window of the application is active, and the key
  // clicks below are sent to whatever it returns.
  QApplication::setActiveWindow(w);
  Rows* rows = w->rows();
  // Tab skips disabled widgets, and Find is disabled while the lone row is empty. The text makes
  // Find a stop on the way round.
  QTest::keyClicks(rows->objText(0), "report");
  // Returns the widgets reached by count presses of Tab. The starting widget is not among them.
  auto tabs = [&](QWidget* from, int count) {
    std::vector<QWidget*> out;
    from->setFocus(Qt::TabFocusReason);
    for (int i = 0; i < count; ++i) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      out.push_back(QApplication::focusWidget());
    }
    return out;
  };
  const Rows::Row& first = rows->row(0);
  // Five presses leave the last field and wrap round: add, Find, the where pop-up, then the row's
  // subject and verb. A sixth would be back at the start.
  EXPECT_EQ(tabs(first.objText, 5),
            (std::vector<QWidget*>{w->addChoiceBut(), w->findBut(), w->wherePop(), first.subjPop, first.verbPop}));
  ASSERT_TRUE(rows->FindAddChoice());
  const Rows::Row& second = rows->row(1);
  QTest::keyClicks(second.objText, "second");
  // From the first row's value, three presses must cross the whole second row before the add
  // button comes. If the new row were left at the end of the chain, the add button would come
  // first.
  EXPECT_EQ(tabs(first.objText, 6), (std::vector<QWidget*>{second.subjPop, second.verbPop, second.objText,
                                                           w->addChoiceBut(), w->findBut(), w->wherePop()}));
}

// The rows of a document, made over several turns, are in that order too.
TEST_F(RowsTest, TabGoesThroughADocumentsRowsThenAddThenFind) {
  FindWin* w = Window();
  w->DoFindFromSavedInfo(Doc({"#1", "-", "0\t9\treport", "0\t9\tnotes", "-"}), true, false, false);
  Rows* rows = w->rows();
  // The rows of a document may still be in the making when DoFindFromSavedInfo returns, so neither
  // their count nor the tab order is settled until Building() is false.
  ZV_TRY_VERIFY(!rows->Building());
  ASSERT_EQ(rows->ChoiceMaxIdx(), 1);
  QApplication::setActiveWindow(w);
  // Starting from the last row's value shows that nothing of the rows comes after it: the next
  // stops are the add button, Find and the where pop-up.
  rows->objText(1)->setFocus(Qt::TabFocusReason);
  std::vector<QWidget*> order;
  for (int i = 0; i < 3; ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    order.push_back(QApplication::focusWidget());
  }
  EXPECT_EQ(order, (std::vector<QWidget*>{w->addChoiceBut(), w->findBut(), w->wherePop()}));
}

TEST_F(RowsTest, AddingAndRemovingRowsGrowsAndShrinksTheWindowByARowPitch) {
  FindWin* w = Window();
  Rows* rows = w->rows();
  const int h0 = w->height();
  EXPECT_FALSE(w->MenuItemEnabled("FindRemoveChoice")) << "a lone row cannot be removed";
  // Removing the lone row is asked for directly too, past the disabled menu item. The call must
  // leave the row in place.
  rows->ChoiceRemove(0, true);
  EXPECT_EQ(rows->ChoiceMaxIdx(), 0);

  ASSERT_TRUE(w->MenuItemEnabled("FindAddChoice"));
  ASSERT_TRUE(w->HandleMenuItem("FindAddChoice"));
  ASSERT_EQ(rows->ChoiceMaxIdx(), 1);
  // The 32 pixels are the row pitch at the designed font, so a second row makes the window exactly
  // 32 taller.
  EXPECT_EQ(w->height(), h0 + 32);
  EXPECT_EQ(rows->MaxHeight(), h0 + 32);
  // A field's own y is relative to its parent. Mapping both fields to the rows' widget gives
  // positions that can be compared across rows.
  EXPECT_EQ(rows->row(1).objText->mapTo(rows, QPoint(0, 0)).y() - rows->row(0).objText->mapTo(rows, QPoint(0, 0)).y(),
            32);
  EXPECT_EQ(rows->row(1).subjPop->currentText(), "Name") << "a reusable subject repeats";
  EXPECT_TRUE(rows->row(0).removeBut->isEnabled());
  EXPECT_EQ(w->focusWidget(), rows->row(1).objText) << "the new row's field has the focus";
  EXPECT_FALSE(w->IsVirgin());
  // An explicit Item fixes the new row's subject. With nullptr the rows choose one themselves, as
  // the tests below do.
  rows->ChoiceAdd(BySubject(kLabel));
  EXPECT_EQ(w->height(), h0 + 64);
  EXPECT_TRUE(rows->scrollBar()->isHidden()) << "at full height nothing scrolls";

  // The focused middle row goes; the row below takes its place and the focus.
  QTest::keyClicks(rows->objText(1), "second");
  // The menu command removes the row that has the focus. The rows are now Name, Name with
  // "second", and Label, so focusing row 1 aims the command at the middle one.
  rows->SetObjFocus(1);
  ASSERT_TRUE(w->HandleMenuItem("FindRemoveChoice"));
  EXPECT_EQ(rows->ChoiceMaxIdx(), 1);
  // Label was row 2 before the removal. Finding it at index 1 shows that the middle row went and
  // the one below moved up.
  EXPECT_EQ(rows->row(1).subjPop->currentText(), "Label");
  EXPECT_EQ(w->height(), h0 + 32);
  rows->row(1).removeBut->click();
  EXPECT_EQ(rows->ChoiceMaxIdx(), 0);
  EXPECT_EQ(w->height(), h0);
  EXPECT_FALSE(rows->row(0).removeBut->isEnabled());
}

TEST_F(RowsTest, WithAnimationsAVisibleWindowGrowsSmoothlyKeepingItsCorner) {
  // This has to come before Window(), so that the window is made with animations on.
  App::Prefs().SetValue("Animations", PlistValue(true));
  FindWin* w = Window();
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  const QPoint corner = w->geometry().topLeft();
  const int h0 = w->height();
  // Two additions in a row start the second while the first growth may still be running. The
  // target must still add up to two pitches, 64 pixels.
  w->rows()->ChoiceAdd(nullptr);
  w->rows()->ChoiceAdd(nullptr);
  EXPECT_EQ(w->rows()->MaxHeight(), h0 + 64) << "the full height is known at once";
  // The height reaches its target over time, so it is polled. The corner is compared once the
  // growth is done, to catch a window that grew upwards or was placed anew.
  ZV_TRY_EQ(w->height(), h0 + 64);
  EXPECT_EQ(w->geometry().topLeft(), corner);
  w->rows()->ChoiceRemove(2, true);
  ZV_TRY_EQ(w->height(), h0 + 32);
  EXPECT_EQ(w->geometry().topLeft(), corner);
  // The maximum is polled separately, as it need not drop at the moment the height does. Left at
  // the old value, it would let the user drag the window past its last row.
  ZV_TRY_EQ(w->maximumHeight(), h0 + 32);
}

TEST_F(RowsTest, AShortWindowScrollsItsRowsToTheFocusedRow) {
  FindWin* w = Window();
  Rows* rows = w->rows();
  const int h0 = w->height();
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  for (int i = 0; i < 3; ++i) rows->ChoiceAdd(nullptr);
  ASSERT_EQ(w->height(), h0 + 96);
  w->resize(w->width(), h0);  // the user makes it as short as it goes
  QScrollBar* bar = rows->scrollBar();
  ASSERT_FALSE(bar->isHidden());
  // Four rows need h0 + 96 and the window has h0, so three pitches are out of sight and the bar
  // runs from 0 to 96.
  EXPECT_EQ(bar->maximum(), 96);
  EXPECT_EQ(bar->x() + bar->width(), w->width()) << "at the window's right edge";
  // At h0 there is room for one row, so row r is in view at r * 32: row 3 at 96, and row 1 at 32
  // when the rows scroll back up.
  rows->SetObjFocus(3);
  EXPECT_EQ(bar->value(), 96);
  EXPECT_EQ(rows->ScrollPos(), 96);
  rows->SetObjFocus(1);
  EXPECT_EQ(bar->value(), 32);
  // A row added below the visible part is scrolled into view.
  rows->ChoiceAdd(nullptr);
  EXPECT_EQ(w->height(), h0) << "a short window keeps its height";
  EXPECT_EQ(bar->value(), bar->maximum());
  // Five rows now stand in a window with room for one: 4 * 32 = 128.
  EXPECT_EQ(bar->maximum(), 128);
  w->resize(w->width(), rows->MaxHeight());
  EXPECT_TRUE(bar->isHidden());
  EXPECT_EQ(rows->ScrollPos(), 0) << "at full height every row is in its place";
  // The content widget's own y is checked besides ScrollPos(), so a position number reset without
  // moving the rows would be caught.
  QWidget* content = rows->findChild<QWidget*>("choicesContent");
  ASSERT_TRUE(content);
  EXPECT_EQ(content->y(), 0);
}

TEST_F(RowsTest, UsedSubjectsThatMayNotRepeatAreNotOfferedAgain) {
  FindWin* w = Window();
  Rows* rows = w->rows();
  // Row 0 becomes Label and row 1 Is a Folder, neither of which may repeat, while row 2 is Name,
  // which may.
  ChooseSubject(rows, 0, kLabel);
  rows->ChoiceAdd(BySubject(kIsFolder));
  rows->ChoiceAdd(BySubject(kName));
  // Alt brings the expert subjects into the menu. Resource Size is one of them and is expected
  // below. The caller owns the menu.
  std::unique_ptr<QMenu> menu(rows->MakeAddMenu(Qt::AltModifier));
  const QStringList offered = MenuTexts(menu.get());
  EXPECT_FALSE(offered.contains("Label"));
  EXPECT_FALSE(offered.contains("Is a Folder"));
  for (const char* s : {"Name", "Modification Date", "Creation Date", "File Size", "Resource Size", "Path",
                        "Folder Names", "File Content"})
    EXPECT_TRUE(offered.contains(s)) << s;
  // Opening the pop-up is what refreshes its list. Label is used by row 0, so row 2 must not list
  // it.
  rows->SubjectPopupOpening(2, Qt::NoModifier);
  const QStringList third = SubjectsOf(rows->row(2).subjPop);
  EXPECT_FALSE(third.contains("Label"));
  EXPECT_TRUE(third.contains("Name"));
  rows->SubjectPopupOpening(0, Qt::NoModifier);
  EXPECT_TRUE(SubjectsOf(rows->row(0).subjPop).contains("Label")) << "a row lists its own subject";
  EXPECT_EQ(rows->row(0).subjPop->currentText(), "Label");
  // A new row after a subject that may not repeat takes the first subject.
  rows->ChoiceAdd(BySubject(kIsAlias));
  // With nullptr the new row repeats the last row's subject if it may repeat. Is Alias may not, so
  // row 4 falls back to the first subject, Name.
  rows->ChoiceAdd(nullptr);
  EXPECT_EQ(rows->row(4).subjPop->currentText(), "Name");
}

TEST_F(RowsTest, ExpertSubjectsOnlyInExpertModeOrWithAlt) {
  const QStringList expert = {"Resource Size", "File Type Code", "Creator Code",
                              "Owner ID",      "Group ID",       "Negate conditions"};
  FindWin* w = Window();
  Rows* rows = w->rows();
  struct Case {
    bool expertMode;
    Qt::KeyboardModifiers mods;
    bool listed;
  } cases[] = {{false, Qt::NoModifier, false}, {false, Qt::AltModifier, true}, {true, Qt::NoModifier, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "expert " << c.expertMode << " alt " << (c.mods != Qt::NoModifier));
    App::Prefs().SetValue("Mode.Expert", PlistValue(c.expertMode));
    std::unique_ptr<QMenu> menu(rows->MakeAddMenu(c.mods));
    // The menu and the row's own pop-up are filled by separate calls, so both are checked against
    // the same expectation.
    rows->SubjectPopupOpening(0, c.mods);
    const QStringList inMenu = MenuTexts(menu.get());
    const QStringList inPop = SubjectsOf(rows->row(0).subjPop);
    for (const QString& s : expert) {
      EXPECT_EQ(inMenu.contains(s), c.listed) << s.toStdString();
      EXPECT_EQ(inPop.contains(s), c.listed) << s.toStdString();
    }
    // The difference counts separators, since MenuTexts leaves them out. It must be 1 in each of
    // the three cases.
    EXPECT_EQ(menu->actions().size() - inMenu.size(), 1) << "the separator is always there";
  }
  // A row that has an expert subject keeps showing it.
  App::Prefs().SetValue("Mode.Expert", PlistValue(false));
  rows->ChoiceAdd(BySubject(kOwnerID));
  rows->SubjectPopupOpening(1, Qt::NoModifier);
  EXPECT_EQ(rows->row(1).subjPop->currentText(), "Owner ID");
  // The exception for a shown subject covers the row's own one. Group ID is an expert subject as
  // well and stays out.
  EXPECT_FALSE(SubjectsOf(rows->row(1).subjPop).contains("Group ID"));
}

TEST_F(RowsTest, CtrlOnTheAddButtonAddsARowAtOnceAndTheMenuAddsTheChosenSubject) {
  FindWin* w = Window();
  Rows* rows = w->rows();
  // With Ctrl the row is added inside the call, and no menu may be left behind. The peer reads the
  // rows' private menu pointer to check that.
  rows->HandleAddButtonPressed(w->addChoiceBut(), Qt::ControlModifier);
  EXPECT_EQ(rows->ChoiceMaxIdx(), 1);
  EXPECT_EQ(TestPeer<FindCriteriaRows>::AddMenu(*rows), nullptr);
  rows->HandleAddButtonPressed(w->addChoiceBut(), Qt::NoModifier);
  QMenu* menu = TestPeer<FindCriteriaRows>::AddMenu(*rows);
  ASSERT_NE(menu, nullptr);
  QAction* size = nullptr;
  for (QAction* a : menu->actions())
    if (a->text() == "File Size") size = a;
  ASSERT_NE(size, nullptr);
  // Triggering the action stands for the user's click on it. Row 2 follows the first row and the
  // one added with Ctrl.
  size->trigger();
  ASSERT_EQ(rows->ChoiceMaxIdx(), 2);
  EXPECT_EQ(rows->row(2).subjPop->currentText(), "File Size");
  menu->hide();
}

TEST_F(RowsTest, FromTheKeyboardTheAddMenuOpensOverTheButtonsLeftPart) {
  FindWin* w = Window();
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  QWidget* button = w->addChoiceBut();
  const QPoint corner = button->mapToGlobal(QPoint(0, 0));
  // The pointer is put well outside the button, so that the press looks like one from the keyboard
  // and the menu cannot be placed by the pointer.
  QCursor::setPos(corner + QPoint(button->width() + 200, 300));
  // Some platforms do not let a program move the pointer. The place of the menu would then prove
  // nothing, so the test is skipped.
  if (QCursor::pos() != corner + QPoint(button->width() + 200, 300)) GTEST_SKIP() << "the pointer cannot be moved";
  w->rows()->HandleAddButtonPressed(button, Qt::NoModifier);
  QMenu* menu = TestPeer<FindCriteriaRows>::AddMenu(*w->rows());
  ASSERT_NE(menu, nullptr);
  ZV_TRY_VERIFY(menu->isVisible());
  // The menu's corner lies 20 pixels right of the button's top left corner and 10 below it,
  // whatever the button's width.
  EXPECT_EQ(menu->pos(), corner + QPoint(20, 10));
  menu->hide();
}

TEST_F(RowsTest, EachValueTypeShowsItsControl) {
  FindWin* w = Window();
  Rows* rows = w->rows();

  rows->ChoiceAdd(BySubject(kModificationDate));
  const Rows::Row& date = rows->row(1);
  EXPECT_EQ(date.verbPop->currentText(), "is within the past");
  EXPECT_EQ(Visible(date), "count,unit");
  EXPECT_EQ(date.objNum->text(), "5");
  EXPECT_EQ(date.objTimeUnit->currentText(), "minutes");
  EXPECT_EQ(date.objTimeUnit->count(), 6);
  // The focus goes to the first value control the row shows. For a relative date that is the count
  // and not the hidden text field.
  EXPECT_EQ(w->focusWidget(), date.objNum);
  // Changing the verb swaps the value controls: an exact date shows the date control, while a verb
  // such as kIsToday needs none and empties the help line.
  date.verbPop->SetListIndex(kIsExactly);
  EXPECT_EQ(Visible(date), "date");
  EXPECT_EQ(date.objDate->Value().date(), QDate::currentDate());
  date.verbPop->SetListIndex(kIsToday);
  EXPECT_EQ(Visible(date), "");
  EXPECT_TRUE(w->helpLbl()->text().isEmpty());

  rows->ChoiceAdd(BySubject(kLabel));
  const Rows::Row& label = rows->row(2);
  EXPECT_EQ(Visible(label), "popup");
  // None comes first and has no icon. The seven labels after it each need one, which the loop from
  // 1 to 7 checks.
  ASSERT_EQ(label.objPopup->count(), 8);
  EXPECT_EQ(label.objPopup->currentIndex(), 0);
  EXPECT_EQ(label.objPopup->itemText(0), "None");
  EXPECT_TRUE(label.objPopup->itemIcon(0).isNull());
  for (int i = 1; i < 8; ++i) EXPECT_FALSE(label.objPopup->itemIcon(i).isNull()) << i;
  EXPECT_EQ(w->helpLbl()->text(), Tr::Helptext_FindByLabel());

  rows->ChoiceAdd(BySubject(kPassResults));
  EXPECT_EQ(Visible(rows->row(3)), "app");
  // The label shows both parts on one line with a space between. The tooltip has room for more and
  // puts them on separate lines.
  EXPECT_EQ(w->helpLbl()->text(), Tr::Helptext_PassResultsToAppPart1() + " " + Tr::Helptext_PassResultsToAppPart2());
  EXPECT_EQ(w->helpLbl()->toolTip(),
            Tr::Helptext_PassResultsToAppPart1() + "\n" + Tr::Helptext_PassResultsToAppPart2());

  rows->ChoiceAdd(BySubject(kIsFolder));
  EXPECT_EQ(Visible(rows->row(4)), "");
  EXPECT_TRUE(w->helpLbl()->text().isEmpty()) << "a subject without a value has no help";
  rows->ChoiceAdd(BySubject(kInvisibleItems));
  EXPECT_EQ(rows->row(5).verbPop->currentText(), "are not shown");

  // Name to Path: the text stays, the help follows the subject.
  QTest::keyClicks(rows->objText(0), "/usr");
  ChooseSubject(rows, 0, kPath);
  EXPECT_EQ(rows->objText(0)->text(), "/usr");
  EXPECT_EQ(w->helpLbl()->text(), Tr::Helptext_Path());
  // The Name help follows the verb.
  ChooseSubject(rows, 0, kName);
  // For the same subject the help depends on the verb: equals has none, while matching a pattern
  // has a two-part text.
  rows->row(0).verbPop->SetListIndex(kEquals);
  EXPECT_TRUE(w->helpLbl()->text().isEmpty());
  rows->row(0).verbPop->SetListIndex(kMatchesPattern);
  EXPECT_EQ(w->helpLbl()->toolTip(),
            Tr::Helptext_NameMatchesPatternPart1() + "\n\n" + Tr::Helptext_NameMatchesPatternPart2());
}

TEST_F(RowsTest, RowVerdictsAndTheTwoMessages) {
  FindWin* w = Window();
  Rows* rows = w->rows();
  std::vector<QString> messages;
  // Each message box is answered with Rejected and its text kept, so the test can count the
  // messages and compare their wording.
  responder = [&](QDialog* d) -> std::optional<int> {
    if (auto* box = qobject_cast<QMessageBox*>(d)) messages.push_back(box->text());
    return QDialog::Rejected;
  };
  SearchSpecList specs;
  // The second argument is the quiet flag. Without it the one empty row makes the call fail and
  // show a message, which is polled for as it need not be up when the call returns.
  EXPECT_FALSE(w->GetSearchSpecs(specs, false));
  ZV_TRY_EQ(messages.size(), size_t(1));
  EXPECT_EQ(messages[0], "The search criteria is not valid.");
  EXPECT_TRUE(w->GetSearchSpecs(specs, true));
  ASSERT_EQ(specs.size(), 1u) << "quiet: one per row, usable or not";

  // The verb column is applied to the two date subjects below, and the other rows keep their
  // default. Codes need four characters, not four bytes: "ab\xc3\xa9" is four bytes but three
  // characters and is refused, while the same with a trailing space has four characters and is
  // taken.
  struct Case {
    Subjects subject;
    int verb;  // -1: the default
    const char* value;
    const char* verdict;  // usable, empty, invalid
  } cases[] = {
      {kFileSize, -1, "", "empty"},
      {kFileSize, -1, "10 KB", "usable"},
      {kFileSize, -1, "lots", "invalid"},
      // A number too large for any size is refused, never wrapped.
      {kFileSize, -1, "99999999999999999999", "invalid"},
      {kLimitAmount, -1, "0", "invalid"},
      {kLimitAmount, -1, "100", "usable"},
      {kCreatorCode, -1, "abc", "invalid"},
      {kCreatorCode, -1, "abcd", "usable"},
      {kCreatorCode, -1, "ab\xc3\xa9", "invalid"},
      {kFileTypeCode, -1, "ab\xc3\xa9 ", "usable"},  // four Latin-1 characters
      {kModificationDate, kWithinPast, "0", "invalid"},
      {kModificationDate, kWithinPast, "", "empty"},
      {kModificationDate, kWithinPast, "3 or so", "usable"},
      // "is today" has no value of its own: the hidden count plays no part.
      {kModificationDate, kIsToday, "", "usable"},
      {kCreationDate, kIsYesterday, "0", "usable"},
      {kPassResults, -1, "", "usable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.subject << " '" << c.value << "'");
    // Each case adds its row as row 1 and removes it at the end, so one case cannot change the
    // verdict of the next.
    rows->ChoiceAdd(BySubject(c.subject));
    const int r = rows->ChoiceMaxIdx();
    const Rows::Row& row = rows->row(r);
    if (c.subject == kModificationDate || c.subject == kCreationDate) {
      // The verb is first set to one that shows the count, so the count can be filled. The case's
      // own verb comes after it, which leaves "0" or nothing in the hidden count for kIsToday and
      // kIsYesterday.
      row.verbPop->SetListIndex(kWithinPast);
      row.objNum->setText(QString::fromUtf8(c.value));
      if (c.verb >= 0) row.verbPop->SetListIndex(c.verb);
    } else if (c.subject != kPassResults) {
      row.objText->setText(QString::fromUtf8(c.value));
    }
    SearchSpecPtr spec;
    bool invalid = false;
    // A false result alone does not tell empty from invalid; the flag does. The spec is expected
    // in either case.
    const bool usable = rows->GetSearchDesc(r, spec, invalid);
    ASSERT_TRUE(spec);
    EXPECT_EQ(usable ? "usable" : invalid ? "invalid" : "empty", std::string(c.verdict));
    if (std::string(c.verdict) == "invalid") {
      EXPECT_FALSE(w->findBut()->isEnabled());
      // An invalid value tints the field that is in use: the count where the text field is hidden,
      // otherwise the text field.
      EXPECT_EQ(row.objText->isHidden() ? row.objNum->styleSheet() : row.objText->styleSheet(),
                "QLineEdit { background: #FFE0E0; }");
    }
    rows->ChoiceRemove(r, true);
  }
  // The first invalid row stops the search with its own message.
  rows->objText(0)->setText("report");
  // Row 0 is now usable and row 1 is not, since a limit of 0 is refused. This gives the message
  // about one bad criterion in place of the one for criteria that are empty as a whole.
  rows->ChoiceAdd(BySubject(kLimitAmount));
  rows->objText(1)->setText("0");
  messages.clear();
  EXPECT_FALSE(w->GetSearchSpecs(specs, false));
  ZV_TRY_EQ(messages.size(), size_t(1));
  EXPECT_EQ(messages[0], "A search criteria is not valid.");
  // The list already held one entry from the quiet call. A size of 1 here means that it was filled
  // afresh and not added to.
  EXPECT_EQ(specs.size(), 1u) << "the rows before it were taken";
}

TEST_F(RowsTest, RelativeDatesAndDescriptions) {
  FindWin* w = Window();
  Rows* rows = w->rows();
  rows->objText(0)->setText("report");
  rows->ChoiceAdd(BySubject(kModificationDate));
  rows->row(1).objTimeUnit->setCurrentIndex(2);  // days
  SearchSpecPtr spec;
  bool invalid = false;
  ASSERT_TRUE(rows->GetSearchDesc(1, spec, invalid));
  // A relative date is written as minus the unit's number, "#", then the count. Units count from
  // 1, so index 2 gives 3, and the default count of 5 makes "-3#5".
  EXPECT_EQ(spec->ObjText(), "-3#5");
  rows->ChoiceAdd(BySubject(kIsFolder));  // no value: never described
  rows->ChoiceAdd(BySubject(kCreationDate));
  rows->row(3).verbPop->SetListIndex(kIsToday);

  // The first flag asks for every row, the second for brackets. Is a Folder is left out, yet "is
  // today" is described, as its verb says something without a value.
  EXPECT_EQ(rows->DescribeCriteria(true, true),
            "(Name contains report) and (Modification Date is within the past 5 days) and (Creation Date is today)");
  EXPECT_EQ(rows->DescribeCriteria(true, false),
            "Name contains report and Modification Date is within the past 5 days and Creation Date is today");
  // With the first flag false, one usable criterion is described, and a single one gets no
  // brackets even when they are asked for.
  EXPECT_EQ(rows->DescribeCriteria(false, true), "Name contains report");
  rows->objText(0)->clear();
  // Once row 0 is empty it is passed over, and the next row that can be described takes its place.
  EXPECT_EQ(rows->DescribeCriteria(false, true), "Modification Date is within the past 5 days");
}

TEST_F(RowsTest, RowsRebuiltFromASavedSearchGiveTheSameCriterionLines) {
  // Each line is a criterion as Export writes it: subject, verb, value. Subjects without a value
  // keep their trailing tab. The last line uses unit 6, the highest of the six units in the list,
  // and subjects 3 and 4 appear more than once with both exact and relative dates.
  const std::vector<std::string> lines = {
      "0\t9\treport",
      "1\t0\tTEXT",
      "2\t0\tttxt",
      "3\t0\t2024-03-05 10:20:30",
      "4\t3\t-3#5",
      "5\t0\t6",
      "6\t1\t10 MB",
      "8\t1\t",
      "9\t1\t",
      "10\t0\t501",
      "11\t0\t20",
      "12\t0\t",
      "13\t0\t",
      "14\t2\t",
      "15\t1\t",
      "16\t0\t",
      "17\t0\t100",
      "18\t0\t/usr/share/applications/viewer.desktop",
      "20\t0\t3",
      "21\t0\t5k",
      "22\t2\t/usr",
      "23\t6\t*tmp*",
      "24\t0\thello world",
      "25\t0\t",
      "4\t1\t2023-12-31 23:59:00",
      "3\t4\t-1#5",
      "4\t3\t-6#2",
  };
  std::vector<std::string> docLines = {"#1", "-"};
  docLines.insert(docLines.end(), lines.begin(), lines.end());
  docLines.push_back("-");
  FindWin* w = Window();
  w->DoFindFromSavedInfo(Doc(docLines), true, false, false);
  // More rows than are made at once: the rest come in the next turns.
  ZV_TRY_VERIFY(!w->rows()->Building());
  EXPECT_TRUE(dialogs.empty());
  ASSERT_EQ(w->rows()->ChoiceMaxIdx() + 1, int(lines.size()));
  SearchSpecList specs;
  // The quiet form returns one spec per row in row order, so the output can be compared with the
  // input line by line.
  ASSERT_TRUE(w->GetSearchSpecs(specs, true));
  std::vector<std::string> out;
  for (const SearchSpecPtr& s : specs) out.push_back(s->Export());
  EXPECT_EQ(out, lines);
  EXPECT_TRUE(w->findBut()->isEnabled());
  EXPECT_TRUE(w->IsVirgin()) << "restored, not changed";
  EXPECT_EQ(w->rows()->SuppressUpdates(), 0);

  // The same criteria again change nothing; one object differs: rebuilt.
  QLineEdit* first = w->rows()->objText(0);
  first->setFocus();
  w->DoFindFromSavedInfo(Doc(docLines), true, false, false);
  // The address of the field is compared, not its text: a rebuilt row could show the same text in
  // another widget.
  EXPECT_EQ(w->rows()->objText(0), first);
  // Index 2 is the first criterion, after the place line and the "-".
  docLines[2] = "0\t9\tnotes";
  w->DoFindFromSavedInfo(Doc(docLines), true, false, false);
  ZV_TRY_VERIFY(!w->rows()->Building());
  EXPECT_EQ(w->rows()->objText(0)->text(), "notes");
  EXPECT_EQ(w->rows()->ChoiceMaxIdx() + 1, int(lines.size()));
}

TEST_F(RowsTest, ARestoredUnitOutsideTheUnitListMarksTheRowDamaged) {
  FindWin* w = Window();
  Rows* rows = w->rows();
  // The list holds six units, so 9 is outside it, while 0 stands for no unit. Both lines are
  // restored as rows, and the difference shows when they are read back.
  SearchSpecList specs = {SearchSpec::Make(kModificationDate, kWithinPast, std::string("-9#5")),
                          SearchSpec::Make(kCreationDate, kWithinPast, std::string("-0#4"))};
  rows->SetCriteria(specs);
  SearchSpecPtr spec;
  bool invalid = false;
  EXPECT_FALSE(rows->GetSearchDesc(0, spec, invalid));
  EXPECT_TRUE(invalid) << "a unit the list does not hold is never used as an index";
  // Unit 0 selects no unit and is written back as 0.
  invalid = false;
  EXPECT_TRUE(rows->GetSearchDesc(1, spec, invalid));
  // The index is the unit's number less one, so unit 0 gives -1, which is no choice in a combo
  // box.
  EXPECT_EQ(rows->row(1).objTimeUnit->currentIndex(), -1);
  EXPECT_EQ(spec->ObjText(), "-0#4");
  // The user's choice of a unit mends the row.
  rows->row(0).objTimeUnit->setCurrentIndex(1);
  invalid = false;
  EXPECT_TRUE(rows->GetSearchDesc(0, spec, invalid));
  // Index 1 is unit 2. The count of 5 came from the damaged line and was kept while the unit was
  // refused.
  EXPECT_EQ(spec->ObjText(), "-2#5");
}

TEST_F(RowsTest, RestoringNoCriteriaKeepsRowZerosSubjectCountedAsUsed) {
  FindWin* w = Window();
  Rows* rows = w->rows();
  ChooseSubject(rows, 0, kLabel);
  // The second row gives SetCriteria something to remove, so the final index of 0 is its doing.
  rows->ChoiceAdd(nullptr);
  rows->SetCriteria({});
  EXPECT_EQ(rows->ChoiceMaxIdx(), 0);
  // Row 0 stays and still has Label. If the list of used subjects were merely emptied, the add
  // menu would offer Label a second time.
  EXPECT_EQ(rows->UsedChoices(), std::vector<const Item*>{BySubject(kLabel)});
  std::unique_ptr<QMenu> menu(rows->MakeAddMenu(Qt::NoModifier));
  EXPECT_FALSE(MenuTexts(menu.get()).contains("Label"));
}

TEST_F(RowsTest, RestoringKeepsAnOuterHoldOnTheUpdateCounter) {
  FindWin* w = Window();
  {
    // The hold raises the counter to 1 and lowers it when the block ends. The restore inside may
    // raise it further but must take back just its own share, leaving 1 here and 0 after the
    // block.
    Rows::Suppress hold(w->rows());
    w->DoFindFromSavedInfo(Doc({"#1", "-", "0\t9\tnotes", "-"}), true, false, false);
    EXPECT_EQ(w->rows()->SuppressUpdates(), 1) << "a counter, not a flag set to 1 or 0";
  }
  EXPECT_EQ(w->rows()->SuppressUpdates(), 0);
}

TEST_F(RowsTest, AMissingSavedPlaceIsNamedInTheMessage) {
  zvtest::TempTree tree;
  tree.dir("here");
  std::vector<QString> messages;
  responder = [&](QDialog* d) -> std::optional<int> {
    if (auto* box = qobject_cast<QMessageBox*>(d)) messages.push_back(box->text());
    return QDialog::Rejected;
  };
  FindWin* w = Window();
  // This place is not created in the tree. Its name holds a backslash, which on a Unix file system
  // is an ordinary character.
  const std::string gone = tree.path("gone\\away");
  // One of the two places exists. The search is restored with that one, and the missing one is
  // reported in a single message.
  w->DoFindFromSavedInfo(Doc({tree.path("here"), gone, "-", "0\t9\treport", "3\t3\t-3#5", "-"}), true, false, false);
  ZV_TRY_EQ(messages.size(), size_t(1));
  // Named as every list names it: the backslash doubled, not left out.
  QString shown = QString::fromStdString(gone);
  shown.replace("\\", "\\\\");
  EXPECT_EQ(messages[0].toStdString(), ("The chosen volume does not exist: " + shown).toStdString());
  EXPECT_EQ(w->wherePop()->currentText(), "inside: here");
  EXPECT_EQ(w->rows()->ChoiceMaxIdx(), 1) << "the rows are restored all the same";
  // A plain restore leaves the window unchanged in the user's sense. Here a place was dropped, so
  // the window no longer matches the saved search.
  EXPECT_FALSE(w->IsVirgin());
}

TEST_F(RowsTest, APlaceLineOfHashAloneIsTheFirstRow) {
  std::vector<QString> messages;
  responder = [&](QDialog* d) -> std::optional<int> {
    if (auto* box = qobject_cast<QMessageBox*>(d)) messages.push_back(box->text());
    return QDialog::Rejected;
  };
  FindWin* w = Window();
  // Another place is chosen first, so that kAllDisks below must come from the document and not
  // from the window's start state.
  w->wherePop()->setCurrentIndex(SourceChoice::kLocalDisks);
  w->DoFindFromSavedInfo(Doc({"#", "-", "0\t9\tnotes", "-"}), true, false, false);
  EXPECT_EQ(w->wherePop()->currentIndex(), int(SourceChoice::kAllDisks));
  // The text after the check is evaluated only when the check fails. The list then has a first
  // element, so front() is not called on an empty list.
  EXPECT_TRUE(messages.empty()) << messages.front().toStdString();
}

TEST_F(RowsTest, ReturnInAValueFieldPressesFindOnceAfterTheKey) {
  zvtest::TempTree tree;
  tree.file("report.txt");
  FindWin* w = MakeWindow(tree.root(), "report");
  bool started = false;
  // The signal is recorded in a flag, so the test can tell a search started during the key press
  // from one started in a later turn.
  QObject::connect(w, &FindWin::searchStarted, [&] { started = true; });
  QTest::keyClick(w->rows()->objText(0), Qt::Key_Return);
  EXPECT_FALSE(started) << "not inside the key event";
  EXPECT_EQ(w->rows()->objText(0)->text(), "report") << "the key does not reach the field";
  ZV_TRY_VERIFY(started);
  // One entry in opened shows that the single key press started one search and not two.
  ZV_TRY_EQ(opened.size(), size_t(1));
}

TEST_F(RowsTest, TabGoesFromThePlaceThroughTheRowsInTheirOrderThenToAddAndFind) {
  FindWin* w = Window();
  Rows* rows = w->rows();
  // Rows made after the window, one of them after the first row went.
  rows->ChoiceAdd(BySubject(kFileSize));
  rows->ChoiceAdd(BySubject(kModificationDate));
  // The first row goes, so File Size and Modification Date move up to 0 and 1, and the Name row
  // added next is row 2. The order in which the rows were made no longer says where they stand.
  rows->ChoiceRemove(0, true);
  rows->ChoiceAdd(BySubject(kName));
  ASSERT_EQ(rows->ChoiceMaxIdx(), 2);
  // Each row gets a value so that Find is enabled. A disabled button is no tab stop and would be
  // missing from the order.
  QTest::keyClicks(rows->row(0).objText, "2");
  QTest::keyClicks(rows->row(1).objNum, "3");
  QTest::keyClicks(rows->row(2).objText, "x");
  ZV_TRY_VERIFY(w->findBut()->isEnabled());

  // Follows Qt's focus chain from the where pop-up once round and names the stops. Unlike pressing
  // Tab, this needs neither a shown nor an active window.
  auto tabOrder = [&] {
    std::map<const QWidget*, QString> names{
        {w->wherePop(), "where"}, {w->addChoiceBut(), "add"}, {w->findBut(), "find"}};
    for (int r = 0; r <= rows->ChoiceMaxIdx(); ++r) {
      const Rows::Row& row = rows->row(r);
      // The casts give the list one element type. The date control may be null and is then left
      // out of the names.
      for (const QWidget* c : {static_cast<const QWidget*>(row.subjPop), static_cast<const QWidget*>(row.verbPop),
                               static_cast<const QWidget*>(row.objDate), static_cast<const QWidget*>(row.objText),
                               static_cast<const QWidget*>(row.objFileBut), static_cast<const QWidget*>(row.objNum),
                               static_cast<const QWidget*>(row.objTimeUnit), static_cast<const QWidget*>(row.objPopup)})
        if (c) names[c] = QString("%1.%2").arg(r).arg(c->objectName());
    }
    QStringList order;
    QWidget* c = w->wherePop();
    // The walk ends when it is back at the where pop-up. The limit keeps a broken chain that
    // misses it from looping for ever.
    for (int steps = 0; steps < 1000; ++steps) {
      // The same conditions that Tab looks at: the policy, enabled, and visible. isVisibleTo(w)
      // asks whether the widget would show if the window did, which works for a hidden window.
      const bool takesTab = (c->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && c->isEnabled() && c->isVisibleTo(w);
      if (takesTab && names.count(c)) order << names[c];
      c = c->nextInFocusChain();
      if (c == w->wherePop()) break;
    }
    return order.join(" ").toStdString();
  };
  EXPECT_EQ(tabOrder(),
            "where 0.subjPop 0.verbPop 0.objText 1.subjPop 1.verbPop 1.objNum 2.subjPop 2.verbPop "
            "2.objText add find");
  // A date shown in a row made earlier takes its row's place, also in the last row.
  rows->row(1).verbPop->SetListIndex(kIsExactly);
  rows->ChoiceAdd(BySubject(kCreationDate));
  rows->row(3).verbPop->SetListIndex(kIsExactly);
  ASSERT_TRUE(rows->row(1).objDate && rows->row(3).objDate);
  // The geometries are relative to each row, so equal ones mean that a date in an earlier row and
  // one in the last row are laid out alike.
  EXPECT_EQ(rows->row(1).objDate->geometry(), rows->row(3).objDate->geometry());
  EXPECT_EQ(rows->row(1).objDate->x(), rows->row(1).objText->x());
  EXPECT_EQ(tabOrder(),
            "where 0.subjPop 0.verbPop 0.objText 1.subjPop 1.verbPop 1.objDate 2.subjPop 2.verbPop "
            "2.objText 3.subjPop 3.verbPop 3.objDate add find");
}

TEST_F(RowsTest, WhileASearchRunsEveryRowControlIsDisabled) {
  FindWin* w = Window();
  Rows* rows = w->rows();
  rows->ChoiceAdd(BySubject(kModificationDate));
  // Rows are disabled one at a time, as ChoiceEnable works on a single row.
  for (int r = 0; r <= rows->ChoiceMaxIdx(); ++r) rows->ChoiceEnable(r, false);
  EXPECT_FALSE(rows->row(1).objNum->isEnabled());
  EXPECT_FALSE(rows->row(1).removeBut->isEnabled());
  // Enabling is no plain reverse: it gives back the controls the row's verb uses. The hidden text
  // field of a relative date must stay disabled, or it could take input unseen.
  for (int r = 0; r <= rows->ChoiceMaxIdx(); ++r) rows->ChoiceEnable(r, true);
  EXPECT_TRUE(rows->row(1).objNum->isEnabled());
  EXPECT_TRUE(rows->row(1).objTimeUnit->isEnabled());
  EXPECT_FALSE(rows->row(1).objText->isEnabled()) << "hidden controls stay off";
  rows->ChoiceAdd(BySubject(kLabel));
  EXPECT_FALSE(rows->row(2).verbPop->isEnabled()) << "a single verb";
}

TEST_F(RowsTest, TheWheelScrollsOnlyWhileTheRowsOverflow) {
  FindWin* w = Window();
  Rows* rows = w->rows();
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  // Sends one event with the same pixel and angle distance to the rows and returns whether they
  // took it. A negative dy scrolls down.
  auto wheel = [&](int dy) {
    QWheelEvent e(QPointF(20, 20), rows->mapToGlobal(QPointF(20, 20)), QPoint(0, dy), QPoint(0, dy), Qt::NoButton,
                  Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(rows, &e);
    return e.isAccepted();
  };
  rows->ChoiceAdd(nullptr);
  EXPECT_TRUE(rows->scrollBar()->isHidden());
  EXPECT_FALSE(wheel(-20)) << "at full height the wheel is not taken";
  rows->ChoiceAdd(nullptr);
  // Three rows in a window two pitches too short leave 64 pixels to scroll, which is the upper
  // limit checked below.
  w->resize(w->width(), rows->MaxHeight() - 64);
  ASSERT_FALSE(rows->scrollBar()->isHidden());
  rows->scrollBar()->setValue(0);
  EXPECT_TRUE(wheel(-20));
  EXPECT_EQ(rows->ScrollPos(), 20);
  EXPECT_TRUE(wheel(-500));
  // From 20, a further 500 would give 520, and it is held at 64. The 900 back up is likewise held
  // at 0.
  EXPECT_EQ(rows->ScrollPos(), 64) << "never below the last row";
  EXPECT_TRUE(wheel(900));
  EXPECT_EQ(rows->ScrollPos(), 0) << "never above the first";
  EXPECT_EQ(rows->row(1).objText->mapTo(rows, QPoint(0, 0)).y() - rows->row(0).objText->mapTo(rows, QPoint(0, 0)).y(),
            32);
}

// A notch of a mouse wheel at a point of the window, as the platform gives
// it: to the widget under the point, then up its parents while ignored.
// Returns whether anything took it.
bool WheelAt(QWidget* window, QPoint pos, int notches) {
  // childAt gives the deepest child at the point, or null where there is none. The window itself
  // then gets the event.
  QWidget* w = window->childAt(pos);
  if (!w) w = window;
  // A notch is 120 in the angle distance, and a mouse wheel gives no pixel distance, so that one
  // stays null.
  QWheelEvent e(QPointF(w->mapFrom(window, pos)), QPointF(window->mapToGlobal(pos)), QPoint(), QPoint(0, 120 * notches),
                Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
  for (; w; w = w->parentWidget()) {
    // An ignored event keeps its flag cleared. It is set again before each send, as a widget that
    // handles the event need not call accept() itself.
    e.setAccepted(true);
    QCoreApplication::sendEvent(w, &e);
    if (e.isAccepted()) return true;
    // The way up ends at the window, so a parent of the window could not be mistaken for a taker.
    if (w->isWindow()) break;
  }
  return false;
}

TEST_F(RowsTest, AWheelNotchOverAnyPartOfTheRowsScrollsThemARow) {
  FindWin* w = Window();
  Rows* rows = w->rows();
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  for (int i = 0; i < 5; ++i) rows->ChoiceAdd(nullptr);
  rows->ChoiceAdd(BySubject(kLabel));
  rows->ChoiceAdd(BySubject(kModificationDate));
  // Eight rows in a window with four pitches missing leave four rows in view and a scroll range of
  // four pitches.
  w->resize(w->width(), rows->MaxHeight() - 4 * rows->Pitch());
  ASSERT_FALSE(rows->scrollBar()->isHidden());
  rows->scrollBar()->setValue(0);
  const Rows::Row& top = rows->row(0);
  const int verb = top.verbPop->currentIndex();
  // The centre is mapped at each call and not stored, because the controls move in the window as
  // the rows scroll.
  auto at = [w](const QWidget* c) { return c->mapTo(w, c->rect().center()); };

  // Over a pop-up, the text field, the row's blank part: a notch down is a row down.
  int expected = 0;
  for (const QWidget* c : {static_cast<const QWidget*>(top.verbPop), static_cast<const QWidget*>(top.subjPop),
                           static_cast<const QWidget*>(top.objText)}) {
    SCOPED_TRACE(c->objectName().toStdString());
    ASSERT_TRUE(c->isVisible());
    // Each control is tried from the top, so every notch must end at exactly one pitch.
    rows->scrollBar()->setValue(0);
    const QPoint p = at(c);
    EXPECT_TRUE(WheelAt(w, p, -1));
    EXPECT_EQ(rows->ScrollPos(), rows->Pitch());
    expected = rows->Pitch();
  }
  EXPECT_EQ(top.verbPop->currentIndex(), verb) << "the pop-up's choice changed under the wheel";
  // The label pop-up and the unit pop-up of rows further down keep their choices too.
  const Rows::Row& label = rows->row(6);
  const Rows::Row& unit = rows->row(7);
  // Rows 6 and 7 are out of sight at the top of the range. At its end rows 4 to 7 show, so the
  // wheel can reach both pop-ups.
  rows->scrollBar()->setValue(rows->scrollBar()->maximum());
  const int labelIndex = label.objPopup->currentIndex(), unitIndex = unit.objTimeUnit->currentIndex();
  EXPECT_TRUE(WheelAt(w, at(unit.objTimeUnit), 1));
  EXPECT_EQ(rows->ScrollPos(), rows->scrollBar()->maximum() - rows->Pitch());
  // After the notch up, rows 3 to 6 show, and the label pop-up in row 6 is still under the wheel.
  // A notch down returns to the end of the range.
  EXPECT_TRUE(WheelAt(w, at(label.objPopup), -1));
  EXPECT_EQ(rows->ScrollPos(), rows->scrollBar()->maximum());
  EXPECT_EQ(label.objPopup->currentIndex(), labelIndex);
  EXPECT_EQ(unit.objTimeUnit->currentIndex(), unitIndex);
  // Over the bar: a row per notch as well; its own values stay.
  rows->scrollBar()->setValue(expected);
  EXPECT_TRUE(WheelAt(w, at(rows->scrollBar()), 1));
  EXPECT_EQ(rows->ScrollPos(), 0);
  // The bar's own step stays 1, so the row a notch moves does not come from a larger step set on
  // the bar.
  EXPECT_EQ(rows->scrollBar()->singleStep(), 1);
  EXPECT_EQ(rows->scrollBar()->maximum(), rows->MaxHeight() - w->height());

  // At full height nothing scrolls, and a pop-up under the wheel still
  // keeps its choice.
  w->resize(w->width(), rows->MaxHeight());
  ASSERT_TRUE(rows->scrollBar()->isHidden());
  // Nothing takes the event here, up to the window itself, and yet the pop-up must not step to its
  // next verb.
  EXPECT_FALSE(WheelAt(w, at(top.verbPop), -1));
  EXPECT_EQ(rows->ScrollPos(), 0);
  EXPECT_EQ(top.verbPop->currentIndex(), verb);
}

// The rows' controls at the designed font have their designed heights and
// pitch; at a large font every one shows its font's whole line inside its
// frame, and the rows move apart so that no row's controls meet the next's.
TEST_F(RowsTest, RowControlsFitTheirFontAndTheRowsMoveApartWithIt) {
  // The whole body runs once per font size with a window of its own, made while that font is in
  // force.
  zvgui::AtFontSizes({9, 17}, [&](int points) {
    FindWin* w = Window();
    Rows* rows = w->rows();
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    rows->ChoiceAdd(BySubject(kModificationDate));  // count and unit
    rows->ChoiceAdd(BySubject(kLabel));             // label pop-up
    rows->ChoiceAdd(BySubject(kPassResults));       // application button
    rows->ChoiceAdd(BySubject(kCreationDate));
    rows->row(4).verbPop->SetListIndex(kIsExactly);  // date
    ASSERT_EQ(Visible(rows->row(4)), "date");
    std::vector<std::vector<QWidget*>> shown;
    for (int r = 0; r <= rows->ChoiceMaxIdx(); ++r) {
      const Rows::Row& row = rows->row(r);
      shown.push_back({});
      // The window is shown here, so isVisible gives just the controls the user would see. The
      // date control may be null.
      for (QWidget* c : {static_cast<QWidget*>(row.subjPop), static_cast<QWidget*>(row.verbPop),
                         static_cast<QWidget*>(row.objText), static_cast<QWidget*>(row.objNum),
                         static_cast<QWidget*>(row.objTimeUnit), static_cast<QWidget*>(row.objPopup),
                         static_cast<QWidget*>(row.objFileBut), static_cast<QWidget*>(row.objDate)})
        if (c && c->isVisible()) shown.back().push_back(c);
    }
    for (const auto& row : shown)
      for (const QWidget* c : row) {
        SCOPED_TRACE(c->objectName().toStdString());
        // The style draws pop-ups and buttons with margins of its own, so their size hint is the
        // measure. Fields are measured by their line and frame instead.
        if (qobject_cast<const QComboBox*>(c) || qobject_cast<const QPushButton*>(c)) {
          EXPECT_GE(c->height(), c->sizeHint().height()) << "shorter than its style asks for its font";
        } else {
          const int frame = c->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, c);
          // The line, a pixel above and below it, the frame.
          EXPECT_GE(c->height() - 2 * frame - 2, c->fontMetrics().height()) << "the line cut by the frame";
          if (c == rows->row(4).objDate) EXPECT_GE(c->width(), c->sizeHint().width()) << "the date cut";
          if (c == rows->row(1).objNum)
            EXPECT_GE(c->width() - 2 * frame - 2, c->fontMetrics().horizontalAdvance("000")) << "three digits cut";
        }
      }
    auto topOf = [rows](const QWidget* c) { return c->mapTo(rows, QPoint()).y(); };
    for (size_t r = 0; r + 1 < shown.size(); ++r) {
      // The lowest edge in row r must lie above the highest edge in the next row. Pop-ups and
      // fields differ in height, so neither edge can be taken from one control alone.
      int bottom = 0, nextTop = INT_MAX;
      for (const QWidget* c : shown[r]) bottom = std::max(bottom, topOf(c) + c->height());
      for (const QWidget* c : shown[r + 1]) nextTop = std::min(nextTop, topOf(c));
      EXPECT_LT(bottom, nextTop) << "rows " << r << " and " << r + 1 << " meet";
    }
    EXPECT_EQ(topOf(rows->row(1).subjPop) - topOf(rows->row(0).subjPop), rows->Pitch());
    const Rows::Row& count = rows->row(1);
    EXPECT_LE(count.objNum->x() + count.objNum->width(), count.objTimeUnit->x()) << "the unit pop-up over the count";
    // The designed sizes in pixels hold at 9 points. At 17 points just the relations above are
    // checked, as the sizes then follow the font.
    if (points == 9) {
      EXPECT_EQ(count.objNum->width(), 32);
      EXPECT_EQ(rows->Pitch(), 32);
      EXPECT_EQ(rows->row(0).subjPop->height(), 24);
      EXPECT_EQ(rows->row(0).objText->height(), 22);
      EXPECT_EQ(rows->OneRowHeight(), 40);
    }
    // The window goes before the next font size is set, so the next round starts with a fresh one.
    delete w;
  });
}

// The preferences' fonts and the enlarged fields reach row 0 and every new
// row alike, and the rows still keep apart.
TEST_F(RowsTest, ThePreferencesFontsAndEnlargedFieldsSizeEveryRowAlike) {
  App::Prefs().SetValue("Input Font Size", PlistValue(30));
  App::Prefs().SetValue("Default Font Size", PlistValue(30));
  App::Prefs().SetValue("Enlarge Input Height", PlistValue(true));
  FindWin* w = Window();
  Rows* rows = w->rows();
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  rows->ChoiceAdd(nullptr);
  rows->ChoiceAdd(BySubject(kFileSize));
  const QWidget* text = rows->row(0).objText;
  const int frame = text->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, text);
  // A field needs its font's line, one pixel above and one below it, and the frame at the top and
  // bottom.
  const int need = text->fontMetrics().height() + 2 + 2 * frame;
  // This makes sure the font is large enough to matter. With a need of 22 or less, the designed
  // height would do and the checks below would prove little.
  EXPECT_GT(need, 22);
  EXPECT_EQ(text->height(), need + 4) << "enlarged by the designed 4 px";
  // Row 0 comes with the window and the others are added later. Equal heights show that both ways
  // of making a row use the same fonts and enlargement.
  EXPECT_EQ(rows->row(1).objText->height(), text->height());
  EXPECT_EQ(rows->row(2).objNum->height(), text->height());
  EXPECT_EQ(rows->row(1).subjPop->width(), rows->row(0).subjPop->width()) << "laid out in the same font";
  EXPECT_GE(rows->row(0).subjPop->height(), rows->row(0).subjPop->sizeHint().height());
  auto topOf = [rows](const QWidget* c) { return c->mapTo(rows, QPoint()).y(); };
  for (int r = 0; r < 2; ++r)
    EXPECT_LT(topOf(rows->row(r).objText) + rows->row(r).objText->height(), topOf(rows->row(r + 1).subjPop)) << r;
}

TEST_F(RowsTest, ADroppedFileFillsTheRowAsItsSubjectSays) {
  zvtest::TempTree tree;
  // The file holds five bytes, which gives the "5" expected when it is dropped on a File Size row.
  tree.text("notes.txt", "12345");
  const std::string file = tree.path("notes.txt");
  FindWin* w = Window();
  Rows* rows = w->rows();
  const Rows::Row& row = rows->row(0);
  ASSERT_TRUE(row.dropHelper->IsEnabled());
  // The helper is called directly, in place of a simulated drag. What it puts into the field
  // depends on the row's subject at that moment: the bare name, the full path or the size.
  EXPECT_TRUE(row.dropHelper->DropPath(file, false));
  EXPECT_EQ(row.objText->text(), "notes.txt");
  ChooseSubject(rows, 0, kPath);
  EXPECT_TRUE(row.dropHelper->DropPath(file, false));
  EXPECT_EQ(row.objText->text().toStdString(), file);
  ChooseSubject(rows, 0, kFileSize);
  EXPECT_TRUE(row.dropHelper->DropPath(file, false));
  EXPECT_EQ(row.objText->text(), "5");
  ChooseSubject(rows, 0, kFileContent);
  EXPECT_FALSE(row.dropHelper->IsEnabled()) << "contents take no dropped file";
  // The field itself must refuse drops too. A text field that still took them would insert the
  // dropped path as text.
  EXPECT_FALSE(row.objText->acceptDrops());
  ChooseSubject(rows, 0, kOwnerID);
  EXPECT_TRUE(row.dropHelper->IsEnabled()) << "no help text, yet a file gives its owner";
  EXPECT_TRUE(w->helpLbl()->text().isEmpty());
}

TEST_F(RowsTest, TheFieldsTakeTheInputFontSizeAndNewRowsToo) {
  App::Prefs().SetValue("Input Font Size", PlistValue(17));
  App::Prefs().SetValue("Small Font Size", PlistValue(9));
  FindWin* w = Window();
  Rows* rows = w->rows();
  // The preference gives a size in pixels, so pixelSize is what has to match.
  EXPECT_EQ(rows->objText(0)->font().pixelSize(), 17);
  EXPECT_EQ(w->helpLbl()->font().pixelSize(), 9);
  rows->ChoiceAdd(BySubject(kModificationDate));
  EXPECT_EQ(rows->row(1).objNum->font().pixelSize(), 17);
  App::Prefs().SetValue("Input Font Size", PlistValue(13));
  // A changed preference reaches an open window through this call. Row 0 and the row added later
  // must both follow it.
  w->CheckPrefsChanges();
  EXPECT_EQ(rows->objText(0)->font().pixelSize(), 13);
  EXPECT_EQ(rows->row(1).objNum->font().pixelSize(), 13);
}

TEST_F(RowsTest, EachAddedRowCostsItsOwnFontsAndNoMore) {
  // A new row's controls get the window's fonts; the rows before it are
  // not given them again (which made N rows cost N * N).
  FindWin* w = Window();
  Rows* rows = w->rows();
  auto fontsGivenFor = [&](int added) {
    // The counter runs on for the whole program, so the cost of the added rows is the difference
    // between two readings.
    const uint64_t before = UITools::ControlsGivenFonts();
    for (int i = 0; i < added; ++i) rows->ChoiceAdd(nullptr);
    return UITools::ControlsGivenFonts() - before;
  };
  const uint64_t one = fontsGivenFor(1);
  // With a cost of zero the next check would compare 0 with 100 * 0 and pass without showing
  // anything.
  ASSERT_GT(one, 0u);
  // The cost must grow in step with the rows. Giving fonts to every earlier row again would make
  // the hundredth row cost about a hundred times the first.
  EXPECT_EQ(fontsGivenFor(100), 100 * one);
  // One row from the start, one for the measured cost and a hundred more make 102, so the last
  // index is 101.
  EXPECT_EQ(rows->ChoiceMaxIdx(), 101);
}

}  // namespace
