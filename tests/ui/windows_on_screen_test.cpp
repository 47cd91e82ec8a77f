// Every window within the screen it is placed on (two screens, set up below
// before the application starts: a small main one, 540 x 720, and a large
// one, 1600 x 1000, beside it): the geometry a window gets (table), and the
// application-wide fitting of windows as they are shown.
#include <QApplication>
#include <QDialog>
#include <QGuiApplication>
#include <QScreen>
#include <QtTest/QTest>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

#include "ui/WindowUtilities.h"
#include "zvtest/Try.h"

namespace {

const bool kTwoScreens = [] {
  ::setenv("QT_QPA_PLATFORM", "offscreen:configfile=" ZV_SOURCE_DIR "/tests/support/offscreen-540x720-1600x1000.json",
           1);
  return true;
}();

std::string text(const QRect& r) {
  return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
         std::to_string(r.height());
}

TEST(WindowsOnScreen, TheScreenAWindowIsPlacedOnDecides) {
  const std::vector<QRect> screens = {QRect(0, 0, 540, 720), QRect(540, 0, 1600, 1000)};
  const QMargins frame(1, 24, 1, 1);  // a title bar of 24
  struct Case {
    const char* name;
    QRect content, expected;
  } cases[] = {
      {"a stored size the large screen has room for", QRect(700, 100, 900, 800), QRect(700, 100, 900, 800)},
      {"taller than the large screen", QRect(700, 100, 900, 1400), QRect(700, 24, 900, 975)},
      {"wider than the small screen: its close box on it", QRect(0, 0, 800, 600), QRect(1, 24, 538, 600)},
      {"its title bar above the top", QRect(100, 10, 300, 400), QRect(100, 24, 300, 400)},
      {"past the bottom: moved up, not shrunk", QRect(100, 500, 300, 400), QRect(100, 319, 300, 400)},
      {"mostly on the large screen", QRect(400, 100, 400, 300), QRect(541, 100, 400, 300)},
      {"on no screen: the nearest", QRect(3000, 100, 400, 300), QRect(1739, 100, 400, 300)},
      {"within its screen: unchanged", QRect(20, 60, 500, 600), QRect(20, 60, 500, 600)},
  };
  for (const Case& c : cases)
    EXPECT_EQ(text(WindowUtilities::FittedOnScreen(c.content, frame, screens)), text(c.expected)) << c.name;
}

// Windows shown anywhere in the program, a dialog too large for the small
// screen, a panel past its edge, a sheet wider than the small screen and a
// window on the large screen, come out
// within the screen each is on, a size that screen has room for kept.
TEST(WindowsOnScreen, EveryWindowShownIsFittedOnItsScreen) {
  ASSERT_TRUE(kTwoScreens);
  ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the test's screens were not set up";
  QRect small, large;
  for (QScreen* s : QGuiApplication::screens())
    (s->geometry().width() == 1600 ? large : small) = s->availableGeometry();
  WindowUtilities::FitEveryWindowOnScreen();
  WindowUtilities::FitEveryWindowOnScreen();  // once is enough; twice does no harm

  auto dialog = std::make_unique<QDialog>();
  dialog->resize(900, 900);
  dialog->move(10, 10);
  auto panel = std::make_unique<QWidget>(nullptr, Qt::Tool);
  panel->setGeometry(0, 300, 800, 600);
  auto tall = std::make_unique<QWidget>();
  tall->setGeometry(700, 30, 900, 900);
  // A sheet flagged a dialog too: its type is then Qt::Drawer.
  auto sheet = std::make_unique<QDialog>(nullptr, Qt::Sheet | Qt::Dialog);
  sheet->setMinimumSize(600, 300);
  sheet->move(0, 100);
  for (QWidget* w :
       {static_cast<QWidget*>(dialog.get()), panel.get(), tall.get(), static_cast<QWidget*>(sheet.get())}) {
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  }
  ZV_TRY_ASSERT(small.contains(dialog->frameGeometry()));
  ZV_TRY_ASSERT(small.contains(panel->frameGeometry()));
  ZV_TRY_ASSERT(small.contains(sheet->frameGeometry()));
  EXPECT_TRUE(large.contains(tall->frameGeometry())) << text(tall->frameGeometry());
  EXPECT_EQ(tall->size(), QSize(900, 900));
  // A minimum larger than the screen gives way.
  auto wide = std::make_unique<QWidget>();
  wide->setMinimumSize(700, 800);
  wide->move(0, 0);
  wide->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(wide.get()));
  ZV_TRY_ASSERT(small.contains(wide->frameGeometry()));
}

}  // namespace
