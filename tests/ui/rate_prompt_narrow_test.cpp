// The rate prompt on a screen narrower than its designed width (288 x 384:
// a 540 x 720 screen that the toolkit scales by about 1.9): the window
// within the screen's room, its text and buttons whole inside it.
#include <QApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <cstdlib>

#include "core/AppServices.h"
#include "core/SmartPreferences.h"
#include "ui/PleaseRateThisAppWin.h"
#include "zvgui/AtFontSizes.h"

namespace {

// The test's own screen: the offscreen platform reads it from this file.
// Set before main creates the application.
const bool kScreen = [] {
  ::setenv("QT_QPA_PLATFORM", "offscreen:configfile=" ZV_SOURCE_DIR "/tests/support/offscreen-288x384.json", 1);
  return true;
}();

TEST(RatePromptNarrowScreen, StaysWithinTheScreenWithItsTextAndButtonsWhole) {
  ASSERT_TRUE(kScreen);
  const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_LT(avail.width(), 300) << "the test's screen was not set up";
  zvgui::AtFontSizes({9, 17}, [&](int) {
    PleaseRateThisAppWin* prompt = PleaseRateThisAppWin::Instance();
    prompt->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(prompt));
    EXPECT_TRUE(avail.contains(prompt->frameGeometry())) << "the prompt past its screen's edge";
    const QRect inside(QPoint(0, 0), prompt->size());
    QLabel* text = prompt->Label2;
    EXPECT_GE(text->height(), text->heightForWidth(text->width()));
    EXPECT_TRUE(inside.contains(text->geometry()));
    QRect taken = text->geometry();
    for (QPushButton* b : {prompt->doNotRateBut, prompt->maybeLaterBut, prompt->rateNowBut}) {
      SCOPED_TRACE(b->text().toStdString());
      EXPECT_TRUE(inside.contains(b->geometry()));
      EXPECT_GE(b->height(), b->fontMetrics().height() + 8);
      EXPECT_GE(b->width(), b->fontMetrics().horizontalAdvance(b->text()) + 8) << "its caption cut";
      EXPECT_FALSE(taken.intersects(b->geometry())) << "overlaps the text or another button";
      taken = taken.united(b->geometry());
    }
    QPointer<PleaseRateThisAppWin> gone(prompt);
    prompt->FileClose();
    QTRY_VERIFY(gone.isNull());
  });
}

}  // namespace
