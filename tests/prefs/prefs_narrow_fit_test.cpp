// The preferences window on a screen narrower than its content's least
// width (288 x 384: a 540 x 720 screen that the toolkit scales by about 1.9):
// the window stays within the screen and every part of its content can be
// scrolled into view, none of it squeezed or cut.
#include <QAbstractButton>
#include <QApplication>
#include <QFont>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <cstdlib>

#include "zvgui/AtFontSizes.h"
#include "zvgui/Wait.h"
#include "zvgui/peers/HotkeyRecorderPeer.h"

#include "core/AppServices.h"
#include "core/SmartPreferences.h"
#include "prefs/HotkeyRecorder.h"
#include "prefs/PrefsWin.h"

namespace {

// The test's own screen: the offscreen platform reads it from this file.
// Set before main creates the application.
const bool kScreen = [] {
  ::setenv("QT_QPA_PLATFORM", "offscreen:configfile=" ZV_SOURCE_DIR "/tests/support/offscreen-288x384.json", 1);
  return true;
}();

TEST(PrefsNarrowScreen, TheWindowStaysWithinTheScreenAndItsContentScrollsIntoView) {
  ASSERT_TRUE(kScreen);
  App::Prefs().RemoveAll();
  TestPeer<HotkeyRecorder>::SetAgentPath("/bin/true");
  HotkeyRecorder::mChosenHotkey.reset();
  HotkeyRecorder::gDidCheck = true;
  PrefsWin::Hooks().updaterAvailable = [] { return true; };
  const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_LT(avail.width(), 300) << "the test's screen was not set up";
  zvgui::AtFontSizes({9, 17}, [&](int) {
    PrefsWin* w = PrefsWin::Instance();
    PrefsWin::ShowInstance();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    EXPECT_TRUE(avail.contains(w->frameGeometry())) << "the window past its screen's edge";
    auto* area = w->findChild<QScrollArea*>();
    ASSERT_NE(area, nullptr);
    QWidget* content = area->widget();
    EXPECT_GE(content->width(), content->minimumSizeHint().width()) << "the content squeezed below its least width";
    EXPECT_TRUE(area->horizontalScrollBar()->isVisible()) << "content wider than its view that cannot be scrolled";
    EXPECT_GE(area->viewport()->width() + area->horizontalScrollBar()->maximum(), content->width())
        << "the content's right part out of reach";
    EXPECT_GE(area->viewport()->height() + area->verticalScrollBar()->maximum(), content->height())
        << "the content's lower part out of reach";
    int checked = 0;
    for (QWidget* c : content->findChildren<QWidget*>()) {
      if (!c->isVisibleTo(w)) continue;
      if (!qobject_cast<QLabel*>(c) && !qobject_cast<QAbstractButton*>(c) && !qobject_cast<QGroupBox*>(c)) continue;
      ++checked;
      const QRect inside(c->mapTo(content, QPoint()), c->size());
      EXPECT_TRUE(content->rect().contains(inside)) << c->objectName().toStdString() << " past the content's edge";
    }
    EXPECT_GE(checked, 20) << "the window's texts were not found";
    // What stays below the scrolled part is inside the window.
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
      if (!b->isVisibleTo(w) || content->isAncestorOf(b) || area->isAncestorOf(b)) continue;
      EXPECT_TRUE(w->rect().contains(QRect(b->mapTo(w, QPoint()), b->size())))
          << b->objectName().toStdString() << " past the window's edge";
    }
    w->close();
    ZV_TRY_VERIFY(PrefsWin::Existing() == nullptr);
  });
  PrefsWin::Hooks() = {};
  App::Prefs().RemoveAll();
}

}  // namespace
