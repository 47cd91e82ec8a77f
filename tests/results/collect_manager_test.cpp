// The program's collection module over real found items: the size column
// of a package queues the walk, the event loop's dispatch wakes the device's
// collector, the value lands in the item and the cell refreshes (so do a
// kind, an icon and the tags; every value but an icon asks for a re-sort);
// the search engine's busy hook reaches it; quitting joins the collectors.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "results/CollectionManager.h"
#include "results/FolderSizeWalk.h"
#include "results/FoundItem.h"
#include "results/FoundItemIcons.h"
#include "search/EngineHooks.h"
#include "search/SearchHit.h"
#include "zvtest/TempTree.h"
#include "collect_fakes.h"

using CollectionManager::CollectionType;
using zvtest::FakeCell;
using zvtest::ItemAt;

namespace {

int64_t Allocated(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 ? int64_t(st.st_blocks) * 512 : -1;
}

// Runs the event loop (where the dispatch timer fires) until `pred` holds;
// false after a generous limit (a hang, not a speed check).
bool RunEventsUntil(const std::function<bool()>& pred) {
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!pred()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  }
  return true;
}

class CollectManager : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { CollectionManager::Start(); }
};

TEST_F(CollectManager, APackagesSizeColumnQueuesTheWalkAndTheCollectorStoresTheTotal) {
  zvtest::TempTree tree;
  tree.file("Tool.app/Contents/MacOS/tool", 50000).file("Tool.app/Contents/Info.plist", 700);
  auto item = ItemAt(tree.path("Tool.app"));
  auto cell = FakeCell::Make();
  std::atomic<int> updateNow{0};
  CollectionManager::SetCellsUpdateNow([&] { ++updateNow; });

  EXPECT_EQ(FoundItem::TextualTotalSize(*item, cell.get()).rfind("\u2026", 0), 0u);  // "…" while pending
  ASSERT_TRUE(RunEventsUntil([&] { return item->FolderSize() >= 0; }));
  int64_t expect = 0;
  for (const std::string& p : tree.list())
    if (p.rfind("Tool.app/", 0) == 0) expect += Allocated(tree.path(p));
  EXPECT_EQ(item->FolderSize(), expect);
  EXPECT_TRUE(zvtest::WaitUntil([&] { return updateNow.load() >= 1; }));
  CollectionManager::SetCellsUpdateNow(nullptr);
}

TEST_F(CollectManager, APackageThatCannotBeReadKeepsAnUnknownSizeNotZero) {
  zvtest::TempTree tree;
  tree.file("Gone.app/Contents/x", 4000);
  auto item = ItemAt(tree.path("Gone.app"));
  ASSERT_EQ(std::rename(tree.path("Gone.app").c_str(), tree.path("Elsewhere").c_str()), 0);
  auto cell = FakeCell::Make();
  CollectionManager::CollectData(item, cell, CollectionType::TotalSize);
  ASSERT_TRUE(RunEventsUntil([&] { return cell->refreshes.load() == 1; }));
  EXPECT_EQ(item->FolderSize(), FolderSizeWalk::kUnreadable);
  EXPECT_EQ(cell->resorts.load(), 1);
  // Shown as not known, and painting it again queues nothing.
  EXPECT_EQ(FoundItem::TextualTotalSize(*item, cell.get()).rfind("-", 0), 0u);
  EXPECT_EQ(item->FolderSize(), FolderSizeWalk::kUnreadable);
}

TEST_F(CollectManager, KindAndIconRequestsAreComputedOnTheCollectorAndRefreshTheirCells) {
  zvtest::TempTree tree;
  tree.text("notes.txt", "hello\n");
  auto item = ItemAt(tree.path("notes.txt"), /*onNetwork=*/true);
  auto kindCell = FakeCell::Make();
  EXPECT_EQ(item->Kind(kindCell.get()), "\u2026");  // network volume: queued
  // The request carries a clone of the cell; the clone is refreshed.
  ASSERT_TRUE(RunEventsUntil([&] { return kindCell->familyRefreshes->load() == 1; }));
  EXPECT_NE(item->Kind(nullptr), "\u2026");
  EXPECT_FALSE(item->Kind(nullptr).empty());

  auto iconCell = FakeCell::Make(nullptr, 32);
  CollectionManager::CollectData(item, iconCell, CollectionType::Icon);
  ASSERT_TRUE(RunEventsUntil([&] { return iconCell->refreshes.load() == 1; }));
  auto state = FoundItemIcons::StateOf(*item);
  ASSERT_TRUE(state.normal);
  EXPECT_TRUE(state.isCustom);
  EXPECT_EQ(state.normal->Size(), 32);
  EXPECT_EQ(iconCell->resorts.load(), 0);
}

TEST_F(CollectManager, ALabelCellsTagsAreReadOnTheCollectorAndRefreshTheCell) {
  zvtest::TempTree tree;
  tree.file("tagged");
  if (!tree.xattr("tagged", "user.xdg.tags", "Work,Red")) GTEST_SKIP() << "no user xattrs here";
  auto item = ItemAt(tree.path("tagged"));
  auto cell = FakeCell::Make();
  EXPECT_EQ(FoundItem::TextualLabelTitle(*item, cell.get()), "");  // not read while it paints
  ASSERT_TRUE(RunEventsUntil([&] { return cell->familyRefreshes->load() == 1; }));
  EXPECT_FALSE(item->TagsPending());
  EXPECT_EQ(FoundItem::TextualLabelTitle(*item, cell.get()), "Work, Red");
  EXPECT_EQ(cell->familyRefreshes->load(), 1);  // nothing queued again
}

// Every value but an icon is a sort key: the collector's refresh carries
// the re-sort mark, which a view sorted by that value follows (a tree sorted
// by date asks for the dates a name search left unread and sorts again).
TEST_F(CollectManager, EveryValueButAnIconRefreshesWithTheResortMark) {
  zvtest::TempTree tree;
  tree.text("notes.txt", "hello\n");
  struct Case {
    const char* name;
    CollectionType type;
    int resorts;
  } cases[] = {{"facts", CollectionType::Facts, 1},
               {"kind", CollectionType::Kind, 1},
               {"tags", CollectionType::Tags, 1},
               {"icon", CollectionType::Icon, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto item = ItemAt(tree.path("notes.txt"));
    auto cell = FakeCell::Make(nullptr, 16);
    CollectionManager::CollectData(item, cell, c.type);
    ASSERT_TRUE(RunEventsUntil([&] { return cell->refreshes.load() == 1; }));
    EXPECT_EQ(cell->resorts.load(), c.resorts);
  }
}

TEST_F(CollectManager, TheSearchEnginesBusyHookMarksDevicesUnlessTheyAreSolidState) {
  CollectionManager::SetSolidStateProbeForTesting([](uint32_t dev) { return dev == 0x801; });
  EngineHooks::MarkBusy(0x802, true);
  EngineHooks::MarkBusy(0x801, true);
  EXPECT_TRUE(CollectionManager::IsBusy(0x802));
  EXPECT_FALSE(CollectionManager::IsBusy(0x801));
  EXPECT_TRUE(EngineHooks::IsSolidState(0x801));
  EngineHooks::MarkBusy(0x802, false);
  EXPECT_FALSE(CollectionManager::IsBusy(0x802));
  CollectionManager::SetSolidStateProbeForTesting(nullptr);
}

// Last: quitting ends the module for the rest of the process.
TEST_F(CollectManager, QuitJoinsTheCollectorsAndRemovesTheHooks) {
  zvtest::TempTree tree;
  tree.file("A.app/x", 10);
  auto item = ItemAt(tree.path("A.app"));
  auto cell = FakeCell::Make();
  CollectionManager::CollectData(item, cell, CollectionType::TotalSize);
  ASSERT_TRUE(RunEventsUntil([&] { return cell->refreshes.load() == 1; }));
  EXPECT_TRUE(CollectionManager::Quit());
  EXPECT_FALSE(CollectionRequests::Queue(item, FakeCell::Make(), CollectionType::Kind));
}

}  // namespace
