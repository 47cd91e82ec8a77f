// The widths of a results list's columns: the layout of width expressions,
// the resize ladder of a border drag and the width fix.
#include <gtest/gtest.h>

#include <QStringList>
#include <algorithm>

#include "windows/results/ColumnWidthModel.h"

namespace {

using Col = ColumnWidthModel::Column;

QStringList Exprs(const ColumnWidthModel& m) {
  QStringList l;
  for (const Col& c : m.Columns()) l << c.expression;
  return l;
}

TEST(ColumnWidthModel, ExpressionsReadTheirLeadingNumber) {
  struct Case {
    const char* text;
    double value;
    bool proportional, hidden;
  } cases[] = {{"120", 120, false, false}, {"1*", 1, true, false},       {"0.7*", 0.7, true, false},
               {"*", 0, true, false},      {"0", 0, false, true},        {"", 0, false, true},
               {"abc", 0, false, true},    {"1e-07*", 1e-7, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_DOUBLE_EQ(ColumnWidthModel::Value(c.text), c.value);
    EXPECT_EQ(ColumnWidthModel::IsProportional(c.text), c.proportional);
    EXPECT_EQ(ColumnWidthModel::IsHidden(c.text), c.hidden);
  }
  EXPECT_EQ(ColumnWidthModel::Str(40), "40");
  EXPECT_EQ(ColumnWidthModel::Str(0.55), "0.55");
  EXPECT_EQ(ColumnWidthModel::Str(1.0 / 3), "0.3333333");
}

TEST(ColumnWidthModel, ProportionalColumnsShareWhatTheFixedOnesLeave) {
  ColumnWidthModel m({{"100"}, {"1*"}, {"2*"}, {"0"}, {"*"}}, 500);
  EXPECT_EQ(m.Actual(), (std::vector<int>{100, 100, 200, 0, 100}));
  m.SetListWidth(90);  // fixed columns wider than the list: nothing left
  EXPECT_EQ(m.Actual(), (std::vector<int>{100, 0, 0, 0, 0}));
}

TEST(ColumnWidthModel, DraggingBetweenTwoProportionalColumnsRewritesBothAsShares) {
  ColumnWidthModel m({{"1*", 20}, {"1*", 20}}, 400);
  ASSERT_TRUE(m.ResizeColumn(0, 250, true));
  EXPECT_EQ(m.Actual(), (std::vector<int>{250, 150}));
  EXPECT_EQ(Exprs(m), (QStringList{"0.625*", "0.375*"}));
  // The next step of the same gesture goes on from there.
  ASSERT_TRUE(m.ResizeColumn(0, 240, false));
  EXPECT_EQ(m.Actual(), (std::vector<int>{240, 160}));
}

TEST(ColumnWidthModel, TheColumnsOnTheRightGiveInProportionToTheirFactors) {
  ColumnWidthModel m({{"100", 20}, {"1*", 20}, {"2*", 20}}, 400);
  ASSERT_TRUE(m.ResizeColumn(0, 103, true));
  EXPECT_EQ(m.Actual(), (std::vector<int>{103, 99, 198}));
  EXPECT_EQ(Exprs(m), (QStringList{"103", "0.2475*", "0.495*"}));
}

TEST(ColumnWidthModel, WideningAgainstColumnsAtTheirMinimumsMovesNothing) {
  ColumnWidthModel m({{"100", 20}, {"50", 50}, {"50", 50}}, 200);
  EXPECT_FALSE(m.ResizeColumn(0, 110, true));
  EXPECT_EQ(Exprs(m), (QStringList{"100", "50", "50"}));
}

TEST(ColumnWidthModel, NarrowingAFixedColumnGivesItsPixelsToTheRightNeighbour) {
  // No proportional column on the left: the resized column narrows.
  ColumnWidthModel plain({{"100", 20}, {"100", 20}, {"100", 20}}, 300);
  ASSERT_TRUE(plain.ResizeColumn(1, 90, true));
  EXPECT_EQ(Exprs(plain), (QStringList{"100", "90", "110"}));

  // A proportional column on the left gives the pixels instead; the resized
  // column keeps its width.
  ColumnWidthModel left({{"1*", 20}, {"100", 20}, {"100", 20}}, 400);
  ASSERT_TRUE(left.ResizeColumn(1, 90, true));
  EXPECT_EQ(left.Actual(), (std::vector<int>{190, 100, 110}));
  EXPECT_EQ(Exprs(left), (QStringList{"0.475*", "100", "110"}));
}

TEST(ColumnWidthModel, AWantedWidthBelowTheMinimumIsRaisedToIt) {
  ColumnWidthModel m({{"100", 60}, {"100", 20}}, 200);
  ASSERT_TRUE(m.ResizeColumn(0, 10, true));
  EXPECT_EQ(Exprs(m), (QStringList{"60", "140"}));
  EXPECT_FALSE(m.ResizeColumn(0, 30, false)) << "already at its minimum";
}

TEST(ColumnWidthModel, TheFixRepairsColumnsBelowTheirMinimums) {
  ColumnWidthModel fixed({{"50", 10}, {"30", 40}, {"0.5*", 60}}, 300);
  EXPECT_TRUE(fixed.NeedsFix());
  fixed.FixNow();
  EXPECT_EQ(Exprs(fixed), (QStringList{"50", "40", "0.5*"}));
  EXPECT_FALSE(fixed.NeedsFix());

  ColumnWidthModel factor({{"100", 10}, {"0.5*", 100}, {"0.5*", 10}}, 250);
  factor.FixNow();
  EXPECT_EQ(Exprs(factor)[1], "0.55*") << "ten per cent more factor per pass";

  ColumnWidthModel bare({{"100", 10}, {"*", 100}, {"1*", 10}}, 250);
  bare.FixNow();
  EXPECT_EQ(Exprs(bare)[1], "1*") << "never a factor of 0";
}

TEST(ColumnWidthModel, TheFixNarrowsTheWidestFixedColumnButNeverTheFirst) {
  ColumnWidthModel m({{"100", 10}, {"80", 20}, {"80", 20}, {"60", 20}, {"0"}}, 300);
  EXPECT_TRUE(m.NeedsFix());
  m.FixNow();
  EXPECT_EQ(Exprs(m), (QStringList{"100", "70", "70", "60", "0"}));

  // Every fixed column after the first at its minimum: the fix gives up.
  ColumnWidthModel stuck({{"300", 10}, {"20", 20}}, 100);
  stuck.FixNow();
  EXPECT_EQ(Exprs(stuck), (QStringList{"300", "20"}));
  EXPECT_TRUE(stuck.NeedsFix());
}

// Columns that yield last (dates, sizes) give only once the others are at
// their minimums: here the narrower one gives all it can first.
TEST(ColumnWidthModel, TheFixNarrowsTheColumnsThatYieldLastOnlyOnceNoOtherCanGive) {
  ColumnWidthModel some({{"1*", 100}, {"60", 20}, {"120", 20, 0, true}, {"60", 20, 0, true}}, 300);
  some.FixNow();
  EXPECT_EQ(Exprs(some), (QStringList{"1*", "20", "120", "60"}));
  ColumnWidthModel more({{"1*", 100}, {"60", 20}, {"120", 20, 0, true}, {"60", 20, 0, true}}, 260);
  more.FixNow();
  EXPECT_EQ(Exprs(more), (QStringList{"1*", "20", "80", "60"}));
}

// Of the columns that yield last, what each has beyond the least its text
// says (a date's day, a whole size) goes, the most first, and no more: the
// columns then stay wider than the list, which scrolls sideways. Name 100,
// Kind at its minimum 20, a date of 120 whose day takes 70, a size of 100
// whose whole text takes 100: the date loses its time, the size never its
// unit.
TEST(ColumnWidthModel, TheColumnsThatYieldLastGiveWhatTheyHaveBeyondTheirLeastFirst) {
  struct Case {
    int list;
    QStringList widths;
  } cases[] = {
      {340, {"1*", "20", "120", "100"}}, {300, {"1*", "20", "80", "100"}},
      {290, {"1*", "20", "70", "100"}},  // the date at its day, the size whole
      {270, {"1*", "20", "70", "100"}},  // wider than the list from here
      {220, {"1*", "20", "70", "100"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    ColumnWidthModel m({{"1*", 100}, {"20", 20}, {"120", 20, 0, true, 160, 70}, {"100", 20, 0, true, 100, 100}},
                       c.list);
    m.FixNow();
    EXPECT_EQ(Exprs(m), c.widths);
    int fixed = 0;
    for (int i = 1; i < 4; ++i) fixed += int(ColumnWidthModel::Value(c.widths[i]));
    EXPECT_EQ(m.Actual()[0], std::max(100, c.list - fixed)) << "Name keeps its minimum";
  }
}

// Where the fixed columns leave the proportional ones less than their
// minimums together, no factors could share it out: each gets its minimum
// and the columns are wider than the list (it scrolls sideways). The fix
// narrows the fixed columns down to their least first, and gives them back
// when the list is wider again.
TEST(ColumnWidthModel, ProportionalColumnsKeepTheirMinimumsWhereTheListHasLessRoom) {
  ColumnWidthModel two({{"1*", 200}, {"0.7*", 50}, {"100", 30}}, 200);
  EXPECT_EQ(two.Actual(), (std::vector<int>{200, 50, 100}));
  two.SetListWidth(450);  // room enough: shared by the factors again
  EXPECT_EQ(two.Actual(), (std::vector<int>{206, 144, 100}));

  ColumnWidthModel m({{"1*", 100}, {"110", 30}, {"120", 30, 0, true, 150, 80}}, 600);
  m.SetMinWidth(0, 300);  // a deep row's name
  m.SetListWidth(400);
  EXPECT_EQ(m.Actual()[0], 300) << "at once, before any fix";
  EXPECT_TRUE(m.NeedsFix());
  m.FixNow();
  EXPECT_EQ(Exprs(m), (QStringList{"1*", "30", "80"}));
  EXPECT_EQ(m.Actual(), (std::vector<int>{300, 30, 80})) << "wider than the list by 10";
  m.SetListWidth(700);
  m.FixNow();
  EXPECT_EQ(Exprs(m), (QStringList{"1*", "110", "120"}));
  EXPECT_EQ(m.Actual(), (std::vector<int>{470, 110, 120}));
}

// What the fix narrows to make the columns fit is not the columns' width:
// each fix starts again from the widths the columns were given, so a
// narrowed column comes back as far as the list has room (a wider window, a
// smaller minimum of the name), whatever came before; the given widths stay
// what the list stores. The order: first what Size has beyond its longest
// text, then Kind, then the dates (the widest first).
TEST(ColumnWidthModel, AColumnTheFixNarrowedComesBackWhenTheListHasRoom) {
  // Name, Kind, two dates and Size as a large font fits them: the dates
  // just hold their text, Size has 35 pixels more than its text takes.
  const std::vector<Col> given{
      {"1*", 200}, {"170", 30}, {"190", 30, 0, true, 190}, {"190", 30, 0, true, 190}, {"95", 30, 0, true, 60}};
  const QStringList all{"1*", "170", "190", "190", "95"};
  struct Step {
    const char* what;
    int listWidth;
    int nameMinimum;
    QStringList expressions;
  } steps[] = {
      {"a narrow list: Size's spare, all Kind can give, then the dates", 600, 200, {"1*", "30", "155", "155", "60"}},
      {"maximised: every width comes back", 1586, 200, all},
      {"narrow again: as the first time", 600, 200, {"1*", "30", "155", "155", "60"}},
      {"wider: the dates come back first, then Kind", 736, 200, {"1*", "96", "190", "190", "60"}},
      {"a smaller name minimum: Size's spare is enough", 736, 120, {"1*", "170", "190", "190", "66"}},
      {"room for all", 845, 200, all},
      {"a pixel less", 844, 200, {"1*", "170", "190", "190", "94"}},
  };
  ColumnWidthModel m(given, 1000);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    m.SetListWidth(s.listWidth);
    m.SetMinWidth(0, s.nameMinimum);
    const bool changes = Exprs(m) != s.expressions;
    EXPECT_EQ(m.NeedsFix(), changes) << "a fix is asked for exactly when it changes something";
    m.FixNow();
    EXPECT_EQ(Exprs(m), s.expressions);
    EXPECT_FALSE(m.NeedsFix());
    for (int i = 0; i < m.ColumnCount(); ++i) EXPECT_EQ(m.Given(i), all[i]) << "column " << i;
  }
}

// A border drag sets the widths it changes; a column it leaves alone keeps
// the width it was given, also while the fix has it narrowed.
TEST(ColumnWidthModel, ADragSetsTheWidthsItChangesAndLeavesTheNarrowedOnesGiven) {
  ColumnWidthModel m({{"100", 10}, {"110", 30}, {"100", 30, 0, true}, {"60", 30, 0, true}}, 300);
  m.FixNow();
  ASSERT_EQ(Exprs(m), (QStringList{"100", "40", "100", "60"}));
  // The date's right border dragged 10 pixels left: Size takes them.
  ASSERT_TRUE(m.ResizeColumn(2, 90, true));
  EXPECT_EQ(Exprs(m), (QStringList{"100", "40", "90", "70"}));
  EXPECT_EQ(m.Given(1), "110") << "left alone by the drag";
  EXPECT_EQ(m.Given(2), "90");
  EXPECT_EQ(m.Given(3), "70");
  m.SetListWidth(600);
  EXPECT_TRUE(m.NeedsFix());
  m.FixNow();
  EXPECT_EQ(Exprs(m), (QStringList{"100", "110", "90", "70"}));
}

}  // namespace
