// The widths of a results list's columns: the layout of width expressions,
// the resize ladder of a border drag and the width fix.
#include <gtest/gtest.h>

#include <QStringList>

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

  ColumnWidthModel bare({{"200", 10}, {"*", 100}}, 250);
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

}  // namespace
