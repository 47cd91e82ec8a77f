// Window placement: slots, cascading, widths and unique titles, and the reset.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>
#include <memory>

#include "app/WindowPlacement.h"
#include "core/AppServices.h"
#include "core/SmartPreferences.h"

namespace {

// Checks how window placement turns stored preferences and the windows already open into a
// position, a width and a title, and what a reset removes. A test builds plain widgets whose
// object name is their kind, seeds preferences where it needs them, calls the placement code, then
// reads back both the widget and the keys written. The preferences are shared by the whole
// process, so they are emptied before each test.
class PlacementTest : public ::testing::Test {
 protected:
  void SetUp() override { App::Prefs().RemoveAll(); }
  // The fixture owns the widget; the returned pointer stays good when the vector grows, since only
  // the unique_ptr moves. Pass false for show to position a window before it appears.
  QWidget* window(const QString& kind, QRect geometry, bool show = true) {
    auto w = std::make_unique<QWidget>();
    w->setObjectName(kind);
    w->setGeometry(geometry);
    w->setMinimumWidth(200);
    if (show) w->show();
    windows.push_back(std::move(w));
    return windows.back().get();
  }
  // A missing key reads as -999, a value no test here stores or expects.
  static int64_t pref(const char* key) { return App::Prefs().GetInt(key, -999); }
  std::vector<std::unique_ptr<QWidget>> windows;
};

TEST_F(PlacementTest, AFreshInstallationKeepsTheDesignedPlaceAndStoresIt) {
  QWidget* w = window("FindWin", QRect(100, 80, 500, 300), false);
  WindowPlacement::PositionWindow(w, "FindWin", "Search");
  EXPECT_EQ(w->geometry().topLeft(), QPoint(100, 80));
  EXPECT_EQ(pref("FindWin.top"), 80);
  EXPECT_EQ(pref("FindWin.left"), 100);
  EXPECT_EQ(pref("FindWin.width"), 500);
  EXPECT_EQ(w->windowTitle(), "Search");
}

TEST_F(PlacementTest, ASecondWindowTakesTheNextSlotAndIsCascadedAwayFromTheFirst) {
  App::Prefs().SetValue("FindWin.top", PlistValue(80));
  App::Prefs().SetValue("FindWin.left", PlistValue(100));
  // This window never goes through PositionWindow, so its title and its slot's keys are set by
  // hand.
  QWidget* first = window("FindWin", QRect(100, 80, 500, 300));
  first->setWindowTitle("Search");
  // It starts 5 away from the first window; one step of 12 makes 17, still under 20, and a second
  // makes 29, hence the 24 below.
  QWidget* second = window("FindWin", QRect(105, 85, 500, 300), false);
  WindowPlacement::PositionWindow(second, "FindWin", "Search");
  // Slot 1 is taken; slot 2 is empty: from the designed place, cascaded by 12
  // until at least 20 away in top or left.
  EXPECT_EQ(second->geometry().topLeft(), QPoint(105 + 24, 85 + 24));
  EXPECT_EQ(pref("FindWin-2.top"), 85 + 24);
  EXPECT_EQ(pref("FindWin-2.left"), 105 + 24);
  EXPECT_EQ(second->windowTitle(), "Search (2)");
  second->show();
  QWidget* third = window("FindWin", QRect(400, 300, 500, 300), false);
  WindowPlacement::PositionWindow(third, "FindWin", "search");  // titles compare without case
  EXPECT_EQ(third->windowTitle(), "search (3)");
}

// The stored 50 is raised to the widget's minimum of 200, and the raised width is written back
// over it.
TEST_F(PlacementTest, AStoredWidthBelowTheMinimumGivesTheMinimum) {
  App::Prefs().SetValue("ResultsWin.width", PlistValue(50));
  QWidget* w = window("ResultsWin", QRect(10, 10, 400, 300), false);
  WindowPlacement::PositionWindow(w, "ResultsWin", QString());
  EXPECT_EQ(w->width(), 200);
  EXPECT_EQ(pref("ResultsWin.width"), 200);
  EXPECT_TRUE(w->windowTitle().isEmpty());
}

TEST_F(PlacementTest, ResetForgetsPositionsAndSizesButNothingElse) {
  // FindWinX.top shares the beginning and the ending of a placement key but belongs to another
  // name, so matching by prefix alone would fail here.
  for (const char* k : {"FindWin.top", "FindWin-3.left", "FindWin.width", "ResultsWin.height", "ResultsWin.splitter",
                        "ResultsWin-2.top", "ResultsWin.flatList", "ResultsWin.showHidden", "FindWinX.top"})
    App::Prefs().SetValue(k, PlistValue(1));
  WindowPlacement::ResetWindowPlacement();
  for (const char* gone : {"FindWin.top", "FindWin-3.left", "FindWin.width", "ResultsWin.height", "ResultsWin.splitter",
                           "ResultsWin-2.top"})
    EXPECT_FALSE(App::Prefs().HasKey(gone)) << gone;
  for (const char* kept : {"ResultsWin.flatList", "ResultsWin.showHidden", "FindWinX.top"})
    EXPECT_TRUE(App::Prefs().HasKey(kept)) << kept;
}

}  // namespace
