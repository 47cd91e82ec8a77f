// A list's selected rows taken for an action over several turns: every row
// once, in the order the rows show, when a refill lands between two slices;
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

#include <optional>
#include <string>
#include <vector>

#include "core/AppServices.h"
#include "core/SmartPreferences.h"
#include "tests/results/ResultsFixture.h"
#include "windows/results/FileListBox.h"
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
