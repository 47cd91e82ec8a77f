// ListSelection over a bare FileListModel and its own Qt selection model (no
// list widget): what it reads from its known runs agrees with Qt's selection
// row by row, known runs go with any change of the rows, ranges that miss a
// column are no whole rows, a selection set aside while folders close
// together comes back as the rows that stay, a selection of thousands of
// runs is held as runs (following rows that go in or out, in Qt's form once
// asked for or before anything else meets Qt's; Shift+arrows' ranges made
// over them selecting as over the runs in Qt's form), the kept selection
// is put back as it was, and a column added is selected with its rows.
#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "windows/results/FileListModel.h"
#include "windows/results/ListSelection.h"
#include "windows/results/RowRuns.h"
#include "zvgui/Wait.h"
#include "zvgui/peers/FileListModelPeer.h"
#include "zvtest/CaseNames.h"

namespace {

using Runs = std::vector<std::pair<int, int>>;

Runs listed(const RowRuns& runs) { return Runs(runs.begin(), runs.end()); }

RowRuns runsOf(const Runs& runs) { return RowRuns::Joined(std::vector<RowRuns::Run>(runs.begin(), runs.end())); }

// A list of `rows` rows and three columns (rows without items: the
// selection reads none).
class ListSelectionTest : public ::testing::Test {
 protected:
  explicit ListSelectionTest(int rows = 200) : model(nullptr, nullptr), qt(&model), sel(&model, &qt) {
    model.SetColumnTypes({"name", "size", "kind"});
    model.SetRows(std::vector<FileListModel::Row>(size_t(rows)));
  }
  // The selected rows as Qt has them, row by row (the slow, plain way).
  Runs qtRows() const {
    RowRuns out;
    for (int r = 0; r < model.rowCount(); ++r)
      if (qt.isRowSelected(r)) out.Add(r);
    return listed(out);
  }
  // Count, first row and each row's test read from `sel` agree with Qt's.
  void agreesWithQt(const char* when) {
    const Runs rows = qtRows();
    EXPECT_EQ(listed(sel.Runs()), rows) << when;
    EXPECT_EQ(size_t(sel.Count()), runsOf(rows).Count()) << when;
    EXPECT_EQ(sel.First(), rows.empty() ? -1 : rows.front().first) << when;
    for (int r = 0; r < model.rowCount(); ++r)
      ASSERT_EQ(sel.IsSelected(r), qt.isRowSelected(r)) << when << ", row " << r;
  }

  FileListModel model;
  QItemSelectionModel qt;
  ListSelection sel;
};

struct Shape {
  const char* name;
  Runs runs;
};

std::vector<Shape> shapes() {
  Runs many;  // more ranges than a change handles one by one
  for (int r = 0; r < int(ListSelection::kFewRanges) + 10; ++r) many.emplace_back(r * 2 + 1, r * 2 + 1);
  return {
      {"nothing", {}},
      {"row 0 alone", {{0, 0}}},
      {"the last row alone", {{199, 199}}},
      {"first and last", {{0, 0}, {199, 199}}},
      {"three runs", {{3, 9}, {40, 40}, {100, 150}}},
      {"every row", {{0, 199}}},
      {"many runs of one row", many},
  };
}

void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }

class ListSelectionShapes : public ListSelectionTest, public ::testing::WithParamInterface<Shape> {};

TEST_P(ListSelectionShapes, WhatItReadsAgreesWithQtKnownOrNot) {
  const Shape& s = GetParam();
  // Something selected before, replaced.
  sel.Select(runsOf({{5, 60}}), true);
  sel.Select(runsOf(s.runs), true);
  EXPECT_EQ(qtRows(), s.runs);
  QItemSelection ranges;
  const RowRuns* known = sel.KnownRuns(ranges);
  ASSERT_NE(known, nullptr);
  EXPECT_EQ(listed(*known), s.runs);
  EXPECT_TRUE(ranges.isEmpty()) << "known runs read nothing from Qt";
  agreesWithQt("known");
  sel.Forget();
  agreesWithQt("read from Qt");
  // Added to: the runs of both.
  sel.Select(runsOf({{20, 25}}), false);
  Runs both = s.runs;
  both.emplace_back(20, 25);
  EXPECT_EQ(qtRows(), listed(runsOf(both)));
  agreesWithQt("added to");
  // Some rows taken out in one change.
  sel.Deselect({0, 21, 22, 199});
  agreesWithQt("deselected");
}

// A column added while rows are selected (View > Columns): its cells are
// selected with their rows, whether the runs were known or read from Qt,
// and the selection is still known as runs of whole rows (what a paint
// reads); a column taken away again leaves the rows as they were.
TEST_P(ListSelectionShapes, AColumnAddedIsSelectedWithItsRows) {
  const Shape& s = GetParam();
  for (const bool known : {true, false}) {
    SCOPED_TRACE(known ? "runs known" : "read from Qt");
    model.SetColumnTypes({"name", "size", "kind"});
    sel.Select(runsOf(s.runs), true);
    if (!known) sel.Forget();
    model.SetColumnTypes({"name", "size", "kind", "created"});
    zvgui::RunPendingEvents();
    EXPECT_EQ(qtRows(), s.runs) << "each selected row selected in every column";
    for (const auto& [top, bottom] : s.runs)
      for (int r = top; r <= bottom; ++r) ASSERT_TRUE(qt.isSelected(model.index(r, 3))) << "row " << r;
    QItemSelection ranges;
    const RowRuns* runs = sel.KnownRuns(ranges);
    ASSERT_NE(runs, nullptr) << "whole rows";
    EXPECT_EQ(listed(*runs), s.runs);
    agreesWithQt("a column added");
    model.SetColumnTypes({"name", "size", "kind"});
    EXPECT_EQ(qtRows(), s.runs);
    agreesWithQt("taken away again");
  }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ListSelectionShapes, ::testing::ValuesIn(shapes()), zvtest::CaseName<Shape>);

TEST_F(ListSelectionTest, KnownRunsGoWithAChangeOfTheRowsOrOfTheSelection) {
  sel.Select(runsOf({{10, 19}, {50, 59}}), true);
  // Rows inserted above: Qt's selection follows them; the runs known
  // before would be ten rows off.
  std::vector<FileListModel::Row> more(10);
  model.InsertRows(0, std::move(more));
  EXPECT_EQ(qtRows(), (Runs{{20, 29}, {60, 69}}));
  agreesWithQt("after an insertion");
  // A change of the selection made past it.
  sel.Select(runsOf({{0, 4}}), true);
  qt.select(model.index(100, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
  agreesWithQt("after a change made past it");
  sel.Select(runsOf({{0, 4}}), true);
  model.RemoveRowRanges(runsOf({{1, 2}, {30, 40}}));
  EXPECT_EQ(qtRows(), (Runs{{0, 2}}));
  agreesWithQt("after a removal");
}

TEST_F(ListSelectionTest, RangesThatMissAColumnAreNoWholeRows) {
  qt.select(QItemSelection(model.index(3, 0), model.index(5, 2)), QItemSelectionModel::Select);
  QItemSelection ranges;
  RowRuns runs;
  ASSERT_TRUE(sel.WholeRowRuns(qt.selection(), runs));
  EXPECT_EQ(listed(runs), (Runs{{3, 5}}));
  qt.select(QItemSelection(model.index(8, 0), model.index(8, 1)), QItemSelectionModel::Select);
  EXPECT_FALSE(sel.WholeRowRuns(qt.selection(), runs));
  EXPECT_EQ(sel.KnownRuns(ranges), nullptr);
  EXPECT_EQ(ranges.size(), 2) << "the ranges read, for the caller";
  // Runs not of the list's rows are not known as its selection.
  sel.Know(runsOf({{190, 205}}));
  EXPECT_EQ(sel.KnownRuns(ranges), nullptr);
}

struct Closing {
  const char* name;
  Runs selected, gone;
  int current;       // the current row before (-1: none)
  int currentAfter;  // and after
};

const Closing kClosings[] = {
    {"nothing selected", {}, {{3, 5}}, -1, -1},
    {"apart from the rows that go", {{0, 1}, {20, 30}}, {{5, 9}, {40, 49}}, 25, 20},
    {"inside the rows that go", {{6, 8}}, {{5, 9}}, 7, 4},
    {"across the rows that go", {{2, 12}, {38, 60}}, {{5, 9}, {40, 49}}, 45, 34},
    {"every row, two folders", {{0, 199}}, {{11, 20}, {101, 150}}, 0, 0},
    {"the current row in the second folder", {{100, 199}}, {{11, 20}, {101, 150}}, 120, 90},
};

void PrintTo(const Closing& c, std::ostream* os) { *os << c.name; }

class ListSelectionClosing : public ListSelectionTest, public ::testing::WithParamInterface<Closing> {};

TEST_P(ListSelectionClosing, SetAsideComesBackAsTheRowsThatStay) {
  const Closing& c = GetParam();
  sel.Select(runsOf(c.selected), true);
  if (c.current >= 0) qt.setCurrentIndex(model.index(c.current, 0), QItemSelectionModel::NoUpdate);
  const RowRuns gone = runsOf(c.gone);
  const Runs expected = listed(runsOf(c.selected).AfterRemoval(gone));
  sel.SetAside(gone);
  model.RemoveRowRanges(gone);
  sel.Back(gone);
  EXPECT_EQ(qtRows(), expected);
  agreesWithQt("after the closing");
  EXPECT_EQ(qt.currentIndex().isValid() ? qt.currentIndex().row() : -1, c.currentAfter);
  sel.Forget();
  agreesWithQt("read from Qt");
}

INSTANTIATE_TEST_SUITE_P(Closings, ListSelectionClosing, ::testing::ValuesIn(kClosings), zvtest::CaseName<Closing>);

// A selection of thousands of runs: every fourth row, and the folder rows
// at 10, 30, 50, ... whose next three rows close (the runs 11-13, 31-33,
// ...).
class ListSelectionManyClosing : public ListSelectionTest {
 protected:
  static constexpr int kRows = 6000;
  ListSelectionManyClosing() : ListSelectionTest(kRows) {
    std::vector<RowRuns::Run> runs;
    for (int r = 0; r < kRows; r += 4) runs.emplace_back(r, r);
    for (int f = 10; f + 3 < kRows; f += 20) {
      runs.emplace_back(f, f);
      gone.Add(f + 1, f + 3);
    }
    selected = RowRuns::Joined(std::move(runs));
    EXPECT_GT(selected.size(), size_t(ListSelection::kRunsHeldAbove)) << "more runs than go back at once";
  }
  // Closes the folders as the tree does; the current row before is
  // `current`.
  void close(int current) {
    select(current);
    closeSelected();
  }
  void select(int current) {
    sel.Select(selected, true);
    qt.setCurrentIndex(model.index(current, 0), QItemSelectionModel::NoUpdate);
  }
  void closeSelected() {
    sel.SetAside(gone);
    model.RemoveRowRanges(gone);
    sel.Back(gone);
  }
  RowRuns selected, gone;
};

// How a selection of thousands of runs is held when the folders close.
struct HeldBefore {
  const char* name;
  std::function<void(ListSelection&)> hold;
};

const HeldBefore kHeldBefore[] = {
    {"as runs", [](ListSelection&) {}},
    {"in Qt's form, its runs known", [](ListSelection& s) { s.BackNow(); }},
    {"in Qt's form only",
     [](ListSelection& s) {
       s.BackNow();
       s.Forget();
     }},
};

void PrintTo(const HeldBefore& h, std::ostream* os) { *os << h.name; }

class ListSelectionManyHeld : public ListSelectionManyClosing, public ::testing::WithParamInterface<HeldBefore> {};

TEST_P(ListSelectionManyHeld, ComesBackAsTheRowsThatStayHeldAsRunsUntilQtsFormIsAskedFor) {
  select(52);  // a row that goes (in the folder at 50)
  EXPECT_TRUE(sel.HeldAsRuns()) << "thousands of runs are held as runs";
  EXPECT_FALSE(qt.hasSelection());
  GetParam().hold(sel);
  zvgui::RunPendingEvents();
  int changes = 0;
  QObject::connect(&qt, &QItemSelectionModel::selectionChanged, [&] { ++changes; });
  closeSelected();
  const Runs expected = listed(selected.AfterRemoval(gone));
  EXPECT_EQ(listed(sel.Runs()), expected);
  EXPECT_EQ(size_t(sel.Count()), selected.AfterRemoval(gone).Count());
  EXPECT_EQ(sel.First(), expected.front().first);
  zvgui::RunPendingEvents();
  EXPECT_TRUE(sel.HeldAsRuns()) << "no later turn hands them to Qt by itself";
  EXPECT_FALSE(qt.hasSelection());
  EXPECT_EQ(changes, 1) << "told once: of Qt's ranges cleared, or of the held rows that went";
  EXPECT_EQ(qt.currentIndex().row(), 50 - 2 * 3) << "the current row hands over to its folder's row";
  sel.BackNow();
  EXPECT_FALSE(sel.HeldAsRuns());
  EXPECT_EQ(qtRows(), expected);
  agreesWithQt("in Qt's form");
  EXPECT_EQ(changes, 2) << "put in Qt's form once";
  sel.Forget();
  agreesWithQt("read from Qt");
}

INSTANTIATE_TEST_SUITE_P(Holds, ListSelectionManyHeld, ::testing::ValuesIn(kHeldBefore), zvtest::CaseName<HeldBefore>);

// Qt's Shift+arrow over the held runs: its range from the anchor to the
// current row, rows `top` to `bottom`, made Qt's current selection.
void selectFromAnchor(FileListModel& m, QItemSelectionModel& q, ListSelection& s, int top, int bottom) {
  s.KeepHeldUnder([&] {
    q.select(QItemSelection(m.index(top, 0), m.index(bottom, 0)),
             QItemSelectionModel::SelectCurrent | QItemSelectionModel::Rows);
  });
}

Runs withRows(const RowRuns& runs, int top, int bottom) {
  std::vector<RowRuns::Run> all(runs.begin(), runs.end());
  all.emplace_back(top, bottom);
  return listed(RowRuns::Joined(std::move(all)));
}

// What may come while the selection is held as runs: it meets the
// selection as it would had Qt held it all along.
struct BeforeBack {
  const char* name;
  std::function<void(FileListModel&, QItemSelectionModel&, ListSelection&)> act;
  std::function<Runs(const RowRuns& after)> expected;  // from the rows that stayed selected
};

const BeforeBack kBeforeBack[] = {
    {"rows go in above (an opening's slice)",
     [](FileListModel& m, QItemSelectionModel&, ListSelection&) {
       m.InsertRows(2, std::vector<FileListModel::Row>(5));
     },
     [](const RowRuns& after) {
       RowRuns moved;
       for (const auto& [top, bottom] : after) {
         if (top < 2 && bottom >= 2) {  // a run across the rows that go in
           moved.Add(top, 1);
           moved.Add(7, bottom + 5);
         } else {
           moved.Add(top < 2 ? top : top + 5, bottom < 2 ? bottom : bottom + 5);
         }
       }
       return listed(moved);
     }},
    {"a row goes (a folder closing alone)",
     [](FileListModel& m, QItemSelectionModel&, ListSelection&) { m.RemoveRowRange(0, 1); },
     [](const RowRuns& after) { return listed(after.AfterRemoval(RowRuns::Of({0}))); }},
    {"more folders close together",
     [](FileListModel& m, QItemSelectionModel&, ListSelection& s) {
       const RowRuns more = RowRuns::Of({5, 6, 7});
       s.SetAside(more);
       m.RemoveRowRanges(more);
       s.Back(more);
     },
     [](const RowRuns& after) {
       return listed(after.AfterRemoval(RowRuns::Of({5, 6, 7})));
     }},
    {"a row is added to the selection",
     [](FileListModel&, QItemSelectionModel&, ListSelection& s) {
       s.Change(RowRuns::Of({1}), QItemSelectionModel::Select);
     },
     [](const RowRuns& after) {
       std::vector<RowRuns::Run> runs(after.begin(), after.end());
       runs.emplace_back(1, 1);
       return listed(RowRuns::Joined(std::move(runs)));
     }},
    {"replaced by a few rows",
     [](FileListModel&, QItemSelectionModel&, ListSelection& s) {
       s.Select(RowRuns::Of({3, 4}), true);
     },
     [](const RowRuns&) {
       return Runs{{3, 4}};
     }},
    {"Qt's selection is changed past it",
     [](FileListModel& m, QItemSelectionModel& q, ListSelection&) {
       q.select(QItemSelection(m.index(3, 0), m.index(3, 2)), QItemSelectionModel::ClearAndSelect);
     },
     [](const RowRuns&) {
       return Runs{{3, 3}};
     }},
    {"Shift's range over them",
     [](FileListModel& m, QItemSelectionModel& q, ListSelection& s) { selectFromAnchor(m, q, s, 1, 9); },
     [](const RowRuns& after) { return withRows(after, 1, 9); }},
    {"cleared (Escape)", [](FileListModel&, QItemSelectionModel&, ListSelection& s) { s.Clear(); },
     [](const RowRuns&) { return Runs{}; }},
    {"Shift's range over them, then cleared",
     [](FileListModel& m, QItemSelectionModel& q, ListSelection& s) {
       selectFromAnchor(m, q, s, 1, 9);
       s.Clear();
     },
     [](const RowRuns&) { return Runs{}; }},
    {"Shift's range, then a narrower one",
     [](FileListModel& m, QItemSelectionModel& q, ListSelection& s) {
       selectFromAnchor(m, q, s, 1, 9);
       selectFromAnchor(m, q, s, 1, 3);
     },
     [](const RowRuns& after) { return withRows(after, 1, 3); }},
    {"Shift's range, then rows go in above",
     [](FileListModel& m, QItemSelectionModel& q, ListSelection& s) {
       selectFromAnchor(m, q, s, 5, 9);
       m.InsertRows(0, std::vector<FileListModel::Row>(2));
     },
     [](const RowRuns& after) { return listed(runsOf(withRows(after, 5, 9)).AfterInsertion(0, 2)); }},
    {"Shift's range, then more folders close together",
     [](FileListModel& m, QItemSelectionModel& q, ListSelection& s) {
       selectFromAnchor(m, q, s, 1, 9);
       const RowRuns more = RowRuns::Of({5, 6, 7});
       s.SetAside(more);
       m.RemoveRowRanges(more);
       s.Back(more);
     },
     [](const RowRuns& after) {
       return listed(runsOf(withRows(after, 1, 9)).AfterRemoval(RowRuns::Of({5, 6, 7})));
     }},
};

void PrintTo(const BeforeBack& b, std::ostream* os) { *os << b.name; }

class ListSelectionBeforeBack : public ListSelectionManyClosing, public ::testing::WithParamInterface<BeforeBack> {};

TEST_P(ListSelectionBeforeBack, MeetsTheRowsThatStayedSelected) {
  close(0);
  ASSERT_TRUE(sel.HeldAsRuns());
  GetParam().act(model, qt, sel);
  const Runs expected = GetParam().expected(selected.AfterRemoval(gone));
  EXPECT_EQ(listed(sel.Runs()), expected) << "at once";
  zvgui::RunPendingEvents();
  EXPECT_EQ(listed(sel.Runs()), expected) << "once the loop ran";
  sel.BackNow();
  EXPECT_FALSE(sel.HeldAsRuns());
  EXPECT_EQ(qtRows(), expected) << "in Qt's form";
  agreesWithQt("in Qt's form");
}

INSTANTIATE_TEST_SUITE_P(Changes, ListSelectionBeforeBack, ::testing::ValuesIn(kBeforeBack),
                         zvtest::CaseName<BeforeBack>);

// Shift's ranges over the held runs, with rows going in or out between,
// against Qt holding the same runs all along (a second selection model of
// the same rows, handed the runs at the close): after each step the same
// rows; Shift's range Qt's current selection alone meanwhile, not merged by
// a settling; handed over, Qt's selection is the same, and a Shift+arrow
// after it replaces the same current selection (the latest range, or none
// once rows went in or out).
TEST_F(ListSelectionManyClosing, ShiftsRangesOverHeldRunsSelectAsQtHoldingThemWould) {
  struct Step {
    enum { Shift, Insert, Remove } what;
    int a, b;  // Shift: rows a to b; Insert: b rows at a; Remove: b rows from a
  };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"one range", {{Step::Shift, 1, 3}}},
      {"narrowed", {{Step::Shift, 1, 9}, {Step::Shift, 1, 3}}},
      {"past the anchor", {{Step::Shift, 3, 9}, {Step::Shift, 1, 3}}},
      {"rows go in above, then narrowed", {{Step::Shift, 5, 9}, {Step::Insert, 0, 2}, {Step::Shift, 7, 8}}},
      {"rows go in inside, then narrowed", {{Step::Shift, 1, 9}, {Step::Insert, 4, 2}, {Step::Shift, 1, 3}}},
      {"a row goes inside, then narrowed", {{Step::Shift, 1, 9}, {Step::Remove, 2, 1}, {Step::Shift, 1, 3}}},
      {"rows go in below", {{Step::Shift, 1, 9}, {Step::Insert, 500, 3}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    close(0);
    ASSERT_TRUE(sel.HeldAsRuns());
    QItemSelectionModel ref(&model);
    {
      QItemSelection all;
      for (const auto& [top, bottom] : sel.Runs()) all.select(model.index(top, 0), model.index(bottom, 2));
      ref.select(all, QItemSelectionModel::Select);
      ref.select(QItemSelection(), QItemSelectionModel::Select);
    }
    // The rows of a selection model's ranges (each of whole rows).
    auto rowsOf = [](const QItemSelectionModel& q) {
      std::vector<RowRuns::Run> runs;
      for (const QItemSelectionRange& r : q.selection()) runs.emplace_back(r.top(), r.bottom());
      return listed(RowRuns::Joined(std::move(runs)));
    };
    auto refRows = [&] { return rowsOf(ref); };
    auto shift = [&](QItemSelectionModel& q, int top, int bottom) {
      q.select(QItemSelection(model.index(top, 0), model.index(bottom, 0)),
               QItemSelectionModel::SelectCurrent | QItemSelectionModel::Rows);
    };
    for (const Step& step : c.steps) {
      switch (step.what) {
        case Step::Shift:
          sel.KeepHeldUnder([&] { shift(qt, step.a, step.b); });
          shift(ref, step.a, step.b);
          EXPECT_TRUE(sel.HeldUnderCurrent());
          EXPECT_EQ(rowsOf(qt), (Runs{{step.a, step.b}})) << "Qt holds Shift's range alone";
          break;
        case Step::Insert: model.InsertRows(step.a, std::vector<FileListModel::Row>(size_t(step.b))); break;
        case Step::Remove: model.RemoveRowRange(step.a, step.b); break;
      }
      EXPECT_TRUE(sel.HeldAsRuns());
      const Runs want = refRows();
      EXPECT_EQ(listed(sel.Runs()), want);
      EXPECT_EQ(size_t(sel.Count()), runsOf(want).Count());
      EXPECT_EQ(sel.First(), want.front().first);
      for (int r = 0; r < 20; ++r) EXPECT_EQ(sel.IsSelected(r), ref.isRowSelected(r)) << "row " << r;
      sel.Settle();
      zvgui::RunPendingEvents();
    }
    sel.BackNow();
    EXPECT_FALSE(sel.HeldAsRuns());
    EXPECT_FALSE(sel.HeldUnderCurrent());
    EXPECT_EQ(rowsOf(qt), refRows()) << "handed over";
    EXPECT_EQ(listed(sel.Runs()), refRows()) << "handed over";
    shift(qt, 1, 2);
    shift(ref, 1, 2);
    EXPECT_EQ(rowsOf(qt), refRows()) << "Shift+arrow after the hand-over";
    agreesWithQt("Shift+arrow after the hand-over");
    // The rows as they were, for the next case.
    model.SetRows(std::vector<FileListModel::Row>(size_t(kRows)));
  }
}

TEST_F(ListSelectionTest, TheKeptSelectionIsPutBackAsItWas) {
  sel.Select(runsOf({{2, 4}, {9, 9}}), true);
  sel.Keep();
  sel.Select(runsOf({{3, 3}}), true);
  std::vector<bool> puttingBack;
  QObject::connect(&qt, &QItemSelectionModel::selectionChanged, [&] { puttingBack.push_back(sel.PuttingBack()); });
  sel.PutBack();
  EXPECT_EQ(qtRows(), (Runs{{2, 4}, {9, 9}}));
  agreesWithQt("put back");
  EXPECT_EQ(puttingBack, std::vector<bool>{true}) << "its change is told as putting back";
  EXPECT_FALSE(sel.PuttingBack());
}

}  // namespace

// Folders closing over many rows: the rows that go are moved aside and let
// go of on a pool thread, and their room, back empty, takes the rows of the
// next such closing (its pages written already), whether several ranges go
// or one. The rows and the selection end as if each room were new.
class ListSelectionRoomTest : public ListSelectionTest {
 protected:
  ListSelectionRoomTest() : ListSelectionTest(60000) {}
};

TEST_F(ListSelectionRoomTest, AClosingOfManyRowsTakesTheRoomTheLastOneLeft) {
  // Each row's number kept in its display (no item) to follow it.
  std::vector<FileListModel::Row> rows(60000);
  for (size_t r = 0; r < rows.size(); ++r) rows[r].d = std::make_shared<DisplayItem>(nullptr, int(r), nullptr, false);
  model.SetRows(std::move(rows));
  auto numbers = [&] {
    std::vector<int> out;
    for (const FileListModel::Row& r : model.Rows()) out.push_back(r.d->indentLevel);
    return out;
  };
  struct Step {
    Runs gone;
    Runs selected;
  };
  // Several ranges, then several again, then one range (a folder closing on
  // its own).
  const Step steps[] = {
      {{{100, 9999}, {10100, 19999}}, {{50, 50}, {100, 100}, {10050, 10060}, {25000, 25009}}},
      {{{1, 5000}, {5100, 11000}}, {{0, 0}, {5050, 5055}, {11001, 11001}}},
      {{{1000, 12999}}, {{999, 1000}, {12999, 13001}}},
  };
  const FileListModel::Row* firstRoom = nullptr;
  for (const Step& s : steps) {
    std::vector<int> expected = numbers();
    const RowRuns gone = runsOf(s.gone);
    for (auto g = s.gone.rbegin(); g != s.gone.rend(); ++g)
      expected.erase(expected.begin() + g->first, expected.begin() + g->second + 1);
    sel.Select(runsOf(s.selected), true);
    if (s.gone.size() > 1) {
      std::vector<FileListModel::Row> room = model.RoomForRemoval(gone);
      ASSERT_GE(room.capacity(), gone.Count());
      if (firstRoom) EXPECT_EQ(room.data(), firstRoom) << "the first closing's room, taken again";
      sel.SetAside(gone);
      model.RemoveRowRanges(gone, std::move(room));
      sel.Back(gone);
    } else {
      model.RemoveRowRange(gone.front().first, gone.front().second - gone.front().first + 1);
      EXPECT_EQ(TestPeer<FileListModel>::SpareRoom(model), nullptr) << "taken by the removal";
    }
    EXPECT_EQ(numbers(), expected);
    EXPECT_EQ(qtRows(), listed(runsOf(s.selected).AfterRemoval(gone)));
    agreesWithQt("after the closing");
    // The room comes back once the pool thread has let go of the rows.
    ZV_TRY_VERIFY(TestPeer<FileListModel>::SpareRoom(model) != nullptr);
    if (!firstRoom) firstRoom = TestPeer<FileListModel>::SpareRoom(model);
    EXPECT_EQ(TestPeer<FileListModel>::SpareRoom(model), firstRoom);
  }
}
