// Context menus: the chosen tag at any depth, callbacks, disabled items,
// delayed submenus filled once on the next loop turn, fonts.
#include <QWidget>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "ui/MyMenu.h"
#include "ui/MyMenuItem.h"
#include "zvgui/Wait.h"

using MenuUtilities::MyMenu;
using MenuUtilities::MyMenuItem;

namespace {

// What a PopUp callback reported. The tag starts at -1 because 0 is a real answer, meaning that no
// tag was chosen.
struct Answer {
  bool called = false;
  int tag = -1;
};

TEST(ContextMenu, AMenuClosedWithoutAChoiceReportsZero) {
  QWidget window;
  window.show();
  auto* menu = new MyMenu(&window);
  menu->AppendItem("One", 1);
  Answer a;
  menu->PopUp(&window, QPoint(10, 10), [&](int tag) {
    a.called = true;
    a.tag = tag;
  });
  EXPECT_FALSE(a.called) << "PopUp returns before the answer";
  menu->hide();
  ZV_TRY_VERIFY(a.called);
  EXPECT_EQ(a.tag, 0);
  EXPECT_EQ(menu->PopUpAt(1, 2), 0);
}

// The callback is given to the top menu alone, while the item sits in a menu inside its submenu.
// The 7 therefore has to travel up through both levels before the top menu reports it.
TEST(ContextMenu, ATagChosenTwoLevelsDownComesBackFromTheTopMenu) {
  QWidget window;
  auto* top = new MyMenu(&window);
  top->AppendItem("A", 1);
  auto* sub = new MyMenu("Sub");
  auto* subsub = new MyMenu("Deeper");
  MyMenuItem* seven = subsub->AppendItem("Seven", 7);
  sub->AppendSubMenu(subsub);
  top->AppendSubMenu(sub);
  Answer a;
  top->PopUp(&window, QPoint(0, 0), [&](int tag) {
    a.called = true;
    a.tag = tag;
  });
  // The item is triggered before the menu is hidden, so the choice is already known when the
  // closing menu reports its answer.
  seven->trigger();
  top->hide();
  ZV_TRY_VERIFY(a.called);
  EXPECT_EQ(a.tag, 7);
}

// An item built with a callback hands it three things: itself, its FolderItem and the menu that
// holds it. The menu still reports when it closes, but with 0, so a caller cannot tell this case
// from a menu closed without a choice by the tag alone.
TEST(ContextMenu, AnItemWithACallbackRunsItInsteadOfReportingATag) {
  QWidget window;
  auto* top = new MyMenu(&window);
  MyMenuItem* seen = nullptr;
  std::string file;
  MyMenu* holder = nullptr;
  auto* item = new MyMenuItem(
      "Open", QIcon(),
      [&](MyMenuItem* i, const FolderItem& f, MyMenu* m) {
        seen = i;
        file = f.NativePath();
        holder = m;
      },
      FolderItem("/tmp/x"));
  top->AppendItem(item);
  MyMenuItem* disabled = top->AppendItem("Off", 3, false);
  EXPECT_FALSE(disabled->isEnabled());
  Answer a;
  top->PopUp(&window, QPoint(0, 0), [&](int tag) {
    a.called = true;
    a.tag = tag;
  });
  item->trigger();
  top->hide();
  ZV_TRY_VERIFY(a.called);
  EXPECT_EQ(a.tag, 0);
  EXPECT_EQ(seen, item);
  EXPECT_EQ(file, "/tmp/x");
  EXPECT_EQ(holder, top);
}

TEST(ContextMenu, ADelayedSubmenuIsFilledOnceOnTheNextLoopTurn) {
  QWidget window;
  auto* top = new MyMenu(&window);
  int calls = 0;
  QVariant got;
  MyMenu* sub = top->AppendDelayedSubMenu(
      "Later",
      [&](MyMenu* m, const QVariant& data) {
        ++calls;
        got = data;
        // The filler empties the submenu itself, so "Filled" becomes action 0 in place of the
        // placeholder.
        m->clear();
        m->AppendItem("Filled", 5);
        return true;
      },
      QVariant(42));
  // Until it is filled, the submenu holds one disabled entry, and the data given at creation can
  // already be read from it.
  ASSERT_EQ(sub->actions().size(), 1);
  EXPECT_EQ(sub->actions()[0]->text(), QString::fromUtf8("…"));
  EXPECT_FALSE(sub->actions()[0]->isEnabled());
  EXPECT_EQ(sub->UserData().toInt(), 42);

  // Emitting the signal by hand plays the part of opening the submenu, so no menu has to appear on
  // screen.
  emit sub->aboutToShow();
  EXPECT_EQ(calls, 0) << "not inside the opening";
  ZV_TRY_EQ(calls, 1);
  EXPECT_EQ(got.toInt(), 42);
  EXPECT_EQ(sub->actions()[0]->text(), "Filled");
  emit sub->aboutToShow();
  // A second fill would also be queued and not run inside the signal, so the loop has to turn
  // before an unchanged count means anything.
  zvgui::RunPendingEvents();
  EXPECT_EQ(calls, 1) << "filled at most once";
}

TEST(ContextMenu, ADelayedSubmenuClosedBeforeItsFillKeepsThePlaceholder) {
  QWidget window;
  auto* top = new MyMenu(&window);
  int calls = 0;
  // The filler counts its calls and returns true in one expression, so a single run would show up
  // in `calls`.
  MyMenu* sub = top->AppendDelayedSubMenu(
      "Later", [&](MyMenu*, const QVariant&) { return ++calls > 0; }, QVariant());
  emit sub->aboutToShow();
  // The hide comes before the loop has turned, which cancels the pending fill. The second opening
  // below stays open through a full turn and still does not fill the submenu: closing it early
  // gives up the fill for good.
  emit sub->aboutToHide();
  zvgui::RunPendingEvents();
  emit sub->aboutToShow();
  zvgui::RunPendingEvents();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(sub->actions()[0]->text(), QString::fromUtf8("…"));
}

TEST(ContextMenu, FontsByName) {
  MyMenu menu;
  // A size of 0 selects the named font's own size, 13 for "System" and 11 for "SmallSystem".
  // Another size wins over it, so "System" with 15 gives 15 points.
  struct Case {
    const char* name;
    double size;
    double points;
  } cases[] = {{"System", 0, 13}, {"SmallSystem", 0, 11}, {"System", 15, 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    menu.SetFontAndSize(c.name, c.size);
    QWidget w;
    // The font is read after the menu has been popped up, and an empty callback is accepted.
    // Hiding the menu at the end of the pass closes it before `w` is destroyed.
    menu.PopUp(&w, QPoint(0, 0), {});
    EXPECT_EQ(menu.font().pointSizeF(), c.points);
    menu.hide();
  }
}

}  // namespace
