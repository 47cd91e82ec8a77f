// Pop-up menus of the criteria rows: the opening and choice events, and the
// remapping of display rows to logical indexes.
#include <QSignalSpy>
#include <QWidget>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "ui/FlowBetterPopupMenu.h"
#include "ui/RemappingFlowPopupMenu.h"

namespace {

QStringList rows(const QComboBox& box) {
  QStringList out;
  for (int i = 0; i < box.count(); ++i) out << box.itemText(i);
  return out;
}

TEST(RemappingFlowPopupMenu, ShowsRowsInTheGivenOrderAndTranslatesIndexesBothWays) {
  RemappingFlowPopupMenu popup;
  popup.DeleteAllRows();
  popup.AddRows({"A", "B", "C"}, {2, 0, 1});
  EXPECT_EQ(rows(popup), QStringList({"C", "A", "B"}));
  popup.setCurrentIndex(0);
  EXPECT_EQ(popup.ListIndex(), 2);
  popup.SetListIndex(0);
  EXPECT_EQ(popup.currentIndex(), 1);
  popup.SetListIndex(1);
  EXPECT_EQ(popup.currentIndex(), 2);

  // A second fill is offset by the rows already there.
  popup.AddRows({"D", "E"}, {1, 0});
  EXPECT_EQ(rows(popup), QStringList({"C", "A", "B", "E", "D"}));
  popup.setCurrentIndex(3);
  EXPECT_EQ(popup.ListIndex(), 4);
  popup.SetListIndex(3);
  EXPECT_EQ(popup.currentIndex(), 4);

  popup.DeleteAllRows();
  EXPECT_EQ(popup.ListIndex(), -1) << "no row selected";
  popup.AddRows({"A", "B", "C"});
  popup.SetListIndex(2);
  EXPECT_EQ(popup.currentIndex(), 2);
  EXPECT_EQ(popup.ListIndex(), 2);
}

TEST(RemappingFlowPopupMenu, RepeatedAndMissingTexts) {
  RemappingFlowPopupMenu popup;
  popup.DeleteAllRows();
  popup.AddRows({"A", "B"}, {1, 1});
  EXPECT_EQ(rows(popup), QStringList({"B", "B"}));
  popup.setCurrentIndex(0);
  EXPECT_EQ(popup.ListIndex(), 1);
  popup.SetListIndex(1);
  EXPECT_EQ(popup.currentIndex(), 1) << "the later entry wins";

  popup.DeleteAllRows();
  popup.AddRows({"A", "B", "C"}, {2, 0});
  EXPECT_EQ(rows(popup), QStringList({"C", "A"}));
  popup.SetListIndex(1);  // B is not shown: the index is taken as a row
  EXPECT_EQ(popup.currentIndex(), 1);
}

// An order naming texts the list does not hold (a translated list shorter
// than its English one) shows the rows it can, mapped as usual.
TEST(RemappingFlowPopupMenu, AnOrderElementNamingNoTextIsSkipped) {
  RemappingFlowPopupMenu popup;
  popup.DeleteAllRows();
  popup.AddRows({"A", "B"}, {1, 0});
  popup.AddRows({"X", "Y"}, {5, 1, -1, 0});
  EXPECT_EQ(rows(popup), QStringList({"B", "A", "Y", "X"}));
  popup.setCurrentIndex(2);
  EXPECT_EQ(popup.ListIndex(), 3) << "Y is logical 2 + 1";
  popup.SetListIndex(2);
  EXPECT_EQ(popup.currentIndex(), 3) << "X is shown in the fourth row";
  popup.setCurrentIndex(0);
  EXPECT_EQ(popup.ListIndex(), 1) << "the first call's maps are as before";

  // The verb order of a text subject against a list of two verbs.
  popup.DeleteAllRows();
  popup.AddRows({"enth\u00e4lt genau", "ist gleich"}, {9, 0, 1, 2, 3, 4, 5, 6, 7, 8});
  EXPECT_EQ(rows(popup), QStringList({"enth\u00e4lt genau", "ist gleich"}));
  popup.SetListIndex(9);  // the default verb, not shown: taken as a row, none
  EXPECT_EQ(popup.currentIndex(), -1);
  popup.SetListIndex(1);
  EXPECT_EQ(popup.ListIndex(), 1);
}

TEST(FlowBetterPopupMenu, OpeningLetsTheOwnerRebuildTheRowsAndSelectedComesOnlyFromTheUser) {
  QWidget window;
  auto* popup = new FlowBetterPopupMenu(&window);
  auto* other = new FlowBetterPopupMenu(&window);
  popup->addItems({"Name", "Size"});
  window.show();
  QSignalSpy opening(popup, &FlowBetterPopupMenu::Opening);
  QSignalSpy otherOpening(other, &FlowBetterPopupMenu::Opening);
  QSignalSpy selected(popup, &FlowBetterPopupMenu::Selected);
  QObject::connect(popup, &FlowBetterPopupMenu::Opening, popup, [popup] {
    popup->clear();
    popup->addItems({"Name", "Size", "Kind", "Label"});
  });

  popup->showPopup();
  EXPECT_EQ(opening.count(), 1);
  EXPECT_EQ(otherOpening.count(), 0);
  EXPECT_EQ(popup->count(), 4) << "the menu that opens shows the rebuilt rows";
  popup->hidePopup();

  popup->setCurrentIndex(2);  // by code: no event
  EXPECT_EQ(selected.count(), 0);

  // The user chooses the fourth row.
  emit popup->activated(3);
  ASSERT_EQ(selected.count(), 1);
  EXPECT_EQ(selected.at(0).at(0).toInt(), 3);

  // A choice by keyboard is a user's choice too.
  popup->setFocus();
  QTest::keyClick(popup, Qt::Key_Up);
  ASSERT_EQ(selected.count(), 2);
  EXPECT_EQ(selected.at(1).at(0).toInt(), 1);
}

}  // namespace
