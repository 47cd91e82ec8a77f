// The results window under pointer events that come in through the window,
// as a desktop's would, and keys sent where the focus is: after a click on
// the grid button the grid has the keys, not the cell-size slider above it.
#define QTEST_QPA_MOUSE_HANDLING
#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QSlider>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/AppServices.h"
#include "core/SmartPreferences.h"
#include "results/FindResults.h"
#include "tests/results/ResultsFixture.h"
#include "windows/results/FileGrid.h"
#include "windows/results/ResultsWin.h"
#include "zvgui/Wait.h"
#include "zvgui/peers/ResultsWinPeer.h"
#include "zvtest/Try.h"
#include "zvtest/TempTree.h"

namespace {

class ResultsWinInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App::Prefs().RemoveAll();
    for (const char* p : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
      tree.file(p, 10);
      paths.push_back(p);
    }
  }
  void TearDown() override {
    for (ResultsWin* w : ResultsWin::Instances()) w->close();
    ZV_TRY_ASSERT(ResultsWin::Instances().empty());
  }
  ResultsWin* open() {
    auto r = std::make_shared<FindResults>();
    for (const auto& p : paths) r->AddItem(rtest::ItemFor(tree.path(p)));
    ResultsWin* w = ResultsWin::Create(r, SaveableSearchInfo::CloneForResultsWin("input", {"/tmp", "-", "-"}, false));
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
    QApplication::setActiveWindow(w);
    return w;
  }
  static QAbstractButton* viewButton(ResultsWin* w, int page) {
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
      if (QButtonGroup* g = b->group(); g && g->id(b) == page && b->isVisible()) return b;
    return nullptr;
  }

  zvtest::TempTree tree;
  std::vector<std::string> paths;
};

TEST_F(ResultsWinInputTest, AfterAClickOnTheGridButtonTheKeysMoveTheGridsSelection) {
  ResultsWin* w = open();
  ZV_TRY_ASSERT(w->DataReady() && w->FlatModel()->Count() == 4);
  w->flatList()->setFocus();
  ZV_TRY_ASSERT(w->flatList()->hasFocus());
  w->flatList()->SetListIndex(1);

  QAbstractButton* gridButton = viewButton(w, 2);
  ASSERT_NE(gridButton, nullptr);
  QTest::mouseClick(gridButton, Qt::LeftButton, Qt::NoModifier, gridButton->rect().center());
  ASSERT_EQ(w->CurrentPage(), 2);
  FileGrid* grid = w->gridList();
  ZV_TRY_ASSERT(!TestPeer<ResultsWin>::CarryUnderWay(*w));
  ASSERT_EQ(grid->GetListIndex(), 1);
  EXPECT_EQ(QApplication::focusWidget(), grid);

  const int slider = w->gridSizeSlider()->value();
  for (Qt::Key key : {Qt::Key_Right, Qt::Key_End, Qt::Key_Home}) QTest::keyClick(QApplication::focusWidget(), key);
  EXPECT_EQ(grid->GetListIndex(), 2);
  EXPECT_EQ(w->gridSizeSlider()->value(), slider);

  // Back to the list: the list has the keys again.
  QAbstractButton* listButton = viewButton(w, 0);
  ASSERT_NE(listButton, nullptr);
  QTest::mouseClick(listButton, Qt::LeftButton, Qt::NoModifier, listButton->rect().center());
  ASSERT_EQ(w->CurrentPage(), 0);
  EXPECT_EQ(QApplication::focusWidget(), w->flatList());

  // A click on the slider still gives it the focus.
  QTest::mouseClick(gridButton, Qt::LeftButton, Qt::NoModifier, gridButton->rect().center());
  QTest::mouseClick(w->gridSizeSlider(), Qt::LeftButton, Qt::NoModifier, w->gridSizeSlider()->rect().center());
  EXPECT_EQ(QApplication::focusWidget(), w->gridSizeSlider());
}

}  // namespace
