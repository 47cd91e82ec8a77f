// Placement of real find and results windows that have a frame: the
// offscreen platform frames every shown window (2 pixels on each side), so
// a window whose stored place mixes the frame's corner with the content's
// creeps by that frame at every restart, as it does by the title bar's
// height under a window manager.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScreen>
#include <QtTest/QTest>
#include <memory>

#include "app/WindowPlacement.h"
#include "core/AppServices.h"
#include "core/SmartPreferences.h"
#include "results/FindResults.h"
#include "search/SaveableSearchInfo.h"
#include "ui/AppShell.h"
#include "ui/WindowOrder.h"
#include "windows/find/FindWin.h"
#include "windows/results/ResultsWin.h"
#include "zvgui/Wait.h"

namespace {

class FramedPlacementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App::Prefs().RemoveAll();
    App::Shell().positionWindow = WindowPlacement::PositionWindow;
  }
  void TearDown() override {
    for (QWidget* w : QApplication::topLevelWidgets())
      if (qobject_cast<FindWin*>(w) || qobject_cast<ResultsWin*>(w)) w->close();
    ZV_TRY_VERIFY(FindWin::OpenWindows().empty() && ResultsWin::Instances().empty());
    App::Shell().positionWindow = nullptr;
    App::Prefs().RemoveAll();
  }

  // A find window as File > New Find Window opens it: shown, framed and
  // painted (a window stores its place only from its first paint on).
  static FindWin* openFindWindow() {
    auto* w = new FindWin;
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
    w->repaint();
    EXPECT_NE(w->frameGeometry().topLeft(), w->geometry().topLeft()) << "the window has no frame";
    return w;
  }

  static ResultsWin* openResultsWindow(const std::string& title) {
    auto info = SaveableSearchInfo::CloneForResultsWin(title, {"/tmp", "-", "-"}, false);
    ResultsWin* w = ResultsWin::Create(std::make_shared<FindResults>(), info);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
    return w;
  }

  static QPoint stored(const std::string& slot) {
    return QPoint(int(App::Prefs().GetInt(slot + ".left", -1)), int(App::Prefs().GetInt(slot + ".top", -1)));
  }

  static QRect available() { return QGuiApplication::primaryScreen()->availableGeometry(); }
};

TEST_F(FramedPlacementTest, AFindWindowMovedComesBackWhereItStoodAtEveryRestart) {
  FindWin* w = openFindWindow();
  const QPoint moved(100, 200);
  w->setGeometry(QRect(moved, w->size()));
  EXPECT_EQ(stored("FindWin"), moved);
  for (int restart = 1; restart <= 3; ++restart) {
    w->close();
    ZV_TRY_VERIFY(FindWin::OpenWindows().empty());
    w = openFindWindow();
    EXPECT_EQ(w->geometry().topLeft(), moved) << "restart " << restart;
    EXPECT_EQ(stored("FindWin"), moved) << "restart " << restart;
  }
}

TEST_F(FramedPlacementTest, NewFindWindowsCascadeDownAndRight) {
  std::vector<FindWin*> windows{openFindWindow()};
  for (int n = 2; n <= 3; ++n) {
    windows.push_back(openFindWindow());
    const QPoint before = windows[windows.size() - 2]->geometry().topLeft();
    const QPoint now = windows.back()->geometry().topLeft();
    EXPECT_GT(now.y(), before.y()) << "window " << n;
    EXPECT_GT(now.x(), before.x()) << "window " << n;
    EXPECT_EQ(stored("FindWin-" + std::to_string(n)), now) << "window " << n;
  }
}

TEST_F(FramedPlacementTest, AfterAResetTheStoredPlacesAreWhereTheWindowsStand) {
  FindWin* back = openFindWindow();
  FindWin* front = openFindWindow();
  WindowPlacement::ResetWindowPlacement();
  const QRect avail = available();
  ZV_TRY_EQ(back->geometry().topLeft(), avail.topLeft() + QPoint(16, 24));
  ZV_TRY_EQ(front->geometry().topLeft(), avail.topLeft() + QPoint(32, 48));
  EXPECT_EQ(stored("FindWin"), back->geometry().topLeft());
  EXPECT_EQ(stored("FindWin-2"), front->geometry().topLeft());
}

TEST_F(FramedPlacementTest, TheFirstResultsWindowOpensApartFromTheFindWindow) {
  FindWin* find = openFindWindow();
  ResultsWin* results = openResultsWindow("report");
  EXPECT_NE(results->geometry().topLeft(), find->geometry().topLeft());
  EXPECT_TRUE(available().contains(results->frameGeometry())) << "off the screen";
}

TEST_F(FramedPlacementTest, ANewResultsWindowFitsOnItsScreenWhateverSizeWasStored) {
  // The size of a window that was maximised on a larger screen.
  App::Prefs().SetValue("ResultsWin.width", PlistValue(3000));
  App::Prefs().SetValue("ResultsWin.height", PlistValue(2000));
  App::Prefs().SetValue("ResultsWin.top", PlistValue(available().top() + 100));
  App::Prefs().SetValue("ResultsWin.left", PlistValue(available().left() + 100));
  ResultsWin* first = openResultsWindow("report");
  EXPECT_TRUE(available().contains(first->frameGeometry())) << "first window off the screen";
  ResultsWin* second = openResultsWindow("report");
  EXPECT_TRUE(available().contains(second->frameGeometry())) << "second window off the screen";
  EXPECT_NE(second->geometry().topLeft(), first->geometry().topLeft());
}

TEST_F(FramedPlacementTest, ResultsWindowPlacesAreNumberedFromTheBackmost) {
  ResultsWin* older = openResultsWindow("older");
  ResultsWin* newer = openResultsWindow("newer");
  ZV_TRY_VERIFY(!older->SettingUp() && !newer->SettingUp());
  // The older window comes to the front; then a move stores every place.
  UI::NoteWindowInFront(older);
  older->setGeometry(QRect(QPoint(40, 50), older->size()));
  EXPECT_EQ(stored("ResultsWin"), newer->geometry().topLeft()) << "the back-most window has the first slot";
  EXPECT_EQ(stored("ResultsWin-2"), QPoint(40, 50));
}

}  // namespace
