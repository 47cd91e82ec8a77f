// The icon-grid results view: cell size and name lines from the list font,
// names wrapped anew in another list font, the stored size, the arrow keys
// and the other keys of the results views, the Quick Look arrows,
// contextual clicks, hit tests on drawn pixels, the
// drawn-cell cache: keyed by what a picture shows and bounded however far the
// grid is scrolled, and drawn by the GUI thread alone; the menu items its
// selection enables, its help tags, the beep of a key that failed, and the
// copy and drag of a large selection without a displayed row per cell.
#include <QApplication>
#include <QClipboard>
#include <QDrag>
#include <QMimeData>
#include <QUrl>
#include <QHelpEvent>
#include <QToolTip>
#include <QVBoxLayout>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStringListModel>
#include <QThreadPool>
#include <QSlider>
#include <QtTest/QTest>
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cmath>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/AppServices.h"
#include "core/PrefKeys.h"
#include "core/SmartPreferences.h"
#include "tests/results/ResultsFixture.h"
#include "ui/FinderTextWrapping.h"
#include "ui/MenuBar.h"
#include "ui/MenuBinding.h"
#include "ui/OffLoop.h"
#include "windows/results/FileListBox.h"
#include "windows/results/FileGrid.h"
#include "windows/results/HelpTag.h"
#include "windows/results/ItemActions.h"
#include "windows/results/ListActions.h"
#include "zvgui/Wait.h"
#include "zvgui/peers/FileGridPeer.h"
#include "zvgui/peers/SelectedRowsTakePeer.h"
#include "zvtest/TempTree.h"

namespace {

struct Recorded {
  std::vector<int> actions;
  std::vector<int> contextRows;
  std::vector<int> copies;
};

class GridViewTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ListActions::Handlers h;
    h.handleSelected = [this](FileListBoxInterface&, ItemAction a) { rec.actions.push_back(int(a)); };
    h.contextMenu = [this](FileListBoxInterface&, int row, const QPoint&) {
      rec.contextRows.push_back(row);
      return true;
    };
    h.copy = [this](FileListBoxInterface&, int mode) {
      rec.copies.push_back(mode);
      return true;
    };
    ListActions::Install(h);
  }
  void TearDown() override { ListActions::Install({}); }

  // A grid over `n` files named "file-<i>.txt" (made on disk).
  void Fill(FileGrid& g, int n) {
    for (int i = static_cast<int>(items.size()); i < n; ++i) {
      const std::string rel = "file-" + std::to_string(i) + ".txt";
      tree.file(rel, 10);
      items.push_back(rtest::ItemFor(tree.path(rel)));
    }
    FileGrid::Source src;
    src.foundItemAt = [this](int i) { return i >= 0 && i < int(items.size()) ? items[size_t(i)] : nullptr; };
    g.SetSource(src);
    g.Refill(n);
  }
  void Show(FileGrid& g, int w, int h) {
    g.setFrameShape(QFrame::NoFrame);
    g.resize(w, h);
    g.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&g));
    g.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&g));
    // The grid's own keys: the menu bar, once a test before made it, gives a
    // window without a bar its shortcuts (Ctrl+Shift+C is Copy Names there),
    // which take the keys while the window is active.
    for (QAction* a : g.actions()) g.removeAction(a);
  }
  // A grid of `n` files with 120-pixel cells, six across, a few rows a page.
  void ShowSixAcross(FileGrid& g, int n) {
    g.mySetGridSize(120);
    Fill(g, n);
    Show(g, 6 * 124 + 30, 700);
  }
  // A grid of `n` files with 100-pixel cells, alone in `window`, under the
  // menu bar whose items the tests look at.
  FileGrid* GridInWindow(QWidget& window, int n) {
    Menu::Bar();
    auto* layout = new QVBoxLayout(&window);
    auto* g = new FileGrid;
    layout->addWidget(g);
    g->mySetGridSize(100);
    Fill(*g, n);
    return g;
  }
  // The window shown and active, and the grid in focus: the menu bar asks
  // the focused view what it enables.
  void ShowFocused(QWidget& window, FileGrid& g) {
    window.resize(500, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    g.SetFocus();
    ZV_TRY_VERIFY(g.HasFocus());
  }
  std::set<int> sel(const FileGrid& g) {
    auto v = g.SelectedCells();
    return {v.begin(), v.end()};
  }

  zvtest::TempTree tree;
  std::vector<FoundItem::Ptr> items;
  Recorded rec;
};

TEST_F(GridViewTest, CellSizeGivesNameLinesAndHeightAndIsClampedFirst) {
  FileGrid g;
  const QFontMetricsF fm(g.ListFont());
  const int digits = int(std::ceil(fm.horizontalAdvance("12345678901234567890")));
  const int line = int(std::ceil(fm.height()));
  ASSERT_GT(digits, 51);
  g.mySetGridSize(digits - 1);
  EXPECT_EQ(TestPeer<FileGrid>::TextLineCount(g), 3);
  EXPECT_EQ(g.CellHeight(), digits - 1 + 3 * line + 3);
  g.mySetGridSize(digits);
  EXPECT_EQ(TestPeer<FileGrid>::TextLineCount(g), 2);
  g.mySetGridSize(120);
  EXPECT_EQ(g.CellWidth(), 120);
  EXPECT_EQ(g.CellHeight(), 120 + (120 < digits ? 3 : 2) * line + 3);
  // Outside the limits the height follows the width the grid keeps.
  g.mySetGridSize(30);
  EXPECT_EQ(g.CellWidth(), 50);
  EXPECT_EQ(g.CellHeight(), 50 + TestPeer<FileGrid>::TextLineCount(g) * line + 3);
  g.mySetGridSize(900);
  EXPECT_EQ(g.CellWidth(), 500);
  EXPECT_EQ(g.CellHeight(), 500 + 2 * line + 3);
}

TEST_F(GridViewTest, NamesAreWrappedAnewInAnotherListFont) {
  // Wrapped names are kept with the widths that centre their lines: a list
  // font changed under the grid must not leave a cell drawn with the lines
  // (or the widths) of the font before.
  SmartPreferences& prefs = App::Prefs();
  FileGrid g;
  g.mySetGridSize(120);
  const QString name = "Quarterly report final version 2026 with notes.pdf";
  auto fresh = [&] {
    return FinderTextWrapping::BreakupFilename(name, TestPeer<FileGrid>::TextLineCount(g), g.CellWidth() - 4,
                                               QFontMetricsF(g.ListFont()));
  };
  prefs.SetValue(PrefKey::ListFontSize, PlistValue(7));
  const std::vector<QString> small = g.NameLines(name);
  EXPECT_EQ(small, fresh());
  prefs.SetValue(PrefKey::ListFontSize, PlistValue(20));
  const std::vector<QString> large = g.NameLines(name);
  const std::vector<QString> expected = fresh();
  prefs.Remove(PrefKey::ListFontSize);
  ASSERT_NE(small, expected) << "the two fonts wrap the name alike";
  EXPECT_EQ(large, expected);
}

TEST_F(GridViewTest, StoredCellSize) {
  SmartPreferences& prefs = App::Prefs();
  const std::string key = "ResultsWin.gridViewTest";
  struct Case {
    const char* what;
    PlistValue stored;
    int size;
  };
  const Case cases[] = {
      {"nothing stored", PlistValue(), 120},
      {"below the minimum", PlistValue(PlistValue::Dict{{"cellSize", PlistValue(30)}}), 50},
      {"a size", PlistValue(PlistValue::Dict{{"cellSize", PlistValue(200)}}), 200},
      {"not a dictionary", PlistValue(300), 120},
      {"not a number", PlistValue(PlistValue::Dict{{"cellSize", PlistValue("big")}}), 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.stored.IsNull())
      prefs.Remove(key);
    else
      prefs.SetValue(key, c.stored);
    FileGrid g;
    g.Setup(key);
    g.PrefsLoad();
    EXPECT_EQ(g.CellWidth(), c.size);
  }
  FileGrid g;
  g.Setup(key);
  g.mySetGridSize(333);
  g.PrefsSave();
  EXPECT_EQ(prefs.Value(key)["cellSize"].ToInt(), 333);
}

TEST_F(GridViewTest, ArrowAndOtherKeys) {
  FileGrid g;
  g.mySetGridSize(100);
  Fill(g, 10);
  Show(g, 4 * 104 + 30, 600);
  const int c = g.ColumnsPerRow();
  ASSERT_GE(c, 2);
  g.SetListIndex(9);
  QTest::keyClick(&g, Qt::Key_Right);
  EXPECT_EQ(sel(g), std::set<int>{9});  // the last cell stays
  g.SetListIndex(1);
  QTest::keyClick(&g, Qt::Key_Up);
  EXPECT_EQ(sel(g), std::set<int>{0});  // from the first row: cell 0
  QTest::keyClick(&g, Qt::Key_Down);
  EXPECT_EQ(sel(g), std::set<int>{c});
  QTest::keyClick(&g, Qt::Key_Left);
  EXPECT_EQ(sel(g), std::set<int>{c - 1});
  // Shift extends from the anchor; a new selection starts a new extension.
  g.SetListIndex(3);
  QTest::keyClick(&g, Qt::Key_Right, Qt::ShiftModifier);
  QTest::keyClick(&g, Qt::Key_Right, Qt::ShiftModifier);
  EXPECT_EQ(sel(g), (std::set<int>{3, 4, 5}));
  g.SetListIndex(6);
  QTest::keyClick(&g, Qt::Key_Left, Qt::ShiftModifier);
  EXPECT_EQ(sel(g), (std::set<int>{5, 6}));
  // Nothing selected: from the anchor.
  g.ClearSelection();
  QTest::keyClick(&g, Qt::Key_Down);
  EXPECT_EQ(sel(g), std::set<int>{c});
  QTest::keyClick(&g, Qt::Key_Escape);
  EXPECT_TRUE(sel(g).empty());
  QTest::keyClick(&g, Qt::Key_Space);
  QTest::keyClick(&g, Qt::Key_Down, Qt::ControlModifier);
  EXPECT_EQ(rec.actions, (std::vector<int>{int(ItemAction::QuickLook), int(ItemAction::Open)}));
  EXPECT_TRUE(sel(g).empty());  // Ctrl+Down opens, it does not move
  QTest::keyClick(&g, Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier);
  QTest::keyClick(&g, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier);
  QTest::keyClick(&g, Qt::Key_C, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
  EXPECT_EQ(rec.copies, (std::vector<int>{1, 2, 3}));
}

TEST_F(GridViewTest, QuickLookArrowsAlwaysSelectACellAndGiveItsFile) {
  FileGrid g;
  g.mySetGridSize(100);
  EXPECT_TRUE(g.MoveSelectionForQuickLook(QuickLookKey::Down).NativePath().empty());  // no cells
  Fill(g, 10);
  Show(g, 4 * 104 + 30, 600);
  const int c = g.ColumnsPerRow();
  g.SetListIndex(9);
  FolderItem f = g.MoveSelectionForQuickLook(QuickLookKey::Down);
  EXPECT_EQ(f.NativePath(), items[9]->POSIXPath());
  EXPECT_EQ(g.GetListIndex(), 9);
  g.ClearSelection();
  f = g.MoveSelectionForQuickLook(QuickLookKey::Down);
  EXPECT_EQ(g.GetListIndex(), 0);
  f = g.MoveSelectionForQuickLook(QuickLookKey::Down);
  EXPECT_EQ(g.GetListIndex(), c);
  EXPECT_EQ(f.NativePath(), items[size_t(c)]->POSIXPath());
  g.MoveSelectionForQuickLook(QuickLookKey::Left);
  EXPECT_EQ(g.GetListIndex(), c - 1);
}

TEST_F(GridViewTest, ContractAnswers) {
  FileGrid g;
  g.mySetGridSize(100);
  Fill(g, 10);
  g.SelectCells({7, 2, 5});
  auto rows = g.SelectedItems();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0]->item, items[2]);
  EXPECT_EQ(rows[2]->item, items[7]);
  EXPECT_EQ(g.RowForItem(items[5].get()), 5);
  // Another item for the same file is another item.
  FoundItem::Ptr same = rtest::ItemFor(items[5]->POSIXPath());
  EXPECT_EQ(g.RowForItem(same.get()), -1);
  EXPECT_EQ(g.Item(10), nullptr);
  EXPECT_FALSE(g.IsHierarchical());
  // A refill with the same count keeps nothing of the old selection.
  g.Refill(10);
  EXPECT_EQ(g.SelectionCount(), 0);
  EXPECT_EQ(g.GetListIndex(), -1);
}

TEST_F(GridViewTest, ContextClicksAndHitsOnDrawnPixels) {
  FileGrid g;
  g.mySetGridSize(150);
  Fill(g, 6);
  Show(g, 2 * 154 + 30, 500);
  g.viewport()->repaint();
  const QPoint corner = *g.CellXYOfCellIndex(1);
  const QPoint onIcon = corner + QPoint(75, 60);
  const QPoint besideName = corner + QPoint(2, 150 + 8);  // left of a short name
  EXPECT_EQ(g.IndexFromXY(onIcon.x(), onIcon.y()), 1);
  EXPECT_EQ(g.IndexFromXY(besideName.x(), besideName.y()), -1);
  // A plain click beside the drawing is a click on empty space.
  g.SelectSingleCell(3);
  QTest::mouseClick(g.viewport(), Qt::LeftButton, Qt::NoModifier, besideName);
  EXPECT_EQ(sel(g), std::set<int>{3});
  // A contextual click on an unselected cell selects it alone first.
  g.SelectCells({3, 4});
  QTest::mouseClick(g.viewport(), Qt::RightButton, Qt::NoModifier, onIcon);
  EXPECT_EQ(sel(g), std::set<int>{1});
  EXPECT_EQ(rec.contextRows, std::vector<int>{1});
  // On a selected cell the selection stays.
  g.SelectCells({1, 4});
  QTest::mouseClick(g.viewport(), Qt::RightButton, Qt::NoModifier, onIcon);
  EXPECT_EQ(sel(g), (std::set<int>{1, 4}));
}

TEST_F(GridViewTest, DrawnCellsAreKeyedByWhatTheyShow) {
  FileGrid g;
  g.mySetGridSize(100);
  Fill(g, 4);
  Show(g, 4 * 104 + 30, 400);
  g.viewport()->repaint();
  const int drawn = TestPeer<FileGrid>::CachedPictures(g);
  EXPECT_EQ(drawn, 4);
  g.viewport()->repaint();
  EXPECT_EQ(TestPeer<FileGrid>::CachedPictures(g), drawn);  // nothing new to draw
  g.SelectSingleCell(2);
  g.viewport()->repaint();
  EXPECT_EQ(TestPeer<FileGrid>::CachedPictures(g), drawn + 1);  // the selected look of cell 2
  g.mySetGridSize(140);
  g.viewport()->repaint();
  EXPECT_EQ(TestPeer<FileGrid>::CachedPictures(g), drawn + 1 + 4);  // every cell at the new size
}

TEST_F(GridViewTest, ScrollingFarKeepsTheCachesBounded) {
  FileGrid g;
  ShowSixAcross(g, 2500);
  const int page = g.viewport()->height();
  const int last = g.verticalScrollBar()->maximum();
  for (int v = 0;; v = std::min(v + page, last)) {
    g.SetScrollValue(v);
    g.viewport()->repaint();
    if (v == last) break;
  }
  EXPECT_EQ(g.BottomVisibleCell(), 2500);
  EXPECT_LE(TestPeer<FileGrid>::CachedPictureKB(g), FileGrid::kPictureCacheKB);
  EXPECT_LT(TestPeer<FileGrid>::CachedPictures(g), 2500);
  EXPECT_LE(TestPeer<FileGrid>::CachedNames(g), FileGrid::kNameCacheEntries);
  EXPECT_GT(TestPeer<FileGrid>::CachedPictures(g), 100);
}

TEST_F(GridViewTest, TheNamesOfThePagesBelowAndAboveAreWrappedAhead) {
  // A paint hands the names of the next page down and up to a pool thread:
  // they are in the cache before either page is shown, wrapped as the paint
  // itself would wrap them.
  FileGrid g;
  ShowSixAcross(g, 600);
  const int page = g.viewport()->height();
  g.SetScrollValue(3 * page);
  g.viewport()->repaint();
  const int cols = g.ColumnsPerRow();
  const int rowsAPage = page / g.GridHeight();
  const int first = g.BottomVisibleCell() + cols;  // wholly below the view
  const int above = g.TopVisibleCell() - 2 * cols;
  ASSERT_GT(above, 0);
  ASSERT_GT(rowsAPage, 1);
  auto nameOf = [&](int i) { return QString::fromStdString(FoundItem::TextualName(*items[size_t(i)], nullptr)); };
  ZV_TRY_VERIFY(!TestPeer<FileGrid>::CachedLinesOf(g, nameOf(first + cols * (rowsAPage - 1))).empty() &&
                !TestPeer<FileGrid>::CachedLinesOf(g, nameOf(above)).empty());
  const QFontMetricsF metrics(g.ListFont());
  for (int i : {first, first + cols * (rowsAPage - 1), above}) {
    const std::vector<QString> expected = FinderTextWrapping::BreakupFilename(
        nameOf(i), TestPeer<FileGrid>::TextLineCount(g), g.CellWidth() - 4, metrics);
    EXPECT_EQ(TestPeer<FileGrid>::CachedLinesOf(g, nameOf(i)), expected) << i;
  }
}

TEST_F(GridViewTest, AGridClosedWhileItsNamesAreWrappedAheadTakesNothingBack) {
  auto* g = new FileGrid;
  ShowSixAcross(*g, 300);
  g->viewport()->repaint();
  delete g;
  UI::OffLoopPool()->waitForDone();
  zvgui::RunPendingEvents();
}

// Times a thread of the process went to sleep so far: a hand-off to another
// thread puts one of the two sides to sleep, the waiting side or the helper
// once it is done.
long processWaits() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_nvcsw;
}

TEST_F(GridViewTest, DrawingNewCellsHandsNoWorkToOtherThreads) {
  // A page of cells drawn for the first time costs the process no more
  // waits than the same page repainted from the cache: a cell's picture is
  // drawn on the GUI thread alone, not split over helper threads and waited
  // for, cell by cell.
  FileGrid g;
  g.mySetGridSize(120);
  Fill(g, 600);
  // The scroll bar is Qt's to draw, and moves with every page: not shown.
  g.setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Show(g, 6 * 124 + 30, 700);
  const int page = g.viewport()->height();
  constexpr int kPages = 10;
  g.viewport()->repaint();  // fonts and the generic icons, once
  const long cachedStart = processWaits();
  for (int i = 0; i < kPages; ++i) g.viewport()->repaint();
  const long cachedWaits = processWaits() - cachedStart;
  const int before = TestPeer<FileGrid>::CachedPictures(g);
  const long freshStart = processWaits();
  for (int i = 1; i <= kPages; ++i) {
    g.SetScrollValue(i * page);
    g.viewport()->repaint();
  }
  const long freshWaits = processWaits() - freshStart;
  const int drawn = TestPeer<FileGrid>::CachedPictures(g) - before;
  ASSERT_GT(drawn, 100);
  EXPECT_LT(freshWaits - cachedWaits, drawn / 4)
      << drawn << " cells drawn, waits " << freshWaits << " against " << cachedWaits;
}

TEST_F(GridViewTest, TheMenuBarEnablesWhatTheSelectionAllowsAndCopiesFileURLs) {
  QWidget window;
  FileGrid* g = GridInWindow(window, 5);
  ASSERT_NO_FATAL_FAILURE(ShowFocused(window, *g));
  for (const char* name : {"EditCopy", "EditCopyNames", "ResultsOpen", "ResultsShowInfo", "EditClear"})
    EXPECT_FALSE(Menu::IsEnabledNow(name)) << name << ": nothing selected";
  EXPECT_TRUE(Menu::IsEnabledNow("EditSelectAll"));
  g->SelectCells({1, 3});
  for (const char* name : {"EditCopy", "EditCopyNames", "ResultsOpen", "ResultsShowInfo", "EditClear"})
    EXPECT_TRUE(Menu::IsEnabledNow(name)) << name;
  Menu::EditCopy()->trigger();
  EXPECT_EQ(rec.copies, std::vector<int>{3});
}

TEST_F(GridViewTest, HelpTagsShowTheListsInformationTextOfTheCellUnderThePointer) {
  FileGrid g;
  g.mySetGridSize(150);
  Fill(g, 6);
  Show(g, 2 * 154 + 30, 500);
  g.viewport()->repaint();
  const QPoint onIcon = *g.CellXYOfCellIndex(1) + QPoint(75, 60);
  const QPoint empty = *g.CellXYOfCellIndex(1) + QPoint(2, 150 + 8);
  auto hover = [&](QPoint pos) {
    QHelpEvent e(QEvent::ToolTip, pos, g.viewport()->mapToGlobal(pos));
    QApplication::sendEvent(g.viewport(), &e);
  };
  hover(onIcon);
  EXPECT_FALSE(QToolTip::isVisible()) << "tooltips are off";
  g.EnableTooltips(true);
  hover(onIcon);
  ZV_TRY_VERIFY(QToolTip::isVisible());
  const QString expected = HelpTag::Text(*items[1]);
  EXPECT_FALSE(expected.isEmpty());
  EXPECT_EQ(QToolTip::text(), expected);
  hover(empty);  // beside the drawing: no item
  ZV_TRY_VERIFY(!QToolTip::isVisible());
  hover(onIcon);
  ZV_TRY_VERIFY(QToolTip::isVisible());
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(g.viewport(), &leave);
  ZV_TRY_VERIFY(!QToolTip::isVisible());
}

TEST_F(GridViewTest, AKeyWhoseActionFailsBeepsAndIsNotHandled) {
  int beeps = 0;
  TestPeer<FileGrid>::SetBeepHook([&] { ++beeps; });
  ListActions::Handlers h;
  h.handleSelected = [](FileListBoxInterface&, ItemAction) { throw std::runtime_error("the file went away"); };
  ListActions::Install(h);
  FileGrid g;
  g.mySetGridSize(100);
  Fill(g, 10);
  Show(g, 4 * 104 + 30, 600);
  g.SelectSingleCell(2);
  QKeyEvent space(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ");
  QApplication::sendEvent(&g, &space);
  EXPECT_EQ(beeps, 1);
  EXPECT_FALSE(space.isAccepted());
  // The other keys go on working.
  QTest::keyClick(&g, Qt::Key_Right);
  EXPECT_EQ(sel(g), std::set<int>{3});
  EXPECT_EQ(beeps, 1);
  TestPeer<FileGrid>::SetBeepHook(nullptr);
}

}  // namespace

TEST_F(GridViewTest, TheEnablingPassBuildsNoRowsForALargeSelection) {
  QWidget window;
  FileGrid* g = GridInWindow(window, 300);
  int asked = 0;
  FileGrid::Source src;
  src.foundItemAt = [&](int i) {
    ++asked;
    return i >= 0 && i < int(items.size()) ? items[size_t(i)] : nullptr;
  };
  g->SetSource(src);
  ASSERT_NO_FATAL_FAILURE(ShowFocused(window, *g));
  g->EditSelectAll();
  ASSERT_EQ(g->SelectionCount(), 300);
  asked = 0;
  EXPECT_TRUE(Menu::IsEnabledNow("ResultsMoveToTrash"));
  EXPECT_TRUE(Menu::IsEnabledNow("EditCopy"));
  // The first selected item answers whether the selection can go to the
  // Trash; no row of the other 299 is made.
  EXPECT_LE(asked, 2);
}

// The grid's copy and drag of a large selection take its found items over
// several turns (slices of 100 rows here), without a displayed row per cell;
// the copy's texts and the drag's URLs are those of every selected cell.
TEST_F(GridViewTest, CopyAndDragOfALargeSelectionMakeNoRowPerCell) {
  QWidget window;
  FileGrid* g = GridInWindow(window, 1100);
  int rowsMade = 0;
  FileGrid::Source src;
  src.foundItemAt = [&](int i) { return i >= 0 && i < int(items.size()) ? items[size_t(i)] : nullptr; };
  src.rowAt = [&](int i) {
    ++rowsMade;
    return std::make_shared<DisplayItem>(items[size_t(i)], 0, nullptr, false);
  };
  QStringListModel rows(QStringList(1100, QString()));
  src.rowsModel = [&] { return &rows; };
  g->SetSource(src);
  TestPeer<SelectedRowsTake>::SliceRows() = 100;
  ItemActions::InstallHandlers();
  QList<QUrl> dragged;
  ItemActions::Services s;
  s.runDrag = [&](QDrag* drag) {
    dragged = drag->mimeData()->urls();
    return int(Qt::CopyAction);
  };
  ItemActions::SetServicesForTesting(s);
  ASSERT_NO_FATAL_FAILURE(ShowFocused(window, *g));
  g->EditSelectAll();
  ASSERT_EQ(g->SelectionCount(), 1100);
  rowsMade = 0;

  QApplication::clipboard()->clear();
  EXPECT_TRUE(ItemActions::EditCopy(*g, ItemActions::CopyURLs));
  auto clipped = [] {
    const QMimeData* m = QApplication::clipboard()->mimeData();
    return m ? m->urls() : QList<QUrl>();
  };
  ZV_TRY_EQ(clipped().size(), 1100);
  EXPECT_EQ(clipped()[7].toLocalFile().toStdString(), tree.path("file-7.txt"));

  EXPECT_TRUE(ItemActions::EditCopy(*g, ItemActions::CopyNames));
  ZV_TRY_VERIFY(QApplication::clipboard()->text().count('\n') == 1099);
  EXPECT_TRUE(QApplication::clipboard()->text().startsWith("file-0.txt\nfile-1.txt\n"));
  EXPECT_LE(rowsMade, 1);  // one row says which texts its list shows

  rowsMade = 0;
  ItemActions::DragSelectedItems(*g, QPoint(5, 5));
  EXPECT_TRUE(dragged.isEmpty());  // not before the last slice
  ZV_TRY_EQ(dragged.size(), 1100);
  EXPECT_EQ(dragged[1099].toLocalFile().toStdString(), tree.path("file-1099.txt"));
  EXPECT_EQ(rowsMade, 0);
  TestPeer<SelectedRowsTake>::SliceRows() = 0;
  ItemActions::SetServicesForTesting({});
  ItemActions::WaitForBackgroundWork();
}
