// The find window on a small screen (540 x 720, set up below before the
// application starts) at a large desktop font: it opens within the screen,
// its where pop-up and the search row give way, and the search field and the
// Find button stay inside it.
#include <QApplication>
#include <QFont>
#include <QLayout>
#include <QProgressBar>
#include <QScreen>
#include <cstdlib>

#include "FindWinFixture.h"
#include "ui/AddChoiceButton.h"
#include "ui/ControlGeometry.h"
#include "ui/SmallLabel.h"
#include "zvgui/AtFontSizes.h"
#include "zvtest/TempTree.h"

namespace {

// The test's own screen: the offscreen platform reads its screens from this
// file. Set before main creates the application.
const bool kSmallScreen = [] {
  ::setenv("QT_QPA_PLATFORM", "offscreen:configfile=" ZV_SOURCE_DIR "/tests/support/offscreen-540x720.json", 1);
  return true;
}();

bool inside(const QWidget* window, const QWidget* w) {
  return window->rect().contains(QRect(w->mapTo(window, QPoint()), w->size()));
}

TEST_F(FindWinTest, OnASmallScreenAtALargeFontTheWindowFitsAndItsFieldsGiveWay) {
  ASSERT_TRUE(kSmallScreen);
  const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_EQ(avail.size(), QSize(540, 720)) << "the test's screen was not set up";
  zvgui::AtFontSizes({9, 17}, [&](int) {
    FindWin w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTest::keyClicks(w.rows()->objText(), "report");
    EXPECT_LE(w.frameGeometry().width(), avail.width());
    EXPECT_LE(w.frameGeometry().height(), avail.height());
    EXPECT_LE(w.minimumWidth(), avail.width()) << "the window could not be made to fit";
    EXPECT_TRUE(inside(&w, w.findBut())) << "the Find button past the window's edge";
    EXPECT_TRUE(inside(&w, w.wherePop()));
    QWidget* field = w.rows()->objText();
    EXPECT_TRUE(inside(&w, field)) << "the search field past the window's edge";
    EXPECT_GE(field->width(), 8 * field->fontMetrics().averageCharWidth()) << "the search field too narrow to read";
  });
}

// The small print (the help line, the status line, "Items Found:" and the
// count) is the designed 10 px at the designed font and grows with a larger
// one; while a search runs, the line under the rows shows the count and the
// Stop button side by side within the window, whatever else gives way.
TEST_F(FindWinTest, TheSmallPrintFollowsTheFontAndTheCountLineFits) {
  ASSERT_TRUE(kSmallScreen);
  zvtest::TempTree tree;
  for (int f = 0; f < 20; ++f) tree.file("report" + std::to_string(f));
  zvgui::AtFontSizes({9, 17}, [&](int points) {
    FindWin* w = MakeWindow(tree.root(), "report");
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    const int small = points == 9 ? 10 : 19;  // 10 x 17 / 9, rounded
    EXPECT_EQ(UITools::ScaledToFont(10), small);
    for (const SmallLabel* label : w->findChildren<SmallLabel*>()) {
      SCOPED_TRACE(label->objectName().toStdString());
      EXPECT_EQ(label->font().pixelSize(), small);
    }
    EXPECT_GE(w->helpLbl()->height(), w->helpLbl()->fontMetrics().height()) << "the help line cut";

    bool checked = false;
    QObject::connect(w, &FindWin::searchStarted, w, [&] {
      w->layout()->activate();
      std::vector<const QWidget*> line;
      for (const QWidget* c :
           std::initializer_list<const QWidget*>{w->addChoiceBut(), w->itemsFoundTxt(), w->counterTxt(), w->findBut()})
        if (c->isVisible()) line.push_back(c);
      for (const QWidget* busy : w->findChildren<QProgressBar*>())
        if (busy->isVisible()) line.push_back(busy);
      EXPECT_TRUE(w->counterTxt()->isVisible());
      EXPECT_TRUE(inside(w, w->counterTxt()));
      EXPECT_TRUE(inside(w, w->findBut())) << "Stop past the window's edge";
      EXPECT_GE(w->counterTxt()->width(), w->counterTxt()->minimumSizeHint().width()) << "the count cut";
      for (size_t a = 0; a < line.size(); ++a)
        for (size_t b = a + 1; b < line.size(); ++b) {
          const QRect ra(line[a]->mapTo(w, QPoint()), line[a]->size()),
              rb(line[b]->mapTo(w, QPoint()), line[b]->size());
          EXPECT_FALSE(ra.intersects(rb))
              << line[a]->metaObject()->className() << " over " << line[b]->metaObject()->className();
        }
      checked = true;
    });
    QTest::mouseClick(w->findBut(), Qt::LeftButton);
    EXPECT_TRUE(checked);
    ZV_TRY_EQ(opened.size(), size_t(1));
    opened.clear();
    delete w;
  });
}

}  // namespace
