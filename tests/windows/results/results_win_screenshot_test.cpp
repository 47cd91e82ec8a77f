// A results window on its tree page with the scope bar, as a person sees it.
// With ZV_SCREENSHOT_DIR set the window is saved there as
// "results-window-tree.png" (run under Xvfb with QT_QPA_PLATFORM=xcb for
// real rendering); without it the test still checks that the window draws
// its tree rows and the scope bar's three groups. The list page with the
// header's Columns menu open is saved as "results-list-columns-menu.png";
// the grid holding the keys and the list with tall rows as two more.
#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QImage>
#include <QPixmap>
#include <QLayout>
#include <QMenu>
#include <QPainter>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include "core/AppServices.h"
#include "core/Config.h"
#include "core/SmartPreferences.h"
#include "results/FindResults.h"
#include "ui/AppearanceManager.h"
#include "tests/results/ResultsFixture.h"
#include "ui/MenuBar.h"
#include "ui/QvScopeBar.h"
#include "windows/results/FileListBox.h"
#include "windows/results/FileGrid.h"
#include "windows/results/ResultsWin.h"
#include "zvgui/TreeOpen.h"
#include "zvgui/peers/FileListBoxPeer.h"
#include "zvtest/TempTree.h"

namespace {
// The display settings as the application reads them at its start: the
// theme's colours, then the stored settings (the alternating row colour).
void readSettingsAsTheApplicationDoes() {
  App::SetThemeColorHook([](int brush) { return AppearanceManager::ThemeColor(brush); });
  Config::Reload();
}
}  // namespace

TEST(ResultsWinScreenshot, TreePageWithTheScopeBar) {
  readSettingsAsTheApplicationDoes();
  zvtest::TempTree tree;
  const std::vector<std::string> files = {"Projects/zelvane/README.md",
                                          "Projects/zelvane/src/main.cpp",
                                          "Projects/zelvane/src/window.cpp",
                                          "Projects/notes/report-2026.txt",
                                          "Documents/report-draft.odt",
                                          "Documents/Invoices/report-march.pdf",
                                          ".config/report.conf",
                                          "Viewer.app/Contents/report.plist"};
  for (size_t i = 0; i < files.size(); ++i) tree.file(files[i], 100 * (i + 1) * (i + 1));
  auto results = std::make_shared<FindResults>();
  for (const auto& f : files) results->AddItem(rtest::ItemFor(tree.path(f)));
  App::Prefs().SetValue("ResultsWin.panel2", int32_t(1));
  App::Prefs().SetValue("ResultsWin.width", int32_t(820));
  App::Prefs().SetValue("ResultsWin.height", int32_t(460));

  ResultsWin* w = ResultsWin::Create(results, SaveableSearchInfo::CloneForResultsWin("report", {"/", "-", "-"}, false));
  QTRY_VERIFY(w->DataReady());
  ASSERT_EQ(w->CurrentPage(), 1);
  // Open every folder row so the found items show, and select one.
  FileListBox* t = w->treeList();
  zvgui::OpenTreeUntil(*t, [](int) { return false; });
  EXPECT_GT(t->ItemCount(), int(files.size()));
  for (int r = 0; r < t->ItemCount(); ++r)
    if (t->Model()->ItemPtr(r)->ClassicName() == "main.cpp") t->SetListIndex(r);
  EXPECT_EQ(t->SelectionCount(), 1);

  // Wide: every scope group in full. Narrow: the groups collapse into pop-ups.
  for (const auto& [width, name] :
       {std::pair{1060, "results-window-tree.png"}, std::pair{620, "results-window-narrow.png"}}) {
    w->resize(width, 470);
    w->layout()->activate();
    const QPixmap shot = w->grab();
    ASSERT_FALSE(shot.isNull());
    EXPECT_EQ(shot.size(), w->size());
    if (const char* dir = std::getenv("ZV_SCREENSHOT_DIR")) {
      QDir().mkpath(dir);
      EXPECT_TRUE(shot.save(QString(dir) + "/" + name));
    }
  }
  EXPECT_EQ(w->QvScopeBar1()->Groups().size(), 3u);
  w->close();
}

TEST(ResultsWinScreenshot, ListPageWithTheHeadersColumnsMenu) {
  readSettingsAsTheApplicationDoes();
  zvtest::TempTree tree;
  const std::vector<std::string> files = {"Projects/zelvane/README.md", "Projects/notes/report-2026.txt",
                                          "Documents/report-draft.odt", "Documents/Invoices/report-march.pdf"};
  for (size_t i = 0; i < files.size(); ++i) tree.file(files[i], 100 * (i + 1) * (i + 1));
  auto results = std::make_shared<FindResults>();
  for (const auto& f : files) results->AddItem(rtest::ItemFor(tree.path(f)));
  App::Prefs().SetValue("ResultsWin.panel2", int32_t(0));
  Menu::Bar();
  ResultsWin* w = ResultsWin::Create(results, SaveableSearchInfo::CloneForResultsWin("report", {"/", "-", "-"}, false));
  QTRY_VERIFY(w->DataReady());
  w->resize(900, 420);
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  FileListBox* l = w->flatList();
  l->toggleColumn("label");
  // A contextual click on the "Kind" heading.
  const int x = l->ColumnWidthActual(0) + 10;
  TestPeer<FileListBox>::HeaderMouseDown(*l, x, 4, Qt::RightButton, Qt::NoModifier);
  QMenu* menu = Menu::Bar().SubmenuOf("ViewColumns");
  ASSERT_TRUE(menu);
  QTRY_VERIFY(menu->isVisible());
  EXPECT_TRUE(menu->actions().size() >= 7);
  // The window and the menu in one picture, the menu where the click was.
  QPixmap shot = w->grab();
  {
    QPainter p(&shot);
    p.drawPixmap(l->Header()->mapTo(w, QPoint(x, 4)), menu->grab());
  }
  if (const char* dir = std::getenv("ZV_SCREENSHOT_DIR")) {
    QDir().mkpath(dir);
    EXPECT_TRUE(shot.save(QString(dir) + "/results-list-columns-menu.png"));
  }
  menu->hide();
  w->close();
}

// The grid page after a click on its button, the grid holding the keys (its
// selection drawn focused, moved by an arrow key), and the list page with
// 28-pixel rows; saved as "results-grid-keyboard.png" and
// "results-list-rows-28.png" with ZV_SCREENSHOT_DIR.
TEST(ResultsWinScreenshot, GridWithTheKeysAndListWithTallRows) {
  readSettingsAsTheApplicationDoes();
  zvtest::TempTree tree;
  const std::vector<std::string> files = {"Projects/zelvane/README.md", "Projects/notes/report-2026.txt",
                                          "Documents/report-draft.odt", "Documents/Invoices/report-march.pdf",
                                          "Pictures/report-cover.png"};
  for (size_t i = 0; i < files.size(); ++i) tree.file(files[i], 100 * (i + 1) * (i + 1));
  auto results = std::make_shared<FindResults>();
  for (const auto& f : files) results->AddItem(rtest::ItemFor(tree.path(f)));
  App::Prefs().SetValue("ResultsWin.panel2", int32_t(0));
  App::Prefs().SetValue("List Row Height", int64_t(28));
  ResultsWin* w = ResultsWin::Create(results, SaveableSearchInfo::CloneForResultsWin("report", {"/", "-", "-"}, false));
  QTRY_VERIFY(w->DataReady());
  w->resize(900, 420);
  w->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w));
  w->activateWindow();
  QApplication::setActiveWindow(w);
  FileListBox* l = w->flatList();
  l->setFocus();
  l->SetListIndex(1);
  EXPECT_EQ(l->rowHeight(0), 28);
  QTest::qWait(200);
  const QPixmap list = w->grab();
  w->switchView(2);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
  EXPECT_EQ(QApplication::focusWidget(), w->gridList());
  QTest::qWait(200);
  const QPixmap grid = w->grab();
  if (const char* dir = std::getenv("ZV_SCREENSHOT_DIR")) {
    QDir().mkpath(dir);
    EXPECT_TRUE(list.save(QString(dir) + "/results-list-rows-28.png"));
    EXPECT_TRUE(grid.save(QString(dir) + "/results-grid-keyboard.png"));
  }
  w->close();
}
