// The collectors hear of every change of the rows a view shows (scrolling,
// resizing, a refill), once per change, and of nothing else.
#include <QListView>
#include <QScrollBar>
#include <QStringListModel>
#include <QtTest/QTest>
#include "zvgui/Wait.h"
#include "zvgui/peers/VisibleRowsWatchPeer.h"
#include <gtest/gtest.h>

#include "windows/results/VisibleRowsWatch.h"

namespace {

QStringList Rows(int n) {
  QStringList l;
  for (int i = 0; i < n; ++i) l << QString("row %1").arg(i);
  return l;
}

struct Fixture {
  Fixture() : model(Rows(1000)) {
    view.setModel(&model);
    view.resize(200, 200);
    watch = new VisibleRowsWatch(&view, [this] { ++reports; });
    view.show();
  }
  QStringListModel model;
  QListView view;
  VisibleRowsWatch* watch;
  int reports = 0;
};

TEST(VisibleRowsWatch, ReportsEachChangeOfTheRowsOnShowOnce) {
  Fixture f;
  ZV_TRY_EQ(f.reports, 1);  // the first rows on show

  // Many scroll steps within one turn: one report.
  for (int v = 10; v <= 500; v += 10) f.view.verticalScrollBar()->setValue(v);
  ZV_TRY_EQ(f.reports, 2);

  // Back and forth to where it was: nothing on show changed.
  f.view.verticalScrollBar()->setValue(0);
  f.view.verticalScrollBar()->setValue(500);
  int before = f.reports;
  ZV_TRY_VERIFY(!TestPeer<VisibleRowsWatch>::CheckPending(*f.watch));
  EXPECT_EQ(f.reports, before);

  f.view.resize(200, 400);  // more rows on show
  ZV_TRY_EQ(f.reports, before + 1);

  f.model.setStringList(Rows(1000));  // a refill: same positions, other items
  ZV_TRY_EQ(f.reports, before + 2);

  f.model.insertRows(0, 3);
  ZV_TRY_EQ(f.reports, before + 3);
}

TEST(VisibleRowsWatch, ARangeToldByItsOwnerIsReportedWhenItChanges) {
  QObject owner;
  int reports = 0;
  auto* watch = new VisibleRowsWatch(&owner, [&] { ++reports; });
  watch->SetVisibleRange(0, 11);
  watch->SetVisibleRange(0, 11);
  EXPECT_EQ(reports, 1);
  watch->SetVisibleRange(12, 23);
  EXPECT_EQ(reports, 2);
  watch->SetVisibleRange(-1, -1);  // nothing on show: nothing to put first
  EXPECT_EQ(reports, 2);
  EXPECT_EQ(TestPeer<VisibleRowsWatch>::ReportCount(*watch), 2);
}

}  // namespace
