// The results window on two screens (a small main one, 540 x 720, and a
// large one, 1600 x 1000, beside it; set up below before the application
// starts): a window placed on the large screen keeps the stored size that
// screen has room for, and one too large for it is fitted to that screen,
// not to the main one.
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QtTest/QTest>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>

#include "core/AppServices.h"
#include "core/PrefKeys.h"
#include "core/SmartPreferences.h"
#include "results/FindResults.h"
#include "tests/results/ResultsFixture.h"
#include "ui/AppShell.h"
#include "windows/results/ResultsWin.h"
#include "zvtest/TempTree.h"
#include "zvtest/Try.h"

namespace {

const bool kTwoScreens = [] {
  ::setenv("QT_QPA_PLATFORM", "offscreen:configfile=" ZV_SOURCE_DIR "/tests/support/offscreen-540x720-1600x1000.json",
           1);
  return true;
}();

TEST(ResultsWinTwoScreens, AStoredSizeIsKeptOnTheScreenThatHasRoomForIt) {
  ASSERT_TRUE(kTwoScreens);
  ASSERT_EQ(QGuiApplication::screens().size(), 2) << "the test's screens were not set up";
  QRect large;
  for (QScreen* s : QGuiApplication::screens())
    if (s->geometry().width() == 1600) large = s->availableGeometry();
  ASSERT_EQ(large, QRect(540, 0, 1600, 1000));
  zvtest::TempTree tree;
  tree.file("report.txt", 10);
  struct Case {
    const char* name;
    int storedHeight;
    bool fillsTheScreen;  // else it keeps the stored height
  } cases[] = {
      {"taller than the main screen, room on the large one", 900, false},
      {"taller than the large screen", 1400, true},
  };
  // The placement as the shell makes it: the stored place, on the large
  // screen.
  App::Shell().positionWindow = [](QWidget* w, const QString&, const QString& title) {
    w->move(700, 0);
    w->setWindowTitle(title);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    App::Prefs().RemoveAll();
    App::Prefs().SetValue(PrefKey::ResultsWinHeight, PlistValue(int64_t(c.storedHeight)));
    auto results = std::make_shared<FindResults>();
    results->AddItem(rtest::ItemFor(tree.path("report.txt")));
    ResultsWin* w =
        ResultsWin::Create(results, SaveableSearchInfo::CloneForResultsWin("tall", {"/tmp", "-", "-"}, false));
    w->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    if (c.fillsTheScreen)
      EXPECT_EQ(w->frameGeometry().height(), large.height());
    else
      EXPECT_EQ(w->height(), c.storedHeight);
    EXPECT_TRUE(large.contains(w->frameGeometry())) << w->frameGeometry().x() << "," << w->frameGeometry().y() << " "
                                                    << w->frameGeometry().width() << "x" << w->frameGeometry().height();
    w->close();
    ZV_TRY_ASSERT(ResultsWin::Instances().empty());
  }
  App::Shell().positionWindow = nullptr;
  App::Prefs().RemoveAll();
}

}  // namespace
