// The scope bar: its model operations, the collapse ladder, the hit test
// that follows the drawing, and what a click or a pop-up choice raises.
#include <QMenu>
#include <QSignalSpy>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "ui/QvScopeBar.h"
#include "zvgui/AtFontSizes.h"
#include "zvgui/peers/QvScopeBarPeer.h"

namespace {

// The results window's three groups.
void fill(QvScopeBar& bar) {
  // All three groups get the same item titles and tags, so a change made by tag or title must also
  // name its group. Show is appended first, which makes it the item that starts out selected.
  for (const char* name : {"Hidden", "Pkg", "Trashed"}) {
    bar.AppendGroup(name, 0, QString(name) + ":");
    bar.AppendItem(name, std::make_shared<QvScopeBarItem>("Show", QVariant("show")));
    bar.AppendItem(name, std::make_shared<QvScopeBarItem>("Hide", QVariant("hide")));
    bar.AppendItem(name, std::make_shared<QvScopeBarItem>("Only", QVariant("only")));
  }
}

// Lists the states from left to right: 2 draws the title and every item, 1 the title and a pop-up,
// 0 the pop-up alone.
std::vector<int> states(const QvScopeBar& bar) {
  std::vector<int> s;
  for (const auto& g : bar.Groups()) s.push_back(g->State);
  return s;
}

TEST(ScopeBar, GroupsAndItemsFollowTheirRules) {
  QvScopeBar bar;
  bar.AppendGroup("", 0, "x");
  EXPECT_TRUE(bar.Groups().empty()) << "empty names are refused";
  bar.InsertGroup(0, "A", 0, "A:");
  EXPECT_TRUE(bar.Groups().empty()) << "insert cannot add to an empty bar";
  fill(bar);
  // Mode and title differ from the existing group, so the name alone decides that this one is
  // refused.
  bar.AppendGroup("Hidden", 1, "dup");
  ASSERT_EQ(bar.Groups().size(), 3u);
  // The tag is new and only the title repeats, which shows that duplicates are judged by title.
  bar.AppendItem("Hidden", std::make_shared<QvScopeBarItem>("Show", QVariant("again")));
  EXPECT_EQ(bar.Group("Hidden")->Items.size(), 3u) << "duplicate titles are refused";
  // No group has this name: the call has to return without doing anything, and the count of
  // selected items below still finds one per group.
  bar.AppendItem("Nowhere", std::make_shared<QvScopeBarItem>("X", QVariant("x")));

  // The first item of a Mode-0 group is selected, no later one.
  auto sel = bar.SelectedItems();
  ASSERT_EQ(sel.size(), 3u);
  for (const auto& it : sel) EXPECT_EQ(it->Tag.toString(), "show");

  bar.SetTaggedItemSelected(QVariant("hide"), "Pkg", true);
  EXPECT_TRUE(bar.Group("Pkg")->Items[1]->Selected());
  EXPECT_FALSE(bar.Group("Pkg")->Items[0]->Selected()) << "Mode 0 deselects the neighbours";
  bar.SetTaggedItemSelected(QVariant("hide"), "Pkg", false);
  EXPECT_TRUE(bar.Group("Pkg")->Items[1]->Selected()) << "a Mode-0 group cannot be emptied";

  // Show is still selected in Trashed at this point, so the intermediate Only is the second marked
  // item and the label turns to "(Multiple)".
  bar.SetTaggedItemIntermediate(QVariant("only"), "Trashed", true);
  EXPECT_TRUE(bar.Group("Trashed")->Items[2]->IntermediateState());
  EXPECT_EQ(bar.Group("Trashed")->PopupLabel(), "(Multiple)") << "intermediate counts as marked";
  bar.SetTaggedItemIntermediate(QVariant("show"), "Trashed", true);
  EXPECT_FALSE(bar.Group("Trashed")->Items[0]->Selected()) << "intermediate clears the selection";
  // Left are Show in Hidden and Hide in Pkg. Trashed now has two intermediate items, and
  // SelectedItems does not count those.
  EXPECT_EQ(bar.SelectedItems().size(), 2u);

  // Items are removed by title, while the setters above find them by tag. No neighbour takes over
  // the selection, even in Mode 0.
  bar.RemoveItem("Hide", "Pkg");
  EXPECT_EQ(bar.Group("Pkg")->PopupLabel(), "(None)") << "removing the chosen item leaves none";
}

TEST(ScopeBar, WidthsFollowTheirParts) {
  // A group without items takes no room in any state, although it has a title.
  QvScopeBarGroup empty("E", 0, "Title");
  EXPECT_EQ(empty.Width(2), 0);
  EXPECT_EQ(empty.Width(1), 0);
  QvScopeBarItem blank("", QVariant("t"));
  EXPECT_EQ(blank.Width(), 0);
  QvScopeBarGroup g("G", 0, "");
  g.Items.push_back(std::make_shared<QvScopeBarItem>("Show", QVariant("show")));
  EXPECT_EQ(g.Width(0), g.Width(1)) << "without a title both collapsed states are alike";
  // An item brings its own width and a 5 px gap; the empty title adds nothing.
  EXPECT_EQ(g.Width(2), g.Items[0]->Width() + 5);
  // A state outside 0 to 2 measures as zero.
  EXPECT_EQ(g.Width(7), 0);
}

TEST(ScopeBar, CollapsesFromTheRightOneStepAtATime) {
  QvScopeBar bar;
  fill(bar);
  bar.resize(2000, 26);
  // The bar is never shown in this test, so Qt holds back its resize events; after each change of
  // width the states have to be worked out by an explicit call.
  bar.Resize();
  EXPECT_EQ(states(bar), (std::vector<int>{2, 2, 2}));
  const int full = bar.RequiredWidthForCurrentGroupConfiguration();

  // Each rung of the ladder: find the width at which it is the first that fits.
  const std::vector<std::vector<int>> ladder = {{2, 2, 1}, {2, 1, 1}, {1, 1, 1}, {1, 1, 0}, {1, 0, 0}, {0, 0, 0}};
  std::vector<int> needed;
  for (const auto& rung : ladder) {
    // Forces the states of a rung just to measure it. The cast is needed because Groups() is read
    // here through const; the Resize calls further down replace these values.
    for (size_t i = 0; i < 3; ++i) const_cast<QvScopeBarGroup&>(*bar.Groups()[i]).State = rung[i];
    needed.push_back(bar.RequiredWidthForCurrentGroupConfiguration());
  }
  // Starting from the fully shown width also compares the first rung with the uncollapsed bar.
  int previous = full;
  for (size_t r = 0; r < ladder.size(); ++r) {
    SCOPED_TRACE(r);
    EXPECT_LE(needed[r], previous);
    // The width is exactly what the rung needs, so a bar that fits to the pixel must not collapse
    // further.
    bar.resize(needed[r], 26);
    bar.Resize();
    // The first rung whose width fits is the one drawn (rungs of equal width
    // stop at the earlier one).
    size_t first = 0;
    while (needed[first] > needed[r]) ++first;
    // If the needed widths were 300, 240 and 240, the third rung would give first = 1: the bar
    // stops at the second rung, as it already fits there.
    EXPECT_EQ(states(bar), ladder[first]);
    previous = needed[r];
  }
  bar.resize(5, 26);
  bar.Resize();
  EXPECT_EQ(states(bar), (std::vector<int>{0, 0, 0})) << "too narrow for anything: all collapsed";
  bar.resize(2000, 26);
  bar.Resize();
  EXPECT_EQ(states(bar), (std::vector<int>{2, 2, 2})) << "widening shows every group again";
}

TEST(ScopeBar, HitTestFollowsTheDrawing) {
  QvScopeBar bar;
  fill(bar);
  bar.resize(2000, 26);
  bar.Resize();
  const QvScopeBarGroup& g0 = *bar.Groups()[0];
  const int title = g0.TitleWidth();
  const int item0 = g0.Items[0]->Width();
  // The first item's zone starts right after the title and covers its gap.
  EXPECT_EQ(bar.HitTest(title + 5 + 1, 10).itemIndex, 0);
  EXPECT_EQ(bar.HitTest(title + 2, 10).itemIndex, -1) << "over the title: no item";
  // Past the title come a 5 px gap, the first item and another 5 px gap; 3 px more lies in the
  // second item.
  EXPECT_EQ(bar.HitTest(title + 5 + 5 + item0 + 3, 10).itemIndex, 1);
  // At this x row 10 would hit the first item, so the row alone makes the difference here and in
  // the next check.
  EXPECT_EQ(bar.HitTest(title + 8, 2).itemIndex, -1) << "row 2 is above the items";
  EXPECT_EQ(bar.HitTest(title + 8, 26 - 2).itemIndex, -1);
  const int gap = g0.Width(2) + 7;
  EXPECT_EQ(bar.HitTest(gap, 10).groupIndex, -1) << "the gap between groups hits nothing";
  // Two pixels into the second group is still over its title, so only the group index is checked.
  const auto second = bar.HitTest(g0.Width(2) + QvScopeBar::kGroupGap + 2, 10);
  EXPECT_EQ(second.groupIndex, 1);

  // Collapsed: the pop-up zone starts after the title (state 1) or at the start (state 0).
  bar.resize(bar.Groups()[0]->Width(1) + bar.Groups()[1]->Width(1) + bar.Groups()[2]->Width(1) + 30, 26);
  bar.Resize();
  // The 30 px on top of the three collapsed widths must hold the gaps without letting a group
  // open. The hit tests below mean nothing in another state.
  ASSERT_EQ(states(bar), (std::vector<int>{1, 1, 1}));
  auto pop = bar.HitTest(g0.TitleWidth() + 6, 10);
  EXPECT_TRUE(pop.popup);
  // The hit reports the left edge of the pop-up, 5 px after the title, and not the x that was
  // asked for.
  EXPECT_EQ(pop.popupX, g0.TitleWidth() + 5);
  EXPECT_FALSE(bar.HitTest(2, 10).popup);
}

// The bar is its design at the designed font; at a larger font it is drawn
// magnified with it, as far as its width keeps every group's title, and is
// hit where it is drawn.
TEST(ScopeBar, MagnifiedWithTheFontAsFarAsItsTitlesFit) {
  zvgui::AtFontSizes({9, 17}, [](int points) {
    // The design is made for 9 points, so the scale is 1 there and 17 / 9, about 1.89, at the
    // larger size.
    const double font = points / 9.0;
    QvScopeBar bar;
    fill(bar);
    bar.OverrideHeight = 26;
    bar.SetSmartResize(true);
    const QWidget& widget = bar;  // its size hint as a layout reads it
    EXPECT_EQ(widget.sizeHint().height(), points == 9 ? 26 : 50) << "26 x 17 / 9, rounded up";
    const int titled = bar.TitledWidth() + 5;  // the last pop-up is drawn 5 px wider

    bar.resize(2000, widget.sizeHint().height());
    EXPECT_DOUBLE_EQ(bar.Scale(), font) << "room for everything: the whole font scale";
    bar.Resize();
    EXPECT_EQ(states(bar), (std::vector<int>{2, 2, 2}));
    // The first item of the first group, where it is drawn.
    const QvScopeBarGroup& g0 = *bar.Groups()[0];
    const double designX = g0.TitleWidth() + 5 + 1 + g0.Items[0]->Width() / 2.0;
    // HitTest takes widget pixels, so design positions are multiplied by the scale first. Design
    // row 13 is the middle of the 26 px bar.
    EXPECT_EQ(bar.HitTest(int(designX * font), int(13 * font)).itemIndex, 0);
    EXPECT_EQ(bar.HitTest(int((designX + g0.Items[0]->Width()) * font), int(13 * font)).itemIndex, 1);

    if (points == 17) {
      // The width allows only 1.3 times the titled layout, less than the 1.89 of the font, so the
      // width sets the scale. The tolerance covers the cut to whole pixels.
      bar.resize(int(titled * 1.3), bar.height());
      EXPECT_NEAR(bar.Scale(), 1.3, 0.01) << "no more than keeps the titles";
      bar.Resize();
      for (const auto& g : bar.Groups()) EXPECT_EQ(g->State, 1) << g->Name.toStdString();
      // The required width is in design pixels and must be scaled before it is compared with the
      // widget's width.
      EXPECT_LE(bar.RequiredWidthForCurrentGroupConfiguration() * bar.Scale(), bar.width());
    }
    // Width divided by titled width would now fall below 1; the scale stops at 1 instead, and the
    // groups have to collapse further.
    bar.resize(titled - 20, bar.height());
    EXPECT_DOUBLE_EQ(bar.Scale(), 1.0) << "never smaller than designed at a larger font";
  });
}

TEST(ScopeBar, ClicksRaiseSelectedItemWithThePreviousState) {
  QvScopeBar bar;
  fill(bar);
  bar.resize(2000, 26);
  bar.show();
  QSignalSpy selected(&bar, &QvScopeBar::SelectedItem);
  const QvScopeBarGroup& g0 = *bar.Groups()[0];
  // Title, gap, first item and gap, then 9 px into the second item, Hide.
  const int hideX = g0.TitleWidth() + 5 + 5 + g0.Items[0]->Width() + 5 + 4;
  QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(hideX, 10));
  ASSERT_EQ(selected.size(), 1);
  // Argument 1 of the signal is the group's name; argument 2 tells whether the item was selected
  // before the click.
  EXPECT_EQ(selected[0][1].toString(), "Hidden");
  EXPECT_FALSE(selected[0][2].toBool());
  EXPECT_TRUE(g0.Items[1]->Selected());
  EXPECT_FALSE(g0.Items[0]->Selected()) << "the previous choice lost its selection";
  QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(hideX, 10));
  ASSERT_EQ(selected.size(), 2);
  EXPECT_TRUE(selected[1][2].toBool()) << "a click on the chosen item says it was selected";
  QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(hideX, 2));
  EXPECT_EQ(selected.size(), 2) << "a click above the items does nothing";
}

TEST(ScopeBar, APopUpChoiceOfACollapsedGroupSelectsIt) {
  QvScopeBar bar;
  fill(bar);
  bar.resize(60, 26);
  bar.show();
  bar.Resize();
  ASSERT_EQ(bar.Groups()[0]->State, 0);
  QSignalSpy selected(&bar, &QvScopeBar::SelectedItem);
  // In state 0 the pop-up starts at the left edge, so x = 8 lands on it.
  QTest::mouseClick(&bar, Qt::LeftButton, {}, QPoint(8, 10));
  // The click returns while the menu is still open, so the test can fetch it and trigger its
  // entries itself.
  QMenu* menu = TestPeer<QvScopeBar>::OpenPopup(bar);
  ASSERT_NE(menu, nullptr);
  ASSERT_EQ(menu->actions().size(), 3);
  EXPECT_TRUE(menu->actions()[0]->isChecked());
  menu->actions()[0]->trigger();
  EXPECT_EQ(selected.size(), 0) << "choosing the checked entry of a Mode-0 group does nothing";
  menu->actions()[2]->trigger();
  ASSERT_EQ(selected.size(), 1);
  EXPECT_TRUE(bar.Groups()[0]->Items[2]->Selected());
  EXPECT_EQ(bar.Groups()[0]->PopupLabel(), "Only");
  menu->close();
}

}  // namespace
