// The find window on a small screen (540 x 720, set up below before the
// application starts) at a large desktop font: it opens within the screen,
// its where pop-up and the search row give way, and the search field and the
// Find button stay inside it.
#include <QApplication>
#include <QFont>
#include <QScreen>
#include <cstdlib>

#include "FindWinFixture.h"
#include "zvgui/AtFontSizes.h"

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

}  // namespace
