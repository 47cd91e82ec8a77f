// Runs of rows, over named shapes of rows: made from rows or from runs in
// any order (overlapping, meeting, repeated, empty), they are the rows'
// runs, ascending and apart; Contains, Count and FirstReaching agree with
// the rows row by row; rows added in order join across the calls; and the
// runs after a removal are the rows that stay, numbered as they are once the
// others are out, and after an insertion the rows held, moved below it.
#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "windows/results/RowRuns.h"
#include "zvtest/CaseNames.h"

namespace {

using Runs = std::vector<std::pair<int, int>>;

Runs listed(const RowRuns& runs) { return Runs(runs.begin(), runs.end()); }

// The runs of a set of rows, one row at a time (the slow, plain way).
Runs runsOfSet(const std::set<int>& rows) {
  Runs out;
  for (const int r : rows) {
    if (!out.empty() && out.back().second == r - 1)
      out.back().second = r;
    else
      out.emplace_back(r, r);
  }
  return out;
}

struct Shape {
  const char* name;
  std::vector<int> rows;  // in the order given, repeats allowed
  Runs runs;              // what they make
};

const Shape kShapes[] = {
    {"no rows", {}, {}},
    {"row 0 alone", {0}, {{0, 0}}},
    {"one row", {7}, {{7, 7}}},
    {"one run", {3, 4, 5, 6}, {{3, 6}}},
    {"one run given backwards", {6, 5, 4, 3}, {{3, 6}}},
    {"two rows with one between", {2, 4}, {{2, 2}, {4, 4}}},
    {"two neighbours", {4, 5}, {{4, 5}}},
    {"a row given twice", {9, 9, 9}, {{9, 9}}},
    {"runs shuffled with repeats", {12, 1, 2, 13, 3, 1, 20, 14, 2}, {{1, 3}, {12, 14}, {20, 20}}},
    {"every other row", {0, 2, 4, 6, 8}, {{0, 0}, {2, 2}, {4, 4}, {6, 6}, {8, 8}}},
    {"a gap of one joins nothing", {0, 1, 3, 4}, {{0, 1}, {3, 4}}},
    {"large rows", {999999, 1000000, 5, 1000001}, {{5, 5}, {999999, 1000001}}},
};

void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }

class RowRunsShapes : public ::testing::TestWithParam<Shape> {};

TEST_P(RowRunsShapes, OfTheRowsInAnyOrderAreTheirRunsAscendingAndApart) {
  const Shape& s = GetParam();
  EXPECT_EQ(listed(RowRuns::Of(s.rows)), s.runs);
  EXPECT_EQ(runsOfSet(std::set<int>(s.rows.begin(), s.rows.end())), s.runs) << "the plain way agrees";
  std::vector<int> shuffled = s.rows;
  std::mt19937 random(7);
  for (int k = 0; k < 5; ++k) {
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    EXPECT_EQ(listed(RowRuns::Of(shuffled)), s.runs);
  }
}

TEST_P(RowRunsShapes, JoinedFromRunsThatOverlapMeetOrHoldNoRowAreTheSame) {
  const Shape& s = GetParam();
  // Each row as a run of its own, each run once more split where it can be
  // and overlapping its neighbour, and runs that hold no row.
  std::vector<RowRuns::Run> pieces;
  for (const int r : s.rows) pieces.emplace_back(r, r);
  for (const auto& [first, last] : s.runs) {
    pieces.emplace_back(first, last);
    if (last > first) {
      const int middle = first + (last - first) / 2;
      pieces.emplace_back(first, middle);
      pieces.emplace_back(middle, last);
    }
    pieces.emplace_back(last + 1, last);  // no row
  }
  std::reverse(pieces.begin(), pieces.end());
  EXPECT_EQ(listed(RowRuns::Joined(pieces)), s.runs);
}

TEST_P(RowRunsShapes, ContainsCountAndFirstReachingAgreeWithTheRows) {
  const Shape& s = GetParam();
  const RowRuns runs = RowRuns::Of(s.rows);
  const std::set<int> rows(s.rows.begin(), s.rows.end());
  EXPECT_EQ(runs.Count(), rows.size());
  EXPECT_EQ(runs.size(), s.runs.size());
  EXPECT_EQ(runs.empty(), rows.empty());
  const int last = rows.empty() ? 3 : std::min(*rows.rbegin(), 30) + 3;
  for (int r = -2; r <= last; ++r) {
    EXPECT_EQ(runs.Contains(r), rows.count(r) > 0) << "row " << r;
    // The first run that ends at r or after it.
    const auto reaching = std::find_if(s.runs.begin(), s.runs.end(), [r](const auto& run) { return run.second >= r; });
    EXPECT_EQ(runs.FirstReaching(r) - runs.begin(), reaching - s.runs.begin()) << "row " << r;
  }
}

TEST_P(RowRunsShapes, RowsAddedInOrderJoinAcrossTheCalls) {
  const Shape& s = GetParam();
  const std::set<int> rows(s.rows.begin(), s.rows.end());
  RowRuns one, spans;
  for (const int r : rows) one.Add(r);
  EXPECT_EQ(listed(one), s.runs);
  // The same rows as runs cut anywhere, a run that meets or overlaps the
  // last one going on with it; a run that holds no row adds nothing.
  for (const auto& [first, last] : s.runs) {
    spans.Add(first, first);
    spans.Add(first, last);
    spans.Add(last, last - 1);
  }
  EXPECT_EQ(listed(spans), s.runs);
  EXPECT_EQ(one, spans);
}

INSTANTIATE_TEST_SUITE_P(Shapes, RowRunsShapes, ::testing::ValuesIn(kShapes), zvtest::CaseName<Shape>);

struct Removal {
  const char* name;
  std::vector<int> rows, gone;
  Runs after;
};

const Removal kRemovals[] = {
    {"nothing goes", {1, 2, 3, 8}, {}, {{1, 3}, {8, 8}}},
    {"rows below the runs go", {1, 2, 3}, {5, 6}, {{1, 3}}},
    {"rows above the runs go: they move up", {5, 6, 9}, {0, 1}, {{3, 4}, {7, 7}}},
    {"a whole run goes", {2, 3, 7, 8}, {2, 3}, {{5, 6}}},
    {"the middle of a run goes", {1, 2, 3, 4, 5}, {3}, {{1, 4}}},
    {"the gap between two runs goes: they join", {1, 2, 4, 5}, {3}, {{1, 4}}},
    {"the end of one run and the start of the next go", {1, 2, 3, 6, 7, 8}, {3, 4, 5, 6}, {{1, 4}}},
    {"every row goes", {4, 5, 6}, {4, 5, 6}, {}},
    {"several gaps and runs", {0, 2, 3, 5, 9, 10, 11, 14}, {1, 4, 10, 12, 13}, {{0, 3}, {7, 9}}},
};

void PrintTo(const Removal& c, std::ostream* os) { *os << c.name; }

class RowRunsRemoval : public ::testing::TestWithParam<Removal> {};

TEST_P(RowRunsRemoval, TheRowsThatStayNumberedAsTheyAreOnceTheOthersAreOut) {
  const Removal& c = GetParam();
  const RowRuns runs = RowRuns::Of(c.rows), gone = RowRuns::Of(c.gone);
  const RowRuns after = runs.AfterRemoval(gone);
  EXPECT_EQ(listed(after), c.after);
  // The plain way: each row that stays, less the rows gone above it.
  std::set<int> stay;
  for (const int r : c.rows) {
    if (gone.Contains(r)) continue;
    stay.insert(r - int(std::count_if(c.gone.begin(), c.gone.end(), [r](int g) { return g < r; })));
  }
  EXPECT_EQ(listed(after), runsOfSet(stay));
  EXPECT_EQ(after.Count(), stay.size());
  EXPECT_EQ(listed(runs.AfterRemoval(RowRuns())), listed(runs)) << "nothing gone";
}

INSTANTIATE_TEST_SUITE_P(Shapes, RowRunsRemoval, ::testing::ValuesIn(kRemovals), zvtest::CaseName<Removal>);

struct Insertion {
  const char* name;
  std::vector<int> rows;
  int at, count;
  Runs after;
};

const Insertion kInsertions[] = {
    {"nothing goes in", {1, 2, 8}, 2, 0, {{1, 2}, {8, 8}}},
    {"rows go in below the runs", {1, 2, 3}, 4, 5, {{1, 3}}},
    {"rows go in above the runs: they move down", {5, 6, 9}, 0, 2, {{7, 8}, {11, 11}}},
    {"rows go in at a run's first row: it moves down whole", {1, 2, 5, 6}, 5, 3, {{1, 2}, {8, 9}}},
    {"rows go in right after a run", {1, 2, 5}, 3, 1, {{1, 2}, {6, 6}}},
    {"rows go in inside a run: it splits", {1, 2, 3, 4}, 3, 2, {{1, 2}, {5, 6}}},
};

void PrintTo(const Insertion& c, std::ostream* os) { *os << c.name; }

class RowRunsInsertion : public ::testing::TestWithParam<Insertion> {};

TEST_P(RowRunsInsertion, TheRowsHeldNumberedAsTheyAreOnceTheOthersAreIn) {
  const Insertion& c = GetParam();
  const RowRuns after = RowRuns::Of(c.rows).AfterInsertion(c.at, c.count);
  EXPECT_EQ(listed(after), c.after);
  // The plain way: each row at or below the place moves down by the rows in.
  std::set<int> moved;
  for (const int r : c.rows) moved.insert(r < c.at ? r : r + c.count);
  EXPECT_EQ(listed(after), runsOfSet(moved));
}

INSTANTIATE_TEST_SUITE_P(Shapes, RowRunsInsertion, ::testing::ValuesIn(kInsertions), zvtest::CaseName<Insertion>);

// A million rows added one by one (a walk over a selected list) are one run.
TEST(RowRuns, AMillionRowsAddedOneByOneAreOneRun) {
  RowRuns runs;
  runs.Reserve(4);
  for (int r = 0; r < 1000000; ++r) runs.Add(r);
  EXPECT_EQ(listed(runs), (Runs{{0, 999999}}));
  EXPECT_EQ(runs.Count(), 1000000u);
  EXPECT_TRUE(runs.Contains(999999));
  EXPECT_FALSE(runs.Contains(1000000));
  runs.Clear();
  EXPECT_TRUE(runs.empty());
  EXPECT_EQ(runs.Count(), 0u);
  EXPECT_EQ(runs.FirstReaching(0), runs.end());
}

}  // namespace
