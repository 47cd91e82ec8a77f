// Cells that wait for a value collected in the background (a kind, dates
// the search left unread) get it however their rows came into view and
// whatever emptied the collectors' queues meanwhile: the arrow keys scroll
// the list by one row and paint only the row they expose, while the path list
// under the results is refilled at every step; another window scrolling
// empties the queues too.
//
// The values are read with the item's peer, never with the column functions:
// those ask for a value not known yet, which would hide a cell left waiting.
#define QTEST_QPA_MOUSE_HANDLING
#include <QApplication>
#include <QEvent>
#include <QHeaderView>
#include <QScopeGuard>
#include <QScrollBar>
#include <QtTest/QTest>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/AppServices.h"
#include "core/SmartPreferences.h"
#include "results/CollectionManager.h"
#include "results/FindResults.h"
#include "tests/results/ResultsFixture.h"
#include "windows/results/ResultsWin.h"
#include "zvgui/Wait.h"
#include "zvgui/peers/FoundItemPeer.h"
#include "zvtest/TempTree.h"

namespace {

// Counts the paints of a widget.
class PaintCount : public QObject {
 public:
  explicit PaintCount(QWidget* w) : QObject(w) { w->installEventFilter(this); }
  int count = 0;

 protected:
  bool eventFilter(QObject*, QEvent* e) override {
    if (e->type() == QEvent::Paint) ++count;
    return false;
  }
};

class CollectedCellsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    App::Prefs().RemoveAll();
    CollectionManager::Start();  // as the application does as it starts
    // The disk counts as a spinning one, which a search can mark busy.
    CollectionManager::SetSolidStateProbeForTesting([](uint32_t) { return false; });
    static const char* const kExts[] = {"txt", "md", "c", "h", "json", "html", "sh", "py", "xml", "csv"};
    for (int i = 0; i < 45; ++i) {
      const std::string name = "kfile-" + std::to_string(10 + i) + "." + kExts[i % 10];
      tree.file(name, 10 + i);
      paths.push_back(name);
    }
  }
  void TearDown() override {
    for (uint32_t dev : held) CollectionManager::MarkBusy(dev, false);
    for (ResultsWin* w : ResultsWin::Instances()) w->close();
    ZV_TRY_VERIFY(ResultsWin::Instances().empty());
    CollectionManager::SetSolidStateProbeForTesting(nullptr);
  }

  // A window over the fixture's files as a search by name hands them up:
  // their kinds not known, their dates and sizes unread.
  ResultsWin* open(const char* title) {
    auto r = std::make_shared<FindResults>();
    for (const auto& p : paths) r->AddItem(rtest::FactsLaterItemFor(tree.path(p)));
    ResultsWin* w = ResultsWin::Create(r, SaveableSearchInfo::CloneForResultsWin(title, {"/tmp", "-", "-"}, false));
    w->resize(750, 420);
    w->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w));
    QApplication::setActiveWindow(w);
    return w;
  }

  // The collector of the fixture's disk takes no request until `release`
  // (a search of that disk holds it so): what the views ask meanwhile waits
  // in its queue, as behind a slow disk.
  void hold(const FoundItem& item) {
    held.push_back(const_cast<FoundItem&>(item).DevID());
    CollectionManager::MarkBusy(held.back(), true);
    ASSERT_TRUE(CollectionManager::IsBusy(held.back()));
  }
  void release() {
    for (uint32_t dev : held) CollectionManager::MarkBusy(dev, false);
    held.clear();
  }

  static int firstVisible(FileListBox* l) { return l->rowAt(0); }
  static int lastVisible(FileListBox* l) {
    const int r = l->rowAt(l->viewport()->height() - 1);
    return r < 0 ? l->ItemCount() - 1 : r;
  }
  // The found files on show whose kind or dates are still to come (the
  // tree's folders above them are not asked for).
  static std::vector<std::string> waiting(FileListBox* l) {
    std::vector<std::string> out;
    for (int r = firstVisible(l); r >= 0 && r <= lastVisible(l); ++r) {
      const FoundItem* item = l->Model()->ItemPtr(r);
      if (!item || item->ClassicName().rfind("kfile-", 0) != 0) continue;
      if (!TestPeer<FoundItem>::KindKnown(*item)) out.push_back(item->ClassicName() + " kind");
      if (item->FactsPending()) out.push_back(item->ClassicName() + " dates");
    }
    return out;
  }
  // The found files on show that wait for a kind or dates nobody is asked
  // for: their cells would show "…" for good.
  static std::vector<std::string> forgotten(FileListBox* l) {
    std::vector<std::string> out;
    for (int r = firstVisible(l); r >= 0 && r <= lastVisible(l); ++r) {
      const FoundItem* item = l->Model()->ItemPtr(r);
      if (!item || item->ClassicName().rfind("kfile-", 0) != 0) continue;
      if (!TestPeer<FoundItem>::KindKnown(*item) && !TestPeer<FoundItem>::KindAsked(*item))
        out.push_back(item->ClassicName() + " kind");
      if (item->FactsPending() && !TestPeer<FoundItem>::FactsAsked(*item))
        out.push_back(item->ClassicName() + " dates");
    }
    return out;
  }
  // A click on the last row wholly on show, then Down `steps` times through
  // the window, each step painted (the list and the path list refilled for
  // its row) before the next, as a user's key presses are.
  static void clickLastAndStepDown(ResultsWin* w, FileListBox* l, int steps) {
    int last = lastVisible(l);
    if (l->visualRect(l->model()->index(last, 0)).bottom() >= l->viewport()->height()) --last;
    QTest::mouseClick(l->viewport(), Qt::LeftButton, Qt::NoModifier,
                      l->visualRect(l->model()->index(last, 0)).center());
    ZV_TRY_VERIFY(l->currentIndex().row() == last);
    auto* listPaints = new PaintCount(l->viewport());
    auto* pathPaints = new PaintCount(w->pathList()->viewport());
    const int top = l->verticalScrollBar()->value();
    for (int i = 1; i <= steps; ++i) {
      const int lp = listPaints->count, pp = pathPaints->count;
      QTest::keyClick(l->window()->windowHandle(), Qt::Key_Down);
      ASSERT_EQ(l->currentIndex().row(), last + i);
      ZV_TRY_VERIFY(listPaints->count > lp && pathPaints->count > pp);
    }
    EXPECT_GT(l->verticalScrollBar()->value(), top) << "the keys scrolled the list";
    delete listPaints;
    delete pathPaints;
  }

  zvtest::TempTree tree;
  std::vector<std::string> paths;
  std::vector<uint32_t> held;
};

struct KeysCase {
  const char* name;
  bool resort;  // the list sorted again (by name, descending) first
};

class CollectedCellsKeys : public CollectedCellsTest, public ::testing::WithParamInterface<KeysCase> {};

TEST_P(CollectedCellsKeys, EveryRowTheArrowKeysBringIntoViewGetsItsKindAndDates) {
  ResultsWin* w = open("keys");
  FileListBox* l = w->flatList();
  ZV_TRY_VERIFY(w->DataReady() && l->ItemCount() == 45);
  ASSERT_LT(lastVisible(l) + 15, 45) << "the window shows too many rows for the keys to scroll";
  ZV_TRY_VERIFY(waiting(l).empty());  // the first rows on show
  if (GetParam().resort) {
    w->SetSortOrder("name", false);
    ZV_TRY_VERIFY(w->DataReady() && l->Model()->ItemPtr(0) && l->Model()->ItemPtr(0)->ClassicName() == "kfile-54.json");
    l->scrollToTop();
    ZV_TRY_VERIFY(waiting(l).empty());
  }

  hold(*l->Model()->ItemPtr(0));
  clickLastAndStepDown(w, l, 14);
  EXPECT_FALSE(waiting(l).empty()) << "the rows that came into view wait for the held collector";
  // Each of them is asked for (again, once a restart dropped it), while the
  // collector is still held.
  ZV_TRY_EQ(forgotten(l), std::vector<std::string>{});
  release();
  // Then every one of them gets its values, and its cells show them.
  ZV_TRY_EQ(waiting(l), std::vector<std::string>{});
  for (int r = firstVisible(l); r <= lastVisible(l); ++r)
    for (int c = 1; c <= l->MaxColumn(); ++c)
      EXPECT_NE(l->Model()->CellText(r, c).trimmed().toStdString(), "\u2026") << "row " << r << " column " << c;
}

INSTANTIATE_TEST_SUITE_P(Cases, CollectedCellsKeys,
                         ::testing::Values(KeysCase{"FromTheLastVisibleRow", false}, KeysCase{"AfterAResort", true}),
                         [](const auto& info) { return std::string(info.param.name); });

// One window's tree has asked for its rows' values when another window
// opens and its list scrolls (each puts its own rows first): the tree's rows
// still get theirs.
TEST_F(CollectedCellsTest, ACellLeftInAQueueAnotherWindowEmptiedStillGetsItsValue) {
  ResultsWin* a = open("tree");
  ZV_TRY_VERIFY(a->DataReady() && a->flatList()->ItemCount() == 45);
  ZV_TRY_VERIFY(waiting(a->flatList()).empty());
  hold(*a->flatList()->Model()->ItemPtr(0));
  // The last item selected, then the tree: it opens the folders down to the
  // item and scrolls to it, painting rows no view has asked for before.
  a->flatList()->SetListIndex(44);
  a->switchView(1);
  FileListBox* t = a->treeList();
  ZV_TRY_VERIFY(a->CurrentPage() == 1 && t->ItemCount() > 40 && !waiting(t).empty());

  ResultsWin* b = open("list");
  FileListBox* l = b->flatList();
  ZV_TRY_VERIFY(b->DataReady() && l->ItemCount() == 45);
  if (b->CurrentPage() != 0) b->switchView(0);  // it opens on the page the tree's window stored
  ZV_TRY_VERIFY(b->CurrentPage() == 0 && !waiting(l).empty());
  clickLastAndStepDown(b, l, 1);
  ZV_TRY_EQ(forgotten(t), std::vector<std::string>{});
  release();
  ZV_TRY_EQ(waiting(l), std::vector<std::string>{});
  ZV_TRY_EQ(waiting(t), std::vector<std::string>{});
}

}  // namespace
