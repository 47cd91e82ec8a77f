// The results window on a small screen (540 x 720, set up below before the
// application starts) at a small and a large desktop font: it opens within
// the screen, its designed minimum width included; so does the preview
// panel it opens.
#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QScreen>
#include <QtTest/QTest>
#include <cstdlib>
#include <gtest/gtest.h>
#include <memory>
#include <string>

#include "core/AppServices.h"
#include "core/SmartPreferences.h"
#include "results/FindResults.h"
#include "tests/results/ResultsFixture.h"
#include "windows/results/QuickLookPanel.h"
#include "windows/results/ResultsWin.h"
#include "zvgui/AtFontSizes.h"
#include "zvtest/TempTree.h"
#include "zvtest/Try.h"

namespace {

// The test's own screen: the offscreen platform reads its screens from this
// file. Set before main creates the application.
const bool kSmallScreen = [] {
  ::setenv("QT_QPA_PLATFORM", "offscreen:configfile=" ZV_SOURCE_DIR "/tests/support/offscreen-540x720.json", 1);
  return true;
}();

// A results window of one found file, shown.
ResultsWin* showFound(const std::string& path) {
  auto results = std::make_shared<FindResults>();
  results->AddItem(rtest::ItemFor(path));
  ResultsWin* w =
      ResultsWin::Create(results, SaveableSearchInfo::CloneForResultsWin("small", {"/tmp", "-", "-"}, false));
  w->show();
  return w;
}

TEST(ResultsWinSmallScreen, OpensWithinTheScreenAtEveryFont) {
  ASSERT_TRUE(kSmallScreen);
  const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_EQ(avail.size(), QSize(540, 720)) << "the test's screen was not set up";
  App::Prefs().RemoveAll();
  zvtest::TempTree tree;
  tree.file("report.txt", 10);
  zvgui::AtFontSizes({9, 17}, [&](int) {
    ResultsWin* w = showFound(tree.path("report.txt"));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
    EXPECT_LE(w->frameGeometry().width(), avail.width());
    EXPECT_LE(w->frameGeometry().height(), avail.height());
    EXPECT_LE(w->minimumWidth(), avail.width()) << "the window could not be made to fit";
    w->close();
    ZV_TRY_ASSERT(ResultsWin::Instances().empty());
  });
  App::Prefs().RemoveAll();
}

// The preview panel's designed size is larger than this screen: it opens
// within it, its close box on the screen, over the window that opened it.
TEST(ResultsWinSmallScreen, ThePreviewPanelOpensWithinTheScreen) {
  ASSERT_TRUE(kSmallScreen);
  const QRect avail = QGuiApplication::primaryScreen()->availableGeometry();
  ASSERT_EQ(avail.size(), QSize(540, 720)) << "the test's screen was not set up";
  App::Prefs().RemoveAll();
  zvtest::TempTree tree;
  tree.file("report.txt", 10);
  ResultsWin* w = showFound(tree.path("report.txt"));
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  QuickLookPanel::ShowFiles({FolderItem(tree.path("report.txt"))}, w);
  QuickLookPanel* panel = QuickLookPanel::Current();
  ASSERT_TRUE(panel);
  ASSERT_TRUE(QTest::qWaitForWindowExposed(panel));
  EXPECT_TRUE(avail.contains(panel->frameGeometry()))
      << panel->frameGeometry().x() << "," << panel->frameGeometry().y() << " " << panel->frameGeometry().width() << "x"
      << panel->frameGeometry().height();
  QuickLookPanel::Close();
  w->close();
  ZV_TRY_ASSERT(ResultsWin::Instances().empty());
  App::Prefs().RemoveAll();
}

}  // namespace
