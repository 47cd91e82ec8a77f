// A list's selected rows taken for an action over several turns: the rows
// selected when it was asked for, each once in their order then, however
// the rows change between two slices (rows coming in all the while, going
// out, several ranges going out together, a refill in another order); every
// row once, in the order the rows show, when a refill lands between two
// slices with more rows left than the take takes at once;
// nothing handed on once the list is gone; a large copy taken so loses to a
// copy asked for after it; a context menu over such a selection pops up once
// its rows are taken, and not at all once the list is gone.
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPointer>
#include <QVBoxLayout>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/AppServices.h"
#include "core/SmartPreferences.h"
#include "tests/results/ResultsFixture.h"
#include "windows/results/DisplayItem.h"
#include "windows/results/FileListBox.h"
#include "windows/results/FileListModel.h"
#include "windows/results/ItemActions.h"
#include "windows/results/SelectedRowsTake.h"
#include "zvgui/peers/SelectedRowsTakePeer.h"
#include "zvgui/Wait.h"
#include "zvtest/TempTree.h"
#include "zvtest/Try.h"

namespace {

using Peer = TestPeer<SelectedRowsTake>;

class SelectedRowsTakeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App::Prefs().RemoveAll();
    for (int i = 0; i < 12; ++i) {
      const std::string name = "f" + std::to_string(i);
      tree.file(name, i);
      items.push_back(rtest::ItemFor(tree.path(name)));
    }
    Peer::SliceRows() = 5;
  }
  void TearDown() override {
    Peer::SliceRows() = 0;
    Peer::AfterSlice() = nullptr;
    Peer::TakenBeforeAChange() = SelectedRowsTake::kAtOnce;
  }

  // A list of rows (the tree's form) in a shown window over `of`.
  FileListBox* makeRowsList(const std::vector<FoundItem::Ptr>& of) {
    if (!window.layout()) new QVBoxLayout(&window);
    auto* l = new FileListBox(FileListBox::Kind::Tree);
    l->SetColumnTypes("name,size");
    l->Open();
    l->Setup("ResultsWin.treeList");
    l->PrefsLoad();
    window.layout()->addWidget(l);
    window.resize(500, 400);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    l->SetRows(rowsOf(*l, of));
    return l;
  }
  static std::vector<FileListModel::Row> rowsOf(FileListBox& l, const std::vector<FoundItem::Ptr>& of) {
    std::vector<FileListModel::Row> rows;
    for (const auto& item : of) {
      FileListModel::Row r;
      r.d = std::make_shared<DisplayItem>(item, 0, &l, false);
      rows.push_back(std::move(r));
    }
    return rows;
  }

  // A flat list in a shown window, every row selected.
  FileListBox* makeList() {
    auto* layout = new QVBoxLayout(&window);
    auto* l = new FileListBox(FileListBox::Kind::Flat);
    l->SetColumnTypes("name,size");
    l->Open();
    l->Setup("ResultsWin.flatList");
    l->PrefsLoad();
    layout->addWidget(l);
    window.resize(500, 400);
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
    l->SetFlatItems(items, false);
    l->selectAll();
    return l;
  }

  // The items of the list's rows, in row order.
  static std::vector<FoundItem::Ptr> shown(FileListBox& l) {
    std::vector<FoundItem::Ptr> out;
    for (int r = 0; r < l.ItemCount(); ++r) out.push_back(l.Model()->ItemAt(r));
    return out;
  }

  zvtest::TempTree tree;
  std::vector<FoundItem::Ptr> items;
  QWidget window;
};

TEST_F(SelectedRowsTakeTest, ARefillBetweenTwoSlicesStartsTheTakeOverInTheNewRowOrder) {
  Peer::TakenBeforeAChange() = 0;  // more rows left than a refill lets it take at once
  FileListBox* l = makeList();
  const std::vector<FoundItem::Ptr> reversed(items.rbegin(), items.rend());
  int slices = 0;
  Peer::AfterSlice() = [&] {
    // The rows are refilled in another order, and the list keeps its
    // selection of every row.
    if (++slices == 1) {
      l->SetFlatItems(reversed, false);
      l->selectAll();
    }
  };
  std::optional<std::vector<TakenRow>> taken;
  l->TakeSelectedRows([&](std::vector<TakenRow> rows) { taken = std::move(rows); });
  EXPECT_FALSE(taken) << "taken over several turns";
  ZV_TRY_VERIFY(taken.has_value());
  EXPECT_GE(slices, 2);
  const std::vector<FoundItem::Ptr> rows = shown(*l);
  ASSERT_EQ(rows.front(), reversed.front());
  ASSERT_EQ(taken->size(), rows.size()) << "no row lost or taken twice";
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ((*taken)[i].item, rows[i]) << "row " << i;
    EXPECT_EQ((*taken)[i].row, int(i));
  }
}

// How the rows change between two slices of a take (the list's rows then).
struct RowsChange {
  const char* what;
  std::function<void(FileListBox&, int slice, std::vector<FoundItem::Ptr>& more)> change;
  // Selected rows that go before they are taken (rows as they were).
  std::vector<int> gone;
};

TEST_F(SelectedRowsTakeTest, TheRowsSelectedWhenAskedAreTakenOnceInTheirOrderThenHoweverTheRowsChange) {
  // Twelve rows, rows 1-4, 6 and 8-10 selected, two rows a slice.
  const RowRuns selected = RowRuns::Joined({{1, 4}, {6, 6}, {8, 10}});
  auto fresh = [&](std::vector<FoundItem::Ptr>& more) {
    const std::string name = "n" + std::to_string(more.size());
    tree.file(name);
    more.push_back(rtest::ItemFor(tree.path(name)));
    return more.back();
  };
  auto rowOf = [&](FileListBox& l, const FoundItem::Ptr& item) { return rowsOf(l, {item}); };
  const std::vector<RowsChange> cases = {
      {"rows keep coming in above, among and below the selection",
       [&](FileListBox& l, int, std::vector<FoundItem::Ptr>& more) {
         l.Model()->InsertRows(0, rowOf(l, fresh(more)));
         l.Model()->InsertRows(7, rowOf(l, fresh(more)));
         l.Model()->InsertRows(l.Model()->Count(), rowOf(l, fresh(more)));
       },
       {}},
      {"selected rows go out before they are taken",
       [](FileListBox& l, int slice, std::vector<FoundItem::Ptr>&) {
         if (slice == 1) l.Model()->RemoveRowRange(5, 4);  // rows 5-8 of the twelve
       },
       {6, 8}},
      {"several ranges go out together",
       [](FileListBox& l, int slice, std::vector<FoundItem::Ptr>&) {
         if (slice == 1) l.Model()->RemoveRowRanges(RowRuns::Joined({{0, 0}, {6, 6}, {9, 9}}));
       },
       {6, 9}},
      {"a refill in another order",
       [&](FileListBox& l, int slice, std::vector<FoundItem::Ptr>&) {
         if (slice == 1) l.SetRows(rowsOf(l, std::vector<FoundItem::Ptr>(items.rbegin(), items.rend())));
       },
       {}},
  };
  Peer::SliceRows() = 2;
  for (const RowsChange& c : cases) {
    SCOPED_TRACE(c.what);
    FileListBox* l = makeRowsList(items);
    l->Selection().Select(selected, true);
    std::vector<FoundItem::Ptr> expected;
    for (const auto& [first, last] : selected)
      for (int r = first; r <= last; ++r)
        if (std::find(c.gone.begin(), c.gone.end(), r) == c.gone.end()) expected.push_back(items[size_t(r)]);
    std::vector<FoundItem::Ptr> more;
    int slices = 0;
    Peer::AfterSlice() = [&] { c.change(*l, ++slices, more); };
    std::optional<std::vector<TakenRow>> taken;
    l->TakeSelectedRows([&](std::vector<TakenRow> rows) { taken = std::move(rows); });
    EXPECT_FALSE(taken) << "taken over several turns";
    ZV_TRY_VERIFY(taken.has_value());
    Peer::AfterSlice() = nullptr;
    EXPECT_GE(slices, 1);
    std::vector<FoundItem::Ptr> got;
    for (const TakenRow& t : *taken) got.push_back(t.item);
    EXPECT_EQ(got, expected);
    delete l;
  }
}

TEST_F(SelectedRowsTakeTest, NothingIsHandedOnOnceTheListIsGone) {
  FileListBox* l = makeList();
  QPointer<FileListBox> alive(l);
  Peer::AfterSlice() = [&] { delete alive.data(); };
  bool handed = false;
  l->TakeSelectedRows([&](std::vector<TakenRow>) { handed = true; });
  ZV_TRY_VERIFY(!alive);
  // The turns the take's next slices would have run on.
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_FALSE(handed);
}

TEST_F(SelectedRowsTakeTest, ACopyTakenOverTurnsLosesToACopyAskedForAfterIt) {
  FileListBox* l = makeList();
  QApplication::setActiveWindow(&window);
  l->setFocus(Qt::OtherFocusReason);
  ZV_TRY_VERIFY(l->hasFocus());
  QApplication::clipboard()->setText("before");
  EXPECT_TRUE(ItemActions::EditCopy(*l, ItemActions::CopyPaths)) << "counts as copied while it is taken";
  EXPECT_EQ(QApplication::clipboard()->text(), "before");
  // One row, taken at once, copied while the first copy's rows are taken.
  Peer::SliceRows() = 0;
  l->SetListIndex(3);
  EXPECT_TRUE(ItemActions::EditCopy(*l, ItemActions::CopyNames));
  const QString later = QString::fromStdString(l->Model()->ItemAt(3)->ClassicName());
  EXPECT_EQ(QApplication::clipboard()->text(), later);
  // The first copy's take ends on a later turn: the clipboard keeps the
  // later copy.
  ZV_TRY_VERIFY(!l->findChild<SelectedRowsTake*>());
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_EQ(QApplication::clipboard()->text(), later);
}

TEST_F(SelectedRowsTakeTest, ALargeCopyOfAListIsTakenOverTurnsInRowOrder) {
  FileListBox* l = makeList();
  QApplication::setActiveWindow(&window);
  l->setFocus(Qt::OtherFocusReason);
  ZV_TRY_VERIFY(l->hasFocus());
  QApplication::clipboard()->setText("before");
  EXPECT_TRUE(ItemActions::EditCopy(*l, ItemActions::CopyPaths));
  ZV_TRY_VERIFY(QApplication::clipboard()->text() != "before");
  QStringList expected;
  for (const auto& item : shown(*l)) expected << QString::fromStdString(item->POSIXPath());
  EXPECT_EQ(QApplication::clipboard()->text(), expected.join('\n'));
}

// The item context menus on show.
std::vector<QWidget*> contextMenus() {
  std::vector<QWidget*> out;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == "ItemContextMenu" && w->isVisible()) out.push_back(w);
  return out;
}

TEST_F(SelectedRowsTakeTest, AContextMenuPopsUpOnceTheRowsAreTakenAndNotOnceTheListIsGone) {
  FileListBox* l = makeList();
  QApplication::setActiveWindow(&window);
  EXPECT_TRUE(ItemActions::HandleContextClick(*l, 2, l->mapToGlobal(QPoint(20, 20))));
  EXPECT_TRUE(contextMenus().empty()) << "not before the rows are taken";
  ZV_TRY_EQ(contextMenus().size(), 1u);
  EXPECT_EQ(l->SelectionCount(), int(items.size())) << "the click on a selected row keeps the selection";
  for (QWidget* m : contextMenus()) m->close();
  ZV_TRY_VERIFY(contextMenus().empty());

  QPointer<FileListBox> alive(l);
  Peer::AfterSlice() = [&] { delete alive.data(); };
  EXPECT_TRUE(ItemActions::HandleContextClick(*l, 2, QPoint(20, 20)));
  ZV_TRY_VERIFY(!alive);
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
  EXPECT_TRUE(contextMenus().empty());
}

}  // namespace
