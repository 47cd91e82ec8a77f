// The results window under pointer events that come in through the window,
// as a desktop's would, and keys sent where the focus is: after a click on
// the grid button the grid has the keys, not the cell-size slider above it;
// after the list is sorted again, refreshed or filtered, the arrow keys go
// on from the row clicked before; the columns follow the list font, and the
// Name column keeps room when a column is added; Esc in the filter field
// clears it.
#define QTEST_QPA_MOUSE_HANDLING
#include <QAbstractButton>
#include <QApplication>
#include <QButtonGroup>
#include <QHeaderView>
#include <QLineEdit>
#include <QMouseEvent>
#include <QSlider>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/AppServices.h"
#include "core/SmartPreferences.h"
#include "ui/MenuBar.h"
#include "results/FindResults.h"
#include "windows/results/ColumnPrefs.h"
#include "tests/results/ResultsFixture.h"
#include "windows/results/FileGrid.h"
#include "windows/results/ResultsWin.h"
#include "zvgui/Wait.h"
#include "zvgui/peers/ResultsWinPeer.h"
#include "zvtest/Try.h"
#include "zvtest/TempTree.h"

namespace {

class ResultsWinInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App::Prefs().RemoveAll();
    for (const char* p : {"a.txt", "b.txt", "c.txt", "d.txt"}) {
      tree.file(p, 10);
      paths.push_back(p);
    }
  }
  void TearDown() override {
    for (ResultsWin* w : ResultsWin::Instances()) w->close();
    ZV_TRY_ASSERT(ResultsWin::Instances().empty());
  }
  ResultsWin* open() {
    auto r = std::make_shared<FindResults>();
    for (const auto& p : paths) r->AddItem(rtest::ItemFor(tree.path(p)));
    ResultsWin* w = ResultsWin::Create(r, SaveableSearchInfo::CloneForResultsWin("input", {"/tmp", "-", "-"}, false));
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
    QApplication::setActiveWindow(w);
    return w;
  }
  // A click on the flat list's header of `type`, and the window's sort
  // by it done.
  static void clickHeader(ResultsWin* w, const std::string& type) {
    FileListBox* l = w->flatList();
    int column = -1;
    for (int c = 0; c <= l->MaxColumn(); ++c)
      if (l->ContentType(c) == type) column = c;
    ASSERT_GE(column, 0);
    QHeaderView* h = l->horizontalHeader();
    const QPoint at(h->sectionViewportPosition(column) + h->sectionSize(column) / 2, h->height() / 2);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    ZV_TRY_ASSERT(w->DataReady() && !w->SortOrder().empty() && w->SortOrder().front() == type);
  }
  static void clickRow(FileListBox* l, int row) {
    const QPoint at = l->visualRect(l->model()->index(row, 0)).center();
    QTest::mouseClick(l->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  }
  static std::vector<int> selectedRows(FileListBox* l) {
    std::vector<int> out;
    for (int r = 0; r < l->ItemCount(); ++r)
      if (l->IsSelected(r)) out.push_back(r);
    return out;
  }
  static std::string nameAt(FileListBox* l, int row) { return l->Model()->ItemPtr(row)->ClassicName(); }

  static QAbstractButton* viewButton(ResultsWin* w, int page) {
    for (QAbstractButton* b : w->findChildren<QAbstractButton*>())
      if (QButtonGroup* g = b->group(); g && g->id(b) == page && b->isVisible()) return b;
    return nullptr;
  }

  zvtest::TempTree tree;
  std::vector<std::string> paths;
};

// Sorted by size, a row clicked, then the rows come anew: the arrows go on
// from that row in its new place, not from the top.
TEST_F(ResultsWinInputTest, AfterARefillTheArrowsGoOnFromTheRowClicked) {
  paths.clear();
  // By name a to f; by size (largest first) b, d, f, e, c, a.
  const std::pair<const char*, int> files[] = {{"a.txt", 10}, {"b.txt", 60}, {"c.txt", 20},
                                               {"d.txt", 50}, {"e.txt", 30}, {"f.txt", 40}};
  for (const auto& [name, size] : files) {
    tree.file(name, size);
    paths.push_back(name);
  }
  struct Case {
    const char* what;
    std::function<void(ResultsWin*)> refill;
  };
  const Case cases[] = {
      {"the Name header clicked", [](ResultsWin* w) { clickHeader(w, "name"); }},
      {"Refresh",
       [](ResultsWin* w) {
         const int fills = TestPeer<ResultsWin>::FillCount(*w);
         QTest::keyClick(w->flatList(), Qt::Key_R, Qt::ControlModifier | Qt::AltModifier);
         ZV_TRY_ASSERT(w->DataReady() && TestPeer<ResultsWin>::FillCount(*w) > fills);
       }},
      {"a filter typed and cleared",
       [](ResultsWin* w) {
         QLineEdit* field = w->SearchField();
         field->setFocus();
         QTest::keyClick(field, Qt::Key_E);
         ZV_TRY_ASSERT(w->DataReady() && w->FlatModel()->Count() == 1);
         QTest::keyClick(field, Qt::Key_Backspace);
         ZV_TRY_ASSERT(w->DataReady() && w->FlatModel()->Count() == 6);
         w->flatList()->setFocus();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ResultsWin* w = open();
    ZV_TRY_ASSERT(w->DataReady() && w->FlatModel()->Count() == 6);
    FileListBox* l = w->flatList();
    for (const Qt::Key key : {Qt::Key_Down, Qt::Key_Up}) {
      SCOPED_TRACE(key == Qt::Key_Down ? "Down" : "Up");
      // Largest first (a click on the sorted column turns it round).
      clickHeader(w, "size");
      if (nameAt(l, 0) != "b.txt") clickHeader(w, "size");
      ASSERT_EQ(nameAt(l, 3), "e.txt");
      clickRow(l, 3);
      ASSERT_EQ(selectedRows(l), std::vector<int>{3});
      c.refill(w);
      const std::vector<int> kept = selectedRows(l);
      ASSERT_EQ(kept.size(), 1u);
      const int row = kept[0];
      ASSERT_EQ(nameAt(l, row), "e.txt") << "the row clicked stays selected";
      ASSERT_TRUE(row >= 1 && row + 1 < l->ItemCount());
      const std::string next = nameAt(l, key == Qt::Key_Down ? row + 1 : row - 1);
      QTest::keyClick(l, key);
      const std::vector<int> now = selectedRows(l);
      ASSERT_EQ(now.size(), 1u);
      EXPECT_EQ(nameAt(l, now[0]), next);
    }
    w->close();
    ZV_TRY_ASSERT(ResultsWin::Instances().empty());
  }
}

// The cells of `type` in `l` whose text is wider than the room the painting
// gives it (4 pixels on the left, 2 on the right): empty when all show whole.
std::string misfits(FileListBox* l, const std::string& type) {
  int c = -1;
  for (int i = 0; i <= l->MaxColumn(); ++i)
    if (l->ContentType(i) == type) c = i;
  if (c < 0) return "no column " + type;
  const QFontMetrics fm(l->font());
  std::string out;
  for (int r = 0; r < l->ItemCount(); ++r) {
    const QString text = l->Model()->data(l->Model()->index(r, c), Qt::DisplayRole).toString();
    if (fm.horizontalAdvance(text) > l->columnWidth(c) - 6)
      out += "\"" + text.toStdString() + "\" needs " + std::to_string(fm.horizontalAdvance(text)) + " in " +
             std::to_string(l->columnWidth(c)) + "; ";
  }
  return out;
}

// A record written at the standard list font holds its fitted widths; with
// a larger list font chosen, a window opened and one open both show every
// date and size whole; a column added in the window of the standard size
// leaves the Name column a dozen characters; a width the user dragged stays
// what it is when the font changes.
TEST_F(ResultsWinInputTest, TheColumnsFollowTheListFont) {
  // The record a list wrote at the standard list font: every width its own.
  QFont standard = QApplication::font();
  standard.setPointSize(App::SmallSystemFontSize());
  const std::map<std::string, QString> fitted = FileListBox::FittedDefaultWidths(standard);
  PlistValue::Array columns;
  for (const char* type : {"name", "kind", "modified", "size"})
    columns.emplace_back(PlistValue::Dict{{"type", PlistValue(type)}, {"width", PlistValue(fitted.at(type))}});
  for (const char* key : {"ResultsWin.flatList", "ResultsWin.treeList"})
    App::Prefs().SetValue(key, PlistValue(PlistValue::Dict{{"columns", PlistValue(columns)}}));
  App::Prefs().SetValue("List Font Size", int64_t(App::SmallSystemFontSize() + 3));

  ResultsWin* w = open();
  w->resize(750, 421);
  ZV_TRY_ASSERT(w->DataReady() && w->FlatModel()->Count() == 4);
  FileListBox* l = w->flatList();
  ZV_TRY_EQ(misfits(l, "modified"), "");
  EXPECT_EQ(misfits(l, "size"), "");

  // The border after Name dragged 10 pixels right by the user (Kind gives
  // them: Name keeps a dozen characters, which leaves it little to give at
  // this font); then the font grows: the dragged width stays, the others
  // follow.
  const int kind = 1;
  ASSERT_EQ(l->ContentType(kind), "kind");
  QWidget* header = l->Header()->viewport();
  const int border = l->Header()->sectionViewportPosition(0) + l->Header()->sectionSize(0) - 1;
  auto send = [&](QEvent::Type type, int x, Qt::MouseButton button, Qt::MouseButtons buttons) {
    QMouseEvent e(type, QPointF(x, 5), header->mapToGlobal(QPointF(x, 5)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(header, &e);
  };
  const int before = l->columnWidth(kind);
  send(QEvent::MouseButtonPress, border, Qt::LeftButton, Qt::LeftButton);
  send(QEvent::MouseMove, border + 10, Qt::NoButton, Qt::LeftButton);
  send(QEvent::MouseButtonRelease, border + 10, Qt::LeftButton, Qt::NoButton);
  ASSERT_EQ(l->columnWidth(kind), before - 10);
  App::Prefs().SetValue("List Font Size", int64_t(App::SmallSystemFontSize() + 4));
  w->CheckPrefsChanges();
  EXPECT_EQ(l->columnWidth(kind), before - 10);
  EXPECT_EQ(misfits(l, "modified"), "") << "an open window";
  App::Prefs().SetValue("List Font Size", int64_t(App::SmallSystemFontSize() + 3));
  w->CheckPrefsChanges();
  EXPECT_EQ(misfits(l, "modified"), "");

  // One column more (View > Columns > Date Created): the dates still show
  // whole, and the name keeps a dozen characters.
  Menu::Find(QLatin1String(Menu::Name::ColumnsDateCreated))->trigger();
  ASSERT_TRUE(l->IsColumnShown("created"));
  l->FixColumnWidthsNow();
  EXPECT_GE(l->columnWidth(0), QFontMetrics(l->font()).averageCharWidth() * 12);
  EXPECT_EQ(misfits(l, "modified"), "");
  EXPECT_EQ(misfits(l, "created"), "");
}

// Esc typed in the filter field empties it and shows every row again, as
// the field's clear button does; in an empty field it changes nothing and
// the window stays open.
TEST_F(ResultsWinInputTest, EscInTheFilterFieldClearsTheFilter) {
  ResultsWin* w = open();
  ZV_TRY_ASSERT(w->DataReady() && w->FlatModel()->Count() == 4);
  QLineEdit* field = w->SearchField();
  field->setFocus();
  ZV_TRY_ASSERT(field->hasFocus());
  QTest::keyClick(field, Qt::Key_A);
  ZV_TRY_ASSERT(w->DataReady() && w->FlatModel()->Count() == 1);
  ASSERT_EQ(w->Filter(), QStringLiteral("a"));

  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  EXPECT_EQ(field->text(), QString());
  EXPECT_TRUE(w->Filter().isEmpty());
  ZV_TRY_EQ(w->FlatModel()->Count(), 4);
  EXPECT_TRUE(field->hasFocus()) << "the focus stays where the user typed";

  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  zvgui::RunPendingEvents();
  EXPECT_EQ(ResultsWin::Instances().size(), 1u);
  EXPECT_TRUE(w->isVisible());
  EXPECT_TRUE(w->DataReady());
  EXPECT_EQ(w->FlatModel()->Count(), 4);
}

TEST_F(ResultsWinInputTest, AfterAClickOnTheGridButtonTheKeysMoveTheGridsSelection) {
  ResultsWin* w = open();
  ZV_TRY_ASSERT(w->DataReady() && w->FlatModel()->Count() == 4);
  w->flatList()->setFocus();
  ZV_TRY_ASSERT(w->flatList()->hasFocus());
  w->flatList()->SetListIndex(1);

  QAbstractButton* gridButton = viewButton(w, 2);
  ASSERT_NE(gridButton, nullptr);
  QTest::mouseClick(gridButton, Qt::LeftButton, Qt::NoModifier, gridButton->rect().center());
  ASSERT_EQ(w->CurrentPage(), 2);
  FileGrid* grid = w->gridList();
  ZV_TRY_ASSERT(!TestPeer<ResultsWin>::CarryUnderWay(*w));
  ASSERT_EQ(grid->GetListIndex(), 1);
  EXPECT_EQ(QApplication::focusWidget(), grid);

  const int slider = w->gridSizeSlider()->value();
  for (Qt::Key key : {Qt::Key_Right, Qt::Key_End, Qt::Key_Home}) QTest::keyClick(QApplication::focusWidget(), key);
  EXPECT_EQ(grid->GetListIndex(), 2);
  EXPECT_EQ(w->gridSizeSlider()->value(), slider);

  // Back to the list: the list has the keys again.
  QAbstractButton* listButton = viewButton(w, 0);
  ASSERT_NE(listButton, nullptr);
  QTest::mouseClick(listButton, Qt::LeftButton, Qt::NoModifier, listButton->rect().center());
  ASSERT_EQ(w->CurrentPage(), 0);
  EXPECT_EQ(QApplication::focusWidget(), w->flatList());

  // A click on the slider still gives it the focus.
  QTest::mouseClick(gridButton, Qt::LeftButton, Qt::NoModifier, gridButton->rect().center());
  QTest::mouseClick(w->gridSizeSlider(), Qt::LeftButton, Qt::NoModifier, w->gridSizeSlider()->rect().center());
  EXPECT_EQ(QApplication::focusWidget(), w->gridSizeSlider());
}

}  // namespace
