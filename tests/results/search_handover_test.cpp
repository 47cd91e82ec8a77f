// A search delivering into a real result set: the walkers make the found
// items of their batches themselves, several at once and outside the
// engine's hand-over lock, and nothing is lost when they are done; a normal
// user's search keeps every match `find` lists, whichever road it takes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <set>

#include "ResultsFixture.h"
#include "results/FindResults.h"
#include "results/FindResultsSink.h"
#include "results/ResultsController.h"
#include "core/AppServices.h"
#include "core/SmartPreferences.h"
#include "search/SearchCriteria.h"
#include "search/SearchSpec.h"
#include "search/SearchTask.h"
#include "tests/search/engine_harness.h"
#include "zvtest/TempTree.h"

TEST(SearchIntoResults, WalkersMakeTheirItemsAtOnceAndEveryHitArrives) {
  zvtest::TempTree t;
  std::set<std::string> expected;
  // More matches than one batch holds: a walker held in its first batch
  // leaves the rest of the folders to the others.
  for (int d = 0; d < 64; ++d)
    for (int f = 0; f < 30; ++f) {
      const std::string rel = "d" + std::to_string(d) + "/report-" + std::to_string(f);
      t.file(rel, 10);
      expected.insert(t.path(rel));
      t.file("d" + std::to_string(d) + "/other-" + std::to_string(f), 10);
    }
  auto results = std::make_shared<FindResults>();
  // The first walker to make items waits there until a second one makes
  // items too: were the making done one batch at a time (under a lock of the
  // walk or of the hand-over), it would wait in vain until the deadline.
  std::mutex m;
  std::condition_variable cv;
  int inside = 0;
  bool together = false;
  results->SetBeforePrepareHookForTesting([&] {
    std::unique_lock<std::mutex> l(m);
    if (++inside >= 2) together = true;
    cv.notify_all();
    cv.wait_for(l, std::chrono::seconds(20), [&] { return together; });
    --inside;
  });
  auto sink = std::make_shared<FindResultsSink>(results);
  SearchTask::Settings settings;
  settings.threads = 4;
  auto task = SearchTask::Create(
      {t.root()}, {SearchSpec::Make(SearchCriteria::kName, SearchCriteria::kContains, "report")}, sink, settings);
  task->Run();
  task->WaitForThread();
  EXPECT_TRUE(together);
  EXPECT_EQ(task->FoundItemCount(), int64_t(expected.size()));
  EXPECT_EQ(results->Count(), int32_t(expected.size()));
  EXPECT_EQ(results->QueuedCount(), 0);  // made before they were handed over
  std::set<std::string> got;
  for (const auto& item : results->AllItems()) {
    got.insert(item->ID());
    EXPECT_TRUE(item->HasParentRef());
    EXPECT_TRUE(item->FactsPending());  // a name search reads no inode
    EXPECT_EQ(item->DataLength(), 10);  // read on first use
    EXPECT_FALSE(item->FactsPending());
  }
  EXPECT_EQ(got, expected);
}

namespace {

// What `find ROOT -mindepth 1 -iname '*hit*'` lists, as this user.
std::set<std::string> FindLists(const std::string& root) {
  std::set<std::string> out;
  const std::string command = "find '" + root + "' -mindepth 1 -iname '*hit*' -print0 2>/dev/null";
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  std::string path;
  for (int c; (c = std::fgetc(p)) != EOF;) {
    if (c != 0) {
      path += char(c);
    } else {
      out.insert(path);
      path.clear();
    }
  }
  ::pclose(p);
  return out;
}

// In a child as user 65534: each road's result set, its items read and
// checked as the results window reads and checks them, holds what find lists.
int BothRoadsAgreeWithFind(void* arg) {
  const std::string& root = *static_cast<std::string*>(arg);
  const std::set<std::string> peer = FindLists(root);
  if (peer.size() < 8) return 1;
  int road = 0;
  for (const bool catalog : {true, false}) {
    ++road;
    auto results = std::make_shared<FindResults>();
    SearchTask::Settings settings;
    settings.threads = 2;
    settings.backends = std::make_shared<enginetest::TreeAsVolume>(catalog);
    auto sink = std::make_shared<FindResultsSink>(results);
    auto task = SearchTask::Create({root}, {SearchSpec::Make(SearchCriteria::kName, SearchCriteria::kContains, "hit")},
                                   sink, settings);
    task->Run();
    task->WaitForThread();
    if (task->FolderErrors() == 0) return 10 * road + 2;
    ResultsController controller;
    controller.SetFindResults(results);
    rtest::RecordingProgress progress;
    controller.RecreateTree(&progress, false, false, "", "");
    for (const FoundItem::Ptr& item : results->AllItems()) {
      item->DataLength();
      item->ModDate();
    }
    controller.RecreateTree(&progress, true, false, "", "");  // the change check of every item
    std::set<std::string> got;
    for (const FoundItem::Ptr& item : results->AllItems())
      if (item->Exists()) got.insert(item->ID());
    if (got != peer) {
      std::fprintf(stderr, "road %d: %d items\n", road, int(results->Count()));
      for (const FoundItem::Ptr& item : results->AllItems())
        std::fprintf(stderr, "  item %s exists %d\n", item->ID().c_str(), int(item->Exists()));
      for (const std::string& p : peer)
        if (!got.count(p)) std::fprintf(stderr, "road %d lost %s\n", road, p.c_str());
      for (const std::string& p : got)
        if (!peer.count(p)) std::fprintf(stderr, "road %d added %s\n", road, p.c_str());
      return 10 * road + 3;
    }
    if (results->Count() != int32_t(peer.size())) return 10 * road + 4;
  }
  return 0;
}

}  // namespace

// Folders a normal user may not list (000, and 700 of another user), may
// enter but not list (311), or may list but not enter (444): a match named
// in a listing is kept, with what could be read of it, by the whole-volume
// road and the folder road alike.
TEST(SearchIntoResults, ANormalUsersSearchKeepsEveryMatchFindListsOnBothRoads) {
  ZV_SKIP_UNLESS_NOBODY_POSSIBLE();
  zvtest::TempTree t;
  t.file("open/hit-open.txt").file("open/deeper/hit-deeper.txt").file("other.txt");
  for (const char* mode : {"000", "311", "444", "700"})
    t.file(std::string("mode-") + mode + "-hit/hit-inside.txt").dir(std::string("mode-") + mode + "-hit/hit-sub");
  t.file("after/hit-after.txt");
  t.chmod("", 0755);
  for (const auto& [folder, mode] : {std::pair{"mode-000-hit", 0000u}, std::pair{"mode-311-hit", 0311u},
                                     std::pair{"mode-444-hit", 0444u}, std::pair{"mode-700-hit", 0700u}})
    t.chmod(folder, mode);
  std::string root = t.root();
  EXPECT_EQ(zvtest::RunAsNobody(&BothRoadsAgreeWithFind, &root), 0);
}

namespace {

// The result set's sink with a seam: `act` runs once, on the producing
// thread, before the items of the first batch that holds a path beginning
// with `below` are made (the search has then a folder below it open).
class ActingSink : public FindResultsSink {
 public:
  ActingSink(std::shared_ptr<FindResults> results, std::string below, std::function<void()> act)
      : FindResultsSink(std::move(results)), mBelow(std::move(below)), mAct(std::move(act)) {}

  void PrepareFoundItems(std::vector<SearchHit>& hits) override {
    {
      std::lock_guard<std::mutex> g(mMutex);
      for (const SearchHit& h : hits) handed.push_back({h.POSIXPath(), h.nodeID});
      if (!acted && std::any_of(hits.begin(), hits.end(),
                                [&](const SearchHit& h) { return h.POSIXPath().rfind(mBelow, 0) == 0; })) {
        mAct();
        acted = true;
      }
    }
    FindResultsSink::PrepareFoundItems(hits);
  }

  bool acted = false;                         // read after the search thread has ended
  enginetest::MovingFolderTree::Hits handed;  // every hit, as the engine handed it over

 private:
  std::mutex mMutex;
  const std::string mBelow;
  const std::function<void()> mAct;
};

struct RoadCase {
  bool catalog;
  bool content;  // "content contains zvmark" as well, which the whole-volume road tests after its block
  const char* name;
};

void PrintTo(const RoadCase& c, std::ostream* os) { *os << c.name; }

class SearchIntoResultsRoads : public ::testing::TestWithParam<RoadCase> {
 protected:
  // "name contains rn-" (and the content criterion of the case) in `root` on
  // the road of the case, into a result set through `sink`.
  void Search(const std::string& root, const std::shared_ptr<FindResultsSink>& sink) {
    SearchTask::Settings settings;
    settings.threads = 4;
    settings.backends = std::make_shared<enginetest::TreeAsVolume>(GetParam().catalog);
    SearchSpecList specs{SearchSpec::Make(SearchCriteria::kName, SearchCriteria::kContains, "rn-")};
    if (GetParam().content) specs.push_back(SearchSpec::Make(SearchCriteria::kFileContent, 0, std::string("zvmark")));
    auto task = SearchTask::Create({root}, specs, sink, settings);
    task->Run();
    task->WaitForThread();
  }

  // The tree: 40 folders of 20 matches below `top`, and a few beside it;
  // two names that match without the mark in their content.
  std::set<std::string> MakeTree(zvtest::TempTree& t) {
    std::set<std::string> matches;
    for (int d = 0; d < 40; ++d)
      for (int f = 0; f < 20; ++f) {
        const std::string rel = "rename/top/d" + std::to_string(d) + "/rn-" + std::to_string(f) + ".txt";
        t.text(rel, "a zvmark");
        matches.insert(t.path(rel));
      }
    for (const char* rel : {"beside/rn-a.txt", "beside/deeper/rn-b.txt", "rn-c.txt"}) {
      t.text(rel, "zvmark");
      matches.insert(t.path(rel));
    }
    t.file("beside/other.txt").file("rename/top/d0/other.txt");
    t.text("beside/rn-unmarked.txt", "zvmar").text("rename/top/d1/rn-unmarked.txt", "none");
    if (!GetParam().content)
      matches.insert({t.path("beside/rn-unmarked.txt"), t.path("rename/top/d1/rn-unmarked.txt")});
    return matches;
  }

  // The paths of the items that exist, as the headless driver prints them.
  static std::set<std::string> Listed(const FindResults& results) {
    std::set<std::string> out;
    std::string path;
    for (const FoundItem::Ptr& item : *results.Snapshot()) {
      item->CopyIDTo(path);
      if (!path.empty() && item->Exists()) out.insert(path);
    }
    return out;
  }
};

}  // namespace

// A folder renamed while the search reads below it (the search then holds
// one of its folders open, and more of its matches wait to be made into
// items): every match stays in the result set, by the path it was listed
// under, on the whole-volume road as on the folder walk.
TEST_P(SearchIntoResultsRoads, AFolderRenamedMidSearchLosesNoMatch) {
  zvtest::TempTree t;
  const std::set<std::string> expected = MakeTree(t);
  auto results = std::make_shared<FindResults>();
  const std::string top = t.path("rename/top"), moved = t.path("rename/top-moved");
  auto sink =
      std::make_shared<ActingSink>(results, top + "/", [&] { ASSERT_EQ(::rename(top.c_str(), moved.c_str()), 0); });
  Search(t.root(), sink);
  ASSERT_TRUE(sink->acted);
  EXPECT_EQ(results->Count(), int32_t(expected.size()));
  EXPECT_EQ(Listed(*results), expected);
  const auto items = results->AllItems();
  EXPECT_EQ(std::count_if(items.begin(), items.end(), [](const FoundItem::Ptr& i) { return !i->HasParentRef(); }), 0);
  // The dates of every other match read, as the window reads those of the
  // rows it shows (a name search's walk read none, nor an identity): none
  // is taken for gone. Then all checked for changes, as the window checks
  // them when it comes to the front: every match is found again below the
  // new name, on both roads.
  for (size_t i = 0; i < items.size(); i += 2) items[i]->LoadFacts();
  EXPECT_EQ(std::count_if(items.begin(), items.end(), [](const FoundItem::Ptr& i) { return !i->Exists(); }), 0);
  ResultsController controller;
  controller.SetFindResults(results);
  rtest::RecordingProgress progress;
  controller.RecreateTree(&progress, false, false, "", "");
  controller.RecreateTree(&progress, true, false, "", "");
  std::set<std::string> movedSet;
  for (const std::string& p : expected) movedSet.insert(p.rfind(top + "/", 0) == 0 ? moved + p.substr(top.size()) : p);
  EXPECT_EQ(Listed(*results), movedSet);
}

// A match whose file is deleted while the search runs (after its folder was
// listed): it drops out, at the latest when the items are checked for
// changes, and every other match stays.
TEST_P(SearchIntoResultsRoads, AFileDeletedMidSearchDropsOutAlone) {
  zvtest::TempTree t;
  std::set<std::string> expected = MakeTree(t);
  const std::string gone = t.path("rename/top/d0/rn-0.txt");
  auto results = std::make_shared<FindResults>();
  auto sink =
      std::make_shared<ActingSink>(results, t.path("rename/top/d0/"), [&] { ASSERT_EQ(::unlink(gone.c_str()), 0); });
  Search(t.root(), sink);
  ASSERT_TRUE(sink->acted);
  ResultsController controller;
  controller.SetFindResults(results);
  rtest::RecordingProgress progress;
  controller.RecreateTree(&progress, false, false, "", "");
  controller.RecreateTree(&progress, true, false, "", "");  // the change check of every item
  expected.erase(gone);
  EXPECT_EQ(Listed(*results), expected);
}

INSTANTIATE_TEST_SUITE_P(BothRoads, SearchIntoResultsRoads,
                         ::testing::Values(RoadCase{true, false, "WholeVolume"}, RoadCase{false, false, "FolderWalk"},
                                           RoadCase{true, true, "WholeVolumeContent"}),
                         [](const ::testing::TestParamInfo<RoadCase>& i) { return std::string(i.param.name); });

namespace {

class FolderMovesIntoResults : public ::testing::TestWithParam<std::tuple<RoadCase, enginetest::FolderMoveCase>> {
 protected:
  void TearDown() override { App::Prefs().Remove("maxItemCnt"); }
};

}  // namespace

// The table of a folder that moves while a content search reads below it,
// into a result set, on both roads: the move made from a hook at the first
// batch below the folder; every hit a file that held the text when the
// search began, named where it was listed or where it is now; none lost
// (but a name that leads nowhere for the moment of its rename); no path
// twice in the result set.
TEST_P(FolderMovesIntoResults, EveryHitIsAFileThatHeldTheText) {
  const auto [road, move] = GetParam();
  zvtest::TempTree t;
  enginetest::MovingFolderTree tree(t);
  auto results = std::make_shared<FindResults>();
  auto sink = std::make_shared<ActingSink>(results, tree.Below(), [&, m = move.move] { tree.Move(m); });
  // Small pages: the catalog search's workers wait, inside the tree, for
  // their hits to be taken, so the folder moves while they read below it.
  App::Prefs().SetValue("maxItemCnt", PlistValue(int64_t(16)));
  SearchTask::Settings settings;
  settings.threads = 4;
  settings.backends = std::make_shared<enginetest::TreeAsVolume>(road.catalog);
  auto task = SearchTask::Create({t.root()},
                                 {SearchSpec::Make(SearchCriteria::kName, SearchCriteria::kContains, "mv-"),
                                  SearchSpec::Make(SearchCriteria::kFileContent, 0, std::string("zvmark"))},
                                 sink, settings);
  task->Run();
  task->WaitForThread();
  ASSERT_TRUE(sink->acted);
  tree.Check(sink->handed,
             move.move == enginetest::FolderMove::kFilesRenamedInPlace ? enginetest::MovingFolderTree::kFiles : 0);
  std::set<std::string> paths;
  for (const FoundItem::Ptr& item : results->AllItems()) paths.insert(item->ID());
  EXPECT_EQ(paths.size(), size_t(results->Count()));
}

INSTANTIATE_TEST_SUITE_P(BothRoads, FolderMovesIntoResults,
                         ::testing::Combine(::testing::Values(RoadCase{true, true, "WholeVolumeContent"},
                                                              RoadCase{false, true, "FolderWalkContent"}),
                                            ::testing::ValuesIn(enginetest::kFolderMoves)),
                         [](const ::testing::TestParamInfo<std::tuple<RoadCase, enginetest::FolderMoveCase>>& i) {
                           return std::string(std::get<0>(i.param).name) + std::get<1>(i.param).name;
                         });
