// The find window on a wide screen (1600 x 1000, set up below before the
// application starts) at a small and a large desktop font: row 0's pop-ups
// take the widths their texts want, and the text field keeps its share of
// the row beside them.
#include <QApplication>
#include <QFont>
#include <QScopeGuard>
#include <QScreen>
#include <cstdlib>

#include "FindWinFixture.h"
#include "ui/FlowBetterPopupMenu.h"
#include "zvgui/AtFontSizes.h"

namespace {

// The test's own screen: the offscreen platform reads its screens from this
// file. Set before main creates the application.
const bool kWideScreen = [] {
  ::setenv("QT_QPA_PLATFORM", "offscreen:configfile=" ZV_SOURCE_DIR "/tests/support/offscreen-1600x1000.json", 1);
  return true;
}();

TEST_F(FindWinTest, OnAWideScreenTheTextFieldKeepsItsShareAtEveryFont) {
  ASSERT_TRUE(kWideScreen);
  ASSERT_EQ(QGuiApplication::primaryScreen()->availableGeometry().size(), QSize(1600, 1000))
      << "the test's screen was not set up";
  zvgui::AtFontSizes({9, 17}, [&](int) {
    FindWin w;
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    const FindCriteriaRows::Row& row = w.rows()->row(0);
    QWidget* field = row.objText;
    // Some 20 characters, as its designed 127 px hold at the designed font.
    EXPECT_GE(field->width(), 18 * field->fontMetrics().averageCharWidth())
        << "the value field squeezed by the pop-ups";
    EXPECT_GE(row.subjPop->width(), row.subjPop->FlowOptimalWidth()) << "the pop-ups got their widths";
    EXPECT_TRUE(w.rect().contains(QRect(field->mapTo(&w, QPoint()), field->size())));
  });
}

}  // namespace
