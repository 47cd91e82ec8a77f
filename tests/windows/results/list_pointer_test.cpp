// The results lists (flat list, tree, path list) under pointer events that
// come in through the window, as a desktop's would: the press reaches the
// window first and the contextual click is the one the window makes of it.
// A contextual click lands on the row under the pointer, the first row
// included.
#define QTEST_QPA_MOUSE_HANDLING
#include <QApplication>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/AppServices.h"
#include "core/SmartPreferences.h"
#include "tests/results/ResultsFixture.h"
#include "windows/results/FileListBox.h"
#include "windows/results/ListActions.h"
#include "zvtest/TempTree.h"

namespace {

// Records what the contextual menu handler sees. SetUp installs a handler that appends the clicked
// row and a snapshot of the selection to two parallel vectors, so entry n of each describes the
// n-th menu request.
class ListPointerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Cleared before any list calls PrefsLoad, so settings left by an earlier test cannot change
    // the columns or layout.
    App::Prefs().RemoveAll();
    for (const char* p : {"one.txt", "two.txt", "three.txt", "four.txt", "five.txt"}) {
      tree.file(p, 10);
      items.push_back(rtest::ItemFor(tree.path(p)));
    }
    ListActions::Handlers h;
    h.contextMenu = [this](FileListBoxInterface& v, int row, const QPoint&) {
      menuRows.push_back(row);
      // The selection is copied while the handler runs, which shows whether the click had already
      // selected its row by the time the menu was asked for.
      std::set<int> sel;
      for (int r = 0; r < v.ItemCount(); ++r)
        if (v.IsSelected(r)) sel.insert(r);
      selectedAtMenu.push_back(sel);
      return true;
    };
    ListActions::Install(h);
  }
  // The installed handler captures this fixture, so it has to be replaced before the fixture is
  // destroyed.
  void TearDown() override { ListActions::Install({}); }

  std::unique_ptr<FileListBox> shownList(FileListBox::Kind kind, const std::string& key) {
    auto l = std::make_unique<FileListBox>(kind);
    l->resize(500, 300);
    l->SetColumnTypes("name,size");
    l->Open();
    l->Setup(key);
    l->PrefsLoad();
    if (kind == FileListBox::Kind::Flat) {
      l->SetFlatItems(items, false);
    } else {
      std::vector<FileListModel::Row> rows;
      // Indent level 0 for each item: the tree gets five top-level rows, in the same order as the
      // flat list.
      for (const auto& i : items) rows.push_back({std::make_shared<DisplayItem>(i, 0, l.get(), false)});
      l->SetRows(std::move(rows));
    }
    l->show();
    // EXPECT rather than ASSERT, since ASSERT can only be used in functions returning void.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(l.get()));
    l->activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(l.get()));
    return l;
  }

  zvtest::TempTree tree;
  std::vector<FoundItem::Ptr> items;
  std::vector<int> menuRows;
  std::vector<std::set<int>> selectedAtMenu;
};

TEST_F(ListPointerTest, AContextualClickActsOnTheRowUnderThePointer) {
  struct Case {
    const char* what;
    FileListBox::Kind kind;
    const char* key;
  };
  const Case cases[] = {
      {"flat list", FileListBox::Kind::Flat, "ResultsWin.flatList"},
      {"tree", FileListBox::Kind::Tree, "ResultsWin.treeList"},
      {"path list", FileListBox::Kind::Path, "ResultsWin.pathList"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    menuRows.clear();
    selectedAtMenu.clear();
    auto l = shownList(c.kind, c.key);
    ASSERT_EQ(l->ItemCount(), 5);
    // Row 0 comes after row 3, so a click that failed to move the selection would record {3} again
    // instead of {0}.
    for (int row : {3, 0, 4}) {
      const QPoint at = l->visualRect(l->model()->index(row, 0)).center();
      ASSERT_EQ(l->rowAt(at.y()), row);
      QTest::mouseMove(l->viewport(), at);
      QTest::mouseClick(l->viewport(), Qt::RightButton, Qt::NoModifier, at);
    }
    EXPECT_EQ(menuRows, (std::vector<int>{3, 0, 4}));
    // Stops here if a menu request is missing, as the lines below index three entries.
    ASSERT_EQ(selectedAtMenu.size(), 3u);
    EXPECT_EQ(selectedAtMenu[0], std::set<int>{3});
    EXPECT_EQ(selectedAtMenu[1], std::set<int>{0});
    EXPECT_EQ(selectedAtMenu[2], std::set<int>{4});
  }
}

}  // namespace
