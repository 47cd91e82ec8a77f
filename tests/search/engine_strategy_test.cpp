// The strategy per target, with fake fast searches: a catalog search over a
// list of fixture paths filtered by the parameter block, and a searchfs
// library that hands out scripted passes of file IDs. Each case checks the
// exact matches, which strategy ran and the log lines that say why.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>

#include <map>
#include <mutex>

#include "core/AppServices.h"
#include "core/Config.h"
#include "core/Exceptions.h"
#include "core/SmartPreferences.h"
#include "fs/CatalogInfo.h"
#include "fs/SearchParams.h"
#include "search/SearchCriteria.h"
#include "search/SpecialFolderGroup.h"
#include "search/VolumeStrategy.h"
#include "engine_harness.h"
#include "zvtest/OpenWatch.h"
#include "zvtest/TempTree.h"

using namespace SearchCriteria;
using enginetest::RecordingSink;
using enginetest::RunToEnd;
using enginetest::TreeAsVolume;

namespace {

struct Script {
  std::set<int> failAt;     // catalog passes (counted over restarts) that fail
  std::set<int> changedAt;  // catalog passes that report a changed catalog
  int passes = 0;
  int opened = 0;
  uint64_t unreadFolders = 0;  // what every catalog session says it could not read
};

class FakeCatalog : public VolumeStrategy::CatalogSearch {
 public:
  FakeCatalog(std::vector<std::string> paths, std::shared_ptr<Script> s) : mPaths(std::move(paths)), mScript(s) {}
  std::unique_ptr<MacFS::CatalogBulkInfo> Next(int32_t maxCount, const MacFS::SearchParams& params, int32_t wants,
                                               uint32_t whichInfo, bool& changed, bool& done) override {
    const int pass = ++mScript->passes;
    if (mScript->failAt.count(pass)) {
      done = true;
      return nullptr;
    }
    changed = mScript->changedAt.count(pass) > 0;
    auto batch = std::make_unique<MacFS::CatalogBulkInfo>(maxCount, wants);
    int32_t n = 0;
    while (mPos < mPaths.size() && n < maxCount) {
      const std::string& p = mPaths[mPos++];
      struct statx st;
      if (statx(AT_FDCWD, p.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &st) != 0) continue;
      const std::string name = p.substr(p.rfind('/') + 1);
      if (!params.Matches(name.data(), name.size(), S_ISDIR(st.stx_mode), S_ISLNK(st.stx_mode), &st, nullptr)) continue;
      ++n;
      batch->SetRef(n, MacFS::Ref::FromKnown(p, makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino));
      batch->SetName(n, name);
      MacFS::FillFromStatx(st, whichInfo, false, *batch->CatInfoPtr(n));
    }
    batch->SetCount(n);
    done = mPos >= mPaths.size();
    return batch;
  }
  int32_t LastErrorCode() const override { return -36; }
  void Cancel() override {}
  uint64_t EntriesSearched() const override { return mPos; }
  uint64_t FoldersNotRead() const override { return mScript->unreadFolders; }

 private:
  std::vector<std::string> mPaths;
  size_t mPos = 0;
  std::shared_ptr<Script> mScript;
};

class FakeBackends : public VolumeStrategy::Backends {
 public:
  bool root = true, cat = true, sfs = false;
  std::vector<std::string> paths;
  std::shared_ptr<Script> script = std::make_shared<Script>();
  bool IsVolumeRoot(const std::string&) override { return root; }
  std::string VolumeRootOf(const std::string& target) override { return target; }
  std::string volumeName;
  std::string VolumeNameOf(const std::string&) override { return volumeName; }
  bool CatalogSearchSupported(const std::string&) override { return cat; }
  bool SearchFSSupported(const std::string&) override { return sfs; }
  std::unique_ptr<SearchFS> GetSearchFS(const std::string& target) override {
    return std::make_unique<SearchFS>(7, target);
  }
  std::unique_ptr<VolumeStrategy::CatalogSearch> OpenCatalogSearch(const std::string&, int32_t& error) override {
    error = 0;
    ++script->opened;
    return std::make_unique<FakeCatalog>(paths, script);
  }
};

// searchfs: passes of (code, IDs); ID n is paths[n - 1].
class FakeLibrary : public SearchFS::Library {
 public:
  std::vector<std::string> paths;
  std::vector<std::pair<int, std::vector<int64_t>>> passes;
  size_t next = 0;
  std::vector<uint8_t> buf;
  int opens = 0;
  bool get_vol_info(const char*, uint32_t* attrs) override {
    *attrs = 1;
    return true;
  }
  bool get_fsID(const char*, int64_t* fsid) override {
    *fsid = 7;
    return true;
  }
  int catSearchOpen(void** handle, const char*, const MacFS::SearchParams*, int) override {
    ++opens;
    *handle = this;
    return 0;
  }
  int catSearchPerform(void**, uint32_t* count, const uint8_t** buffer) override {
    if (next >= passes.size()) return 5;
    const auto& [code, ids] = passes[next++];
    buf.clear();
    for (int64_t id : ids) {
      uint32_t len = 12;
      buf.insert(buf.end(), reinterpret_cast<uint8_t*>(&len), reinterpret_cast<uint8_t*>(&len) + 4);
      buf.insert(buf.end(), reinterpret_cast<const uint8_t*>(&id), reinterpret_cast<const uint8_t*>(&id) + 8);
    }
    *count = static_cast<uint32_t>(ids.size());
    *buffer = buf.data();
    return code;
  }
  int getPathFromID(int64_t, int64_t id, char* out, int size) override {
    if (id < 1 || static_cast<size_t>(id) > paths.size()) return 0;
    const std::string& p = paths[static_cast<size_t>(id - 1)];
    if (static_cast<int>(p.size()) + 1 > size) return 0;
    std::memcpy(out, p.c_str(), p.size() + 1);
    return static_cast<int>(p.size()) + 1;
  }
  void catSearchClose(void** handle) override { *handle = nullptr; }
};

struct Logs {
  Logs() {
    Exceptions::ResetForTesting();
    Exceptions::SetSystemLogObserverForTesting([this](int, const std::string& l) { add(l); });
  }
  ~Logs() { Exceptions::SetSystemLogObserverForTesting({}); }
  void add(const std::string& l) {
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(l);
  }
  bool Has(const std::string& part) {
    std::lock_guard<std::mutex> lock(mutex);
    for (const auto& l : lines) {
      if (l.find(part) != std::string::npos) return true;
    }
    return false;
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

class EngineStrategy : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.file("a-report.txt", 10)
        .file("other.txt", 10)
        .file("sub/b-report.txt", 10)
        .file("x.sparsebundle/c-report.txt", 10)
        .file("Library/d-report.txt", 10)
        .file("LibraryOld/e-report.txt", 10);
    for (const std::string& rel : tree.list()) fake->paths.push_back(tree.path(rel));
    lib.paths = fake->paths;
    SearchFS::SetLibraryForTesting(&lib);
    name = tree.root().substr(tree.root().rfind('/') + 1);
  }
  void TearDown() override {
    SearchFS::SetLibraryForTesting(nullptr);
    App::Prefs().Remove("searchfs");
    App::Prefs().Remove("maxItemCnt");
    App::Prefs().Remove("logging");
  }
  std::shared_ptr<SearchTask> Run(SearchSpecList specs, RecordingSink& sinkRef, std::shared_ptr<RecordingSink> sink,
                                  std::vector<std::string> targets = {}) {
    SearchTask::Settings s;
    s.threads = 2;
    s.backends = fake;
    if (targets.empty()) targets = {tree.root()};
    auto task = SearchTask::Create(targets, std::move(specs), sink, s);
    RunToEnd(task, sinkRef);
    return task;
  }
  std::set<std::string> Paths(std::initializer_list<const char*> rels) {
    std::set<std::string> out;
    for (const char* r : rels) out.insert(tree.path(r));
    return out;
  }
  int64_t IdOf(const char* rel) {
    for (size_t i = 0; i < fake->paths.size(); ++i) {
      if (fake->paths[i] == tree.path(rel)) return static_cast<int64_t>(i + 1);
    }
    return 0;
  }
  SearchSpecList Report() { return {SearchSpec::Make(kName, kContains, std::string("report"))}; }

  zvtest::TempTree tree;
  std::shared_ptr<FakeBackends> fake = std::make_shared<FakeBackends>();
  FakeLibrary lib;
  std::string name;
};

TEST_F(EngineStrategy, CatalogSearchOfAVolumeRootIgnoresTheWalkRules) {
  Logs logs;
  auto sink = std::make_shared<RecordingSink>();
  Run(Report(), *sink, sink);
  EXPECT_EQ(sink->PathSet(), Paths({"a-report.txt", "sub/b-report.txt", "x.sparsebundle/c-report.txt",
                                    "Library/d-report.txt", "LibraryOld/e-report.txt"}));
  EXPECT_EQ(sink->notes, std::vector<std::string>{"fast " + tree.root()});
  EXPECT_EQ(fake->script->opened, 1);
  EXPECT_EQ(sink->finishedCalls, 1);
  EXPECT_TRUE(sink->finishedNoErrors);
}

TEST_F(EngineStrategy, SearchFSHitsAreTestedAgain) {
  fake->cat = false;
  fake->sfs = true;
  lib.passes = {{35, {IdOf("a-report.txt"), IdOf("other.txt")}}, {0, {IdOf("sub/b-report.txt"), 0}}};
  App::Prefs().SetValue("logging", PlistValue(int64_t(1)));
  Logs logs;
  auto sink = std::make_shared<RecordingSink>();
  Run(Report(), *sink, sink);
  EXPECT_EQ(sink->PathSet(), Paths({"a-report.txt", "sub/b-report.txt"}));
  EXPECT_EQ(sink->notes, std::vector<std::string>{"fast " + tree.root()});
  EXPECT_TRUE(logs.Has("Searching with searchfs() on " + tree.root()));
  EXPECT_TRUE(logs.Has("res: 0"));
  EXPECT_TRUE(logs.Has("#" + std::to_string(IdOf("a-report.txt"))));
}

TEST_F(EngineStrategy, ChoiceAndItsLogLines) {
  struct Row {
    const char* label;
    bool root, cat, sfs;
    int64_t pref;  // -1: not set
    bool depthLimit;
    const char* strategy;  // "catalog", "searchfs", "walk"
    std::vector<std::string> lines;
  };
  const std::vector<Row> rows = {
      {"both offered, default",
       true,
       true,
       true,
       -1,
       false,
       "catalog",
       {" will not use searchfs due to user's preferences."}},
      {"both offered, searchfs 2", true, true, true, 2, false, "searchfs", {}},
      {"only searchfs, searchfs 0",
       true,
       false,
       true,
       0,
       false,
       "walk",
       {" will not use searchfs due to user's preferences.", " will be searched recursively (Error 0)."}},
      {"depth limit",
       true,
       true,
       false,
       -1,
       true,
       "walk",
       {" will be searched recursively due to user's search criteria."}},
      {"folder target", false, true, true, -1, false, "walk", {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.label);
    fake->root = r.root;
    fake->cat = r.cat;
    fake->sfs = r.sfs;
    fake->script = std::make_shared<Script>();
    lib.next = 0;
    lib.opens = 0;
    lib.passes = {{0, {IdOf("a-report.txt")}}};
    if (r.pref >= 0)
      App::Prefs().SetValue("searchfs", PlistValue(r.pref));
    else
      App::Prefs().Remove("searchfs");
    Logs logs;
    SearchSpecList specs = Report();
    if (r.depthLimit) specs.push_back(SearchSpec::Make(kLimitFolderDepth, 0, std::string("5")));
    auto sink = std::make_shared<RecordingSink>();
    Run(specs, *sink, sink);
    const std::string how = std::string(r.strategy) == "walk" ? "slow " : "fast ";
    EXPECT_EQ(sink->notes, std::vector<std::string>{how + tree.root()});
    EXPECT_EQ(fake->script->opened > 0, std::string(r.strategy) == "catalog");
    EXPECT_EQ(lib.opens > 0, std::string(r.strategy) == "searchfs");
    for (const std::string& l : r.lines) EXPECT_TRUE(logs.Has("Target \"" + name + "\"" + l)) << l;
    if (r.lines.empty()) {
      EXPECT_FALSE(logs.Has("Target \"" + name + "\""));
    }
    EXPECT_EQ(sink->finishedCalls, 1);
  }
}

TEST_F(EngineStrategy, FirstPassFailsAndTheVolumeIsWalked) {
  fake->script->failAt = {1};
  Logs logs;
  auto sink = std::make_shared<RecordingSink>();
  Run(Report(), *sink, sink);
  EXPECT_TRUE(logs.Has("Target " + name + " does not correctly support fast search. Performing recursive search now."));
  EXPECT_EQ(sink->notes, (std::vector<std::string>{"fast " + tree.root(), "slow " + tree.root()}));
  // The walk keeps out of the sparse bundle.
  EXPECT_EQ(sink->PathSet(),
            Paths({"a-report.txt", "sub/b-report.txt", "Library/d-report.txt", "LibraryOld/e-report.txt"}));
  EXPECT_TRUE(sink->finishedNoErrors);
}

TEST_F(EngineStrategy, LaterFailureRestartsOnceThenEndsIncomplete) {
  App::Prefs().SetValue("maxItemCnt", PlistValue(int64_t(1)));
  fake->script->failAt = {3, 6};
  Logs logs;
  auto sink = std::make_shared<RecordingSink>();
  Run(Report(), *sink, sink);
  EXPECT_TRUE(logs.Has("Target " + name + ": Error -36"));
  EXPECT_TRUE(logs.Has("Target " + name + ": Stopping due to unexpected error"));
  EXPECT_EQ(fake->script->opened, 2);
  EXPECT_EQ(sink->paths.size(), sink->PathSet().size()) << "a restarted search delivered a hit twice";
  // Two passes of one hit each, the failure, the fresh start delivering the
  // same two again (passed over), the second failure.
  EXPECT_EQ(sink->paths.size(), 2u);
  EXPECT_FALSE(sink->finishedNoErrors);
}

TEST_F(EngineStrategy, RepeatedIDsEndTheTargetsFastSearch) {
  fake->cat = false;
  fake->sfs = true;
  std::vector<int64_t> same(12, IdOf("a-report.txt"));
  same.push_back(IdOf("sub/b-report.txt"));
  lib.passes = {{0, same}};
  auto sink = std::make_shared<RecordingSink>();
  Run(Report(), *sink, sink);
  EXPECT_EQ(sink->PathSet(), Paths({"a-report.txt"}));
  EXPECT_EQ(sink->paths.size(), 1u);
  EXPECT_EQ(sink->finishedCalls, 1);
}

TEST_F(EngineStrategy, FoldersTheCatalogSearchCouldNotReadAreCountedAndLogged) {
  fake->script->unreadFolders = 3;
  Logs logs;
  auto sink = std::make_shared<RecordingSink>();
  auto task = Run(Report(), *sink, sink);
  EXPECT_EQ(task->FolderErrors(), 3);
  EXPECT_TRUE(logs.Has("3 folders could not be read"));
  // The entries it looked at are the examined count, as a walk's are.
  EXPECT_EQ(task->TotalCount(), int64_t(fake->paths.size()));
  EXPECT_EQ(sink->PathSet().size(), 5u);
}

TEST_F(EngineStrategy, CatalogChangeListsTheTarget) {
  fake->script->changedAt = {1};
  auto sink = std::make_shared<RecordingSink>();
  Run(Report(), *sink, sink);
  EXPECT_EQ(sink->finishedChanged, std::vector<std::string>{tree.root()});
}

TEST_F(EngineStrategy, ExcludedFolderDropsFastHits) {
  SpecialFolderGroup::RegisterWithConfig();
  std::unique_ptr<SpecialFolderRules> rules = Config::SpecialFolders();
  rules->Add(tree.path("Library"), SpecialFolderHandling::Exclude);
  Config::SetSpecialFolders(std::move(rules));
  auto sink = std::make_shared<RecordingSink>();
  Run({SearchSpec::Make(kName, kContains, std::string("Library"))}, *sink, sink);
  Config::SetSpecialFolders(std::make_unique<SpecialFolderGroup>());
  // Library itself and everything below it are dropped; LibraryOld stays.
  EXPECT_EQ(sink->PathSet(), Paths({"LibraryOld"}));
}

TEST_F(EngineStrategy, VolumeToSearchSlowlyIsWalked) {
  const std::string root = tree.root();
  SpecialFolderGroup::SetVolumeTableProvider([root] {
    return std::vector<SpecialFolderGroup::Volume>{{"Boot", "/"}, {"FakeVol", root}};
  });
  SpecialFolderGroup::RegisterWithConfig();
  std::unique_ptr<SpecialFolderRules> rules = std::make_unique<SpecialFolderGroup>();
  rules->Add(root, SpecialFolderHandling::SearchSlowly);
  Config::SetSpecialFolders(std::move(rules));
  fake->volumeName = "fakevol";  // the rule names the volume in other letter case
  Logs logs;
  auto sink = std::make_shared<RecordingSink>();
  Run(Report(), *sink, sink);
  Config::SetSpecialFolders(std::make_unique<SpecialFolderGroup>());
  SpecialFolderGroup::SetVolumeTableProvider({});
  EXPECT_TRUE(logs.Has("Target \"" + name + "\" will be searched recursively due to user's preferences."));
  EXPECT_EQ(sink->notes, std::vector<std::string>{"slow " + tree.root()});
  EXPECT_EQ(fake->script->opened, 0);
}

TEST_F(EngineStrategy, LimitEndsTheFastSearch) {
  for (int i = 0; i < 10; ++i) tree.file("more/report" + std::to_string(i), 1);
  fake->paths.clear();
  for (const std::string& rel : tree.list()) fake->paths.push_back(tree.path(rel));
  auto sink = std::make_shared<RecordingSink>();
  auto task = Run(
      {SearchSpec::Make(kName, kContains, std::string("report")), SearchSpec::Make(kLimitAmount, 0, std::string("3"))},
      *sink, sink);
  EXPECT_EQ(sink->paths.size(), 3u);
  EXPECT_EQ(task->FoundItemCount(), 3);
  EXPECT_EQ(sink->finishedCalls, 1);
}

}  // namespace

TEST_F(EngineStrategy, TheHitLimitEndsAFastSearchPageAtTheHitThatReachesIt) {
  App::Prefs().SetValue("logging", PlistValue(int64_t(1)));
  Logs logs;
  auto sink = std::make_shared<RecordingSink>();
  SearchSpecList specs = Report();
  specs.push_back(SearchSpec::Make(kLimitAmount, 0, std::string("2")));
  auto task = Run(specs, *sink, sink);
  EXPECT_EQ(sink->paths.size(), 2u);
  EXPECT_EQ(task->FoundItemCount(), 2);
  EXPECT_EQ(fake->script->passes, 1);  // one page, left at the second hit
  EXPECT_TRUE(logs.Has("Finished"));
  EXPECT_EQ(sink->finishedCalls, 1);
}

// "Negate conditions" finds the items that match none of the criteria, on
// the fast road as in the walk.
TEST(EngineNegation, TheFastRoadAndTheWalkAgree) {
  zvtest::TempTree t;
  t.file("report-small", 10)
      .file("report-big", 5000)
      .file("other-small", 10)
      .file("other-big", 5000)
      .file("my-report", 10)
      .file("old-small", 10)
      .file("old-big", 5000)
      .mtime("old-small", 1000000000)
      .mtime("old-big", 1000000000);
  auto fake = std::make_shared<FakeBackends>();
  for (const std::string& rel : t.list()) fake->paths.push_back(t.path(rel));
  SearchSpec::Date cut;
  ASSERT_TRUE(ParseSqlDateTime("2010-01-01 00:00:00", cut));
  struct Case {
    const char* name;
    SearchSpecPtr first;
    std::set<std::string> expected;
  };
  const Case cases[] = {
      {"name contains",
       SearchSpec::Make(kName, kContains, std::string("report")),
       {t.path("other-small"), t.path("old-small")}},
      {"name begins with",
       SearchSpec::Make(kName, kBeginsWith, std::string("rep")),
       {t.path("other-small"), t.path("my-report"), t.path("old-small")}},
      // Both criteria are decided by the catalog-search block alone.
      {"modified before",
       SearchSpec::Make(kModificationDate, kOnOrBefore, cut),
       {t.path("report-small"), t.path("other-small"), t.path("my-report")}},
  };
  for (const Case& c : cases) {
    for (bool fast : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (fast ? " fast" : " walk"));
      fake->root = fast;
      SearchSpecList specs = {SearchSpec::Make(kNegate, kYes, std::monostate{}), c.first,
                              SearchSpec::Make(kFileSize, kGreaterThan, std::string("1000"))};
      SearchTask::Settings s;
      s.threads = 2;
      s.backends = fake;
      auto sink = std::make_shared<RecordingSink>();
      auto task = SearchTask::Create({t.root()}, std::move(specs), sink, s);
      RunToEnd(task, *sink);
      EXPECT_EQ(sink->notes, std::vector<std::string>{(fast ? "fast " : "slow ") + t.root()});
      std::set<std::string> got = sink->PathSet();
      got.erase(t.root());  // the folder itself matches none of the criteria either
      EXPECT_EQ(got, c.expected);
    }
  }
}

TEST(HardLinks, EveryNameOfAHardLinkedFileIsFoundOnBothRoads) {
  // One file under thirteen names in one folder (met in a row by any
  // listing), and fifty other matches elsewhere.
  zvtest::TempTree tree;
  tree.text("links/dup-orig", "x\n");
  std::set<std::string> expected = {tree.path("links/dup-orig")};
  for (int i = 1; i <= 12; ++i) {
    const std::string link = tree.path("links/dup-link" + std::to_string(i));
    ASSERT_EQ(::link(tree.path("links/dup-orig").c_str(), link.c_str()), 0);
    expected.insert(link);
  }
  for (int d = 1; d <= 50; ++d) {
    const std::string rel = "o" + std::to_string(d) + "/dup-f" + std::to_string(d);
    tree.text(rel, "y\n");
    expected.insert(tree.path(rel));
  }
  struct Road {
    const char* name;
    bool catalog;
  };
  for (const Road road : {Road{"catalog search", true}, Road{"recursive walk", false}}) {
    for (int run = 0; run < 5; ++run) {
      SearchTask::Settings s;
      s.threads = 4;
      s.backends = std::make_shared<TreeAsVolume>(road.catalog);
      auto sink = std::make_shared<RecordingSink>();
      auto task = SearchTask::Create({tree.root()}, {SearchSpec::Make(kName, kContains, std::string("dup"))}, sink, s);
      RunToEnd(task, *sink);
      EXPECT_EQ(sink->notes, std::vector<std::string>{(road.catalog ? "fast " : "slow ") + tree.root()}) << road.name;
      EXPECT_EQ(sink->PathSet(), expected) << road.name << ", run " << run;
      EXPECT_EQ(sink->paths.size(), expected.size()) << road.name << ", run " << run;
      EXPECT_TRUE(sink->finishedNoErrors) << road.name;
    }
  }
}

// "Contains either of" and "ends in either of" on the catalog search of a
// volume: the block now holds the parts, and the road must still give
// exactly the walk's set, which is the item test's.
TEST(EitherOfVerbs, TheCatalogSearchGivesTheWalksSet) {
  const std::string nfc = "r\xC3\xA9sum\xC3\xA9", nfd = "re\xCC\x81sume\xCC\x81";
  zvtest::TempTree tree;
  const std::vector<std::string> files = {"a.png",
                                          "B.PNG",
                                          "c.Svg",
                                          "x.png.txt",
                                          "icon.svgz",
                                          "notes.txt",
                                          "png",
                                          "svg",
                                          "my " + nfc + ".pdf",
                                          "MY " + nfd + ".PDF",
                                          "R\xC3\x89SUM\xC3\x89",
                                          "\xEF\xBB\xBF.png",
                                          std::string("bad\xFF.png"),
                                          "\xE2\x84\xAA.png",
                                          "stra\xC3\x9F"
                                          "e.svg",
                                          "STRASSE.SVG",
                                          "sub.png/inner.txt",
                                          "sub.png/Inner.SVG",
                                          "deep/er/z.SVG",
                                          "deep/er/" + nfd + ".png",
                                          "icons.svg/keep"};
  for (const std::string& f : files) tree.file(f);
  struct Case {
    const char* name;
    std::vector<std::string> lines;  // criterion lines: subject TAB verb TAB object
    std::set<std::string> some;      // a few of the expected matches (relative)
  };
  const Case cases[] = {
      {"contains either of", {"0\t7\t.png .svg"}, {"a.png", "x.png.txt", "icon.svgz", "sub.png", "icons.svg"}},
      {"five parts", {"0\t7\t.png .svg .pdf zzz \xC3\xA9"}, {"a.png", "my " + nfc + ".pdf", "R\xC3\x89SUM\xC3\x89"}},
      {"ends in either of", {"0\t8\t.png .svg"}, {"a.png", "B.PNG", "deep/er/z.SVG", "icons.svg"}},
      {"one part", {"0\t7\t.SVG"}, {"c.Svg", "STRASSE.SVG"}},
      {"overlapping parts", {"0\t7\tpng .png ng"}, {"png", "a.png"}},
      {"an empty part", {"0\t8\t.png    .svg "}, {"a.png"}},
      {"composed part", {"0\t7\t" + nfc}, {"my " + nfc + ".pdf", "MY " + nfd + ".PDF", "R\xC3\x89SUM\xC3\x89"}},
      {"decomposed part at the end", {"0\t8\t" + nfd + " .pdf"}, {"R\xC3\x89SUM\xC3\x89", "my " + nfc + ".pdf"}},
      {"case-sensitive", {"13\t0\t", "0\t7\t.PNG .Svg"}, {"B.PNG", "c.Svg"}},
      {"case-sensitive, ends in", {"13\t0\t", "0\t8\t.SVG"}, {"STRASSE.SVG", "deep/er/z.SVG"}},
      {"with a size row", {"0\t8\t.png .svg", "6\t0\t1"}, {"a.png"}},
      {"no part", {"0\t7\t  "}, {}},
  };
  auto specsOf = [](const std::vector<std::string>& lines) {
    SearchSpecList specs;
    for (const std::string& l : lines) {
      SearchSpecPtr s = SearchSpec::Import(l);
      EXPECT_TRUE(s) << l;
      if (s) specs.push_back(s);
    }
    return specs;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The item test's set: every entry below the root whose name the
    // prepared criteria take (sizes: the files are empty).
    SearchSpecList oracle = specsOf(c.lines);
    MacFS::SearchParams params;
    bool itemCheck = false, parentPath = false, searchFS = false;
    ASSERT_TRUE(
        SearchSpec::SetParams(oracle, params, SearchSpec::Date{}, false, false, itemCheck, parentPath, searchFS));
    std::set<std::string> expected;
    for (const std::string& rel : tree.list()) {
      const std::string leaf = rel.substr(rel.rfind('/') + 1);
      bool ok = true;
      for (const SearchSpecPtr& s : oracle)
        if (s->subj == kName) ok = ok && s->CheckName(leaf);
      if (ok) expected.insert(tree.path(rel));
    }
    if (c.lines.size() > 1 && c.lines[1].rfind("6\t", 0) == 0) {
      // "size less than 1": files only (every file here is empty).
      for (auto it = expected.begin(); it != expected.end();) {
        struct stat st;
        it = (::lstat(it->c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ? expected.erase(it) : std::next(it);
      }
    }
    for (const std::string& rel : c.some) EXPECT_TRUE(expected.count(tree.path(rel))) << rel;
    if (c.some.empty()) EXPECT_TRUE(expected.empty());
    for (bool catalog : {true, false}) {
      SCOPED_TRACE(catalog ? "catalog search" : "walk");
      SearchTask::Settings s;
      s.threads = 3;
      s.backends = std::make_shared<TreeAsVolume>(catalog);
      auto sink = std::make_shared<RecordingSink>();
      auto task = SearchTask::Create({tree.root()}, specsOf(c.lines), sink, s);
      RunToEnd(task, *sink);
      EXPECT_EQ(sink->notes, std::vector<std::string>{(catalog ? "fast " : "slow ") + tree.root()});
      std::set<std::string> got = sink->PathSet();
      got.erase(tree.root());
      EXPECT_EQ(got, expected);
    }
  }
}

// Criteria the catalog search's block cannot decide (a path, folder names,
// links, a name's beginning, negation) are tested on its workers, in the
// folders they hold: the whole volume's catalog search gives the walk's set.
TEST(ItemChecks, TheCatalogSearchGivesTheWalksSet) {
  zvtest::TempTree tree;
  for (const char* rel : {"src/rep-a.txt", "src/deep/rep-b.txt", "Library/rep-c.txt", "Library/x/rep-d", "rep-e",
                          "other/big-rep", "REP-F"})
    tree.file(rel, 10);
  tree.file("src/rep-large", 5000).link("src/rep-link", "rep-a.txt").link("rep-dangling", "nowhere");
  struct Case {
    const char* name;
    std::function<SearchSpecList()> specs;
  };
  const Case cases[] = {
      {"path contains",
       [] {
         return SearchSpecList{SearchSpec::Make(kName, kContains, std::string("rep")),
                               SearchSpec::Make(kPath, kContains, std::string("src"))};
       }},
      {"folder names do not contain",
       [] {
         return SearchSpecList{SearchSpec::Make(kName, kBeginsWith, std::string("rep")),
                               SearchSpec::Make(kFolderNames, kDoesNotContain, std::string("Library"))};
       }},
      {"links", [] { return SearchSpecList{SearchSpec::Make(kIsAlias, kYes, std::monostate{})}; }},
      {"case-sensitive names",
       [] {
         return SearchSpecList{SearchSpec::Make(kCaseSensitiveNames, kYes, std::monostate{}),
                               SearchSpec::Make(kName, kContains, std::string("REP"))};
       }},
      {"negated",
       [] {
         return SearchSpecList{SearchSpec::Make(kNegate, kYes, std::monostate{}),
                               SearchSpec::Make(kName, kContains, std::string("rep")),
                               SearchSpec::Make(kFileSize, kLessThan, std::string("1000"))};
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::set<std::string> sets[2];
    for (bool catalog : {true, false}) {
      SearchTask::Settings s;
      s.threads = 3;
      s.backends = std::make_shared<TreeAsVolume>(catalog);
      auto sink = std::make_shared<RecordingSink>();
      auto task = SearchTask::Create({tree.root()}, c.specs(), sink, s);
      RunToEnd(task, *sink);
      EXPECT_EQ(sink->notes, std::vector<std::string>{(catalog ? "fast " : "slow ") + tree.root()});
      sets[catalog] = sink->PathSet();
      sets[catalog].erase(tree.root());
    }
    EXPECT_FALSE(sets[1].empty());
    EXPECT_EQ(sets[1], sets[0]);
  }
}

namespace {

// A catalog search that lists the whole tree (each hit with the identity
// its statx read) before it hands out its first page, and runs `act` in
// between: its hits are re-tested later, by their listed paths, which by
// then may lead elsewhere, as a catalog search's that cannot test on its
// workers (searchfs) are.
class ListedBeforeTheMove : public VolumeStrategy::CatalogSearch {
 public:
  /// `identity` false: the listing read no statx for its records (as a
  /// catalog search whose block needs none), which then name their items by
  /// the listed number alone and hold no facts but the type.
  ListedBeforeTheMove(std::string root, std::function<void()> act, bool identity = true)
      : mRoot(std::move(root)), mAct(std::move(act)), mIdentity(identity) {}
  std::unique_ptr<MacFS::CatalogBulkInfo> Next(int32_t maxCount, const MacFS::SearchParams& params, int32_t wants,
                                               uint32_t whichInfo, bool&, bool& done) override {
    if (!mListed) {
      mListed = true;
      for (const auto& e : std::filesystem::recursive_directory_iterator(mRoot)) {
        struct statx st;
        const std::string p = e.path().string(), name = e.path().filename().string();
        if (statx(AT_FDCWD, p.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &st) == 0 &&
            params.Matches(name.data(), name.size(), S_ISDIR(st.stx_mode), S_ISLNK(st.stx_mode), &st, nullptr))
          mHits.push_back({p, st});
      }
      mAct();
    }
    auto batch = std::make_unique<MacFS::CatalogBulkInfo>(maxCount, wants);
    int32_t n = 0;
    for (; mPos < mHits.size() && n < maxCount; ++mPos) {
      const auto& [p, st] = mHits[mPos];
      ++n;
      batch->SetName(n, p.substr(p.rfind('/') + 1));
      if (mIdentity) {
        batch->SetRef(n, MacFS::Ref::FromKnown(p, makedev(st.stx_dev_major, st.stx_dev_minor), st.stx_ino));
        MacFS::FillFromStatx(st, whichInfo, false, *batch->CatInfoPtr(n));
      } else {
        batch->SetRef(n, MacFS::Ref::FromKnown(p, 0, st.stx_ino));
        MacFS::FSCatalogInfo* c = batch->CatInfoPtr(n);
        c->nodeFlags = S_ISDIR(st.stx_mode) ? MacFS::kFSNodeIsDirectoryMask : 0;
        c->nodeID = uint32_t(st.stx_ino);
        c->filled = whichInfo & (MacFS::kFSCatInfoNodeFlags | MacFS::kFSCatInfoNodeID);
      }
    }
    batch->SetCount(n);
    done = mPos >= mHits.size();
    return batch;
  }
  int32_t LastErrorCode() const override { return 0; }
  void Cancel() override {}

 private:
  std::string mRoot;
  std::function<void()> mAct;
  bool mIdentity;
  bool mListed = false;
  std::vector<std::pair<std::string, struct statx>> mHits;
  size_t mPos = 0;
};

class ListedBeforeTheMoveBackends : public TreeAsVolume {
 public:
  explicit ListedBeforeTheMoveBackends(std::function<void()> act, bool identity = true)
      : TreeAsVolume(true), mAct(std::move(act)), mIdentity(identity) {}
  std::unique_ptr<VolumeStrategy::CatalogSearch> OpenCatalogSearch(const std::string& target, int32_t& error) override {
    error = 0;
    return std::make_unique<ListedBeforeTheMove>(target, mAct, mIdentity);
  }

 private:
  std::function<void()> mAct;
  bool mIdentity;
};

enum class Road { kCatalogSearch, kWalk, kListedBeforeTheMove };

class FolderMovesMidContentSearch : public ::testing::TestWithParam<std::tuple<Road, enginetest::FolderMoveCase>> {
 protected:
  void TearDown() override { App::Prefs().Remove("maxItemCnt"); }
};

}  // namespace

// A content search of a volume (and of a folder) while a folder below it
// moves, made from a hook at the first batch below the folder: every hit is
// a file that held the text, named by where it was or is; none lost but
// files renamed while their folder is read (as any walk loses them); no
// path twice. The catalog search reads a hit's content on its worker, in
// the folder it holds open; a hit tested again later (a search that cannot
// test on its workers) is read only where its identity is found.
TEST_P(FolderMovesMidContentSearch, EveryHitIsAFileThatHeldTheText) {
  const auto [road, move] = GetParam();
  zvtest::TempTree t;
  enginetest::MovingFolderTree tree(t);
  SearchTask::Settings s;
  s.threads = 4;
  auto sink = std::make_shared<RecordingSink>();
  bool acted = false;  // under the sink's lock
  if (road == Road::kListedBeforeTheMove) {
    s.backends = std::make_shared<ListedBeforeTheMoveBackends>([&] { tree.Move(move.move); });
  } else {
    s.backends = std::make_shared<TreeAsVolume>(road == Road::kCatalogSearch);
    // Small pages: the catalog search's workers wait, inside the tree, for
    // their hits to be taken, so the folder moves while they read below it.
    App::Prefs().SetValue("maxItemCnt", PlistValue(int64_t(16)));
    sink->onBatch = [&] {
      std::lock_guard<std::mutex> lock(sink->mutex);
      if (acted) return;
      for (const std::string& p : sink->paths)
        if (p.rfind(tree.Below(), 0) == 0) {
          acted = true;
          tree.Move(move.move);
          return;
        }
    };
  }
  auto task = SearchTask::Create({t.root()},
                                 {SearchSpec::Make(kName, kContains, std::string("mv-")),
                                  SearchSpec::Make(kFileContent, 0, std::string("zvmark"))},
                                 sink, s);
  RunToEnd(task, *sink);
  enginetest::MovingFolderTree::Hits hits;
  for (const std::string& p : sink->paths) hits.push_back({p, sink->facts[p].nodeID});
  // Found again by identity where a rename inside its folder took it; a
  // folder moved, replaced or swapped leaves a hit listed before it
  // nowhere to be read (dropped, never read in another file).
  const size_t listedBefore =
      road == Road::kListedBeforeTheMove && move.move != enginetest::FolderMove::kFilesRenamedInPlace
          ? tree.StartMatches()
          : 0;
  // Files renamed while a walker reads their folder: a name it listed may
  // lead nowhere for the moment of a rename, as in any walk of a tree.
  const size_t renamedWhileRead =
      move.move == enginetest::FolderMove::kFilesRenamedInPlace && road != Road::kListedBeforeTheMove
          ? size_t(enginetest::MovingFolderTree::kFiles)
          : 0;
  tree.Check(hits, std::max(listedBefore, renamedWhileRead));
}

INSTANTIATE_TEST_SUITE_P(Roads, FolderMovesMidContentSearch,
                         ::testing::Combine(::testing::Values(Road::kCatalogSearch, Road::kWalk,
                                                              Road::kListedBeforeTheMove),
                                            ::testing::ValuesIn(enginetest::kFolderMoves)),
                         [](const ::testing::TestParamInfo<std::tuple<Road, enginetest::FolderMoveCase>>& i) {
                           const Road r = std::get<0>(i.param);
                           return std::string(r == Road::kCatalogSearch ? "CatalogSearch"
                                              : r == Road::kWalk        ? "Walk"
                                                                        : "ListedBeforeTheMove") +
                                  std::get<1>(i.param).name;
                         });

namespace {

// What becomes of the hit's folder vol/a/x, or of vol/a above it, between
// the listing and the re-test of its hits.
enum class Change { kNothing, kRenamed, kSwappedForLink, kAboveSwappedForLink, kMovedOutForLink };

struct RetestCase {
  Change change;
  bool identity;  // the listing read the hits' identity (else only their listed number)
  const char* name;
};

const RetestCase kRetestCases[] = {
    {Change::kNothing, true, "NothingWithIdentity"},
    {Change::kNothing, false, "NothingWithoutIdentity"},
    {Change::kRenamed, true, "FolderRenamedWithIdentity"},
    {Change::kRenamed, false, "FolderRenamedWithoutIdentity"},
    {Change::kSwappedForLink, true, "FolderSwappedForLinkWithIdentity"},
    {Change::kSwappedForLink, false, "FolderSwappedForLinkWithoutIdentity"},
    {Change::kAboveSwappedForLink, true, "AboveSwappedForLinkWithIdentity"},
    {Change::kAboveSwappedForLink, false, "AboveSwappedForLinkWithoutIdentity"},
    {Change::kMovedOutForLink, true, "FolderMovedOutForLinkWithIdentity"},
    {Change::kMovedOutForLink, false, "FolderMovedOutForLinkWithoutIdentity"},
};

class HitsTestedAfterTheListing : public ::testing::TestWithParam<RetestCase> {};

}  // namespace

// A whole volume's hits tested again after their listing (a fast search
// that cannot test on its workers), while a folder on their way is renamed
// or exchanged (renameat2) with a link to a folder outside the volume that
// holds files of the same names, larger and with the text: the hits are
// read only below the volume's folder, through real folders. Nothing of the
// other folder is opened or decides a hit; a hit whose folder was renamed
// (or now stands under the link's old name) is found again by its identity
// (or the number its listing gave) and read there; a hit whose folder left
// the volume passes as vanished.
TEST_P(HitsTestedAfterTheListing, AreReadBelowTheTargetOnly) {
  const RetestCase c = GetParam();
  zvtest::TempTree t;
  for (const char* rel : {"vol/a/x/key-SECRET", "vol/a/x/id-SECRET"}) t.text(rel, std::string(2000, 'k') + "PRIVATE");
  t.file("vol/a/x/note", 10).file("vol/b/other", 10);
  for (const char* rel : {"other/key-SECRET", "other/id-SECRET", "other/x/key-SECRET", "other/x/id-SECRET"})
    t.text(rel, std::string(5000, 'r') + "PRIVATE");
  t.link("vol/a/Plink", t.path("other")).link("vol/Plink", t.path("other"));
  const int watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  for (const char* rel : {"other", "other/x"}) ASSERT_GE(::inotify_add_watch(watch, t.path(rel).c_str(), IN_OPEN), 0);

  // Each change is its own undoing when made again (the rename with the
  // names the other way round): the next search lists the tree as it was.
  auto change = [&](bool back) {
    auto exchange = [&](const char* a, const char* b) {
      ASSERT_EQ(::renameat2(AT_FDCWD, t.path(a).c_str(), AT_FDCWD, t.path(b).c_str(), RENAME_EXCHANGE), 0);
    };
    switch (c.change) {
      case Change::kNothing: break;
      case Change::kRenamed:
        ASSERT_EQ(::rename(t.path(back ? "vol/a/x-renamed" : "vol/a/x").c_str(),
                           t.path(back ? "vol/a/x" : "vol/a/x-renamed").c_str()),
                  0);
        break;
      case Change::kSwappedForLink: exchange("vol/a/x", "vol/a/Plink"); break;
      case Change::kAboveSwappedForLink: exchange("vol/a", "vol/Plink"); break;
      case Change::kMovedOutForLink:
        if (back) {
          ASSERT_EQ(::unlink(t.path("vol/a/x").c_str()), 0);
          ASSERT_EQ(::rename(t.path("moved-x").c_str(), t.path("vol/a/x").c_str()), 0);
        } else {
          ASSERT_EQ(::rename(t.path("vol/a/x").c_str(), t.path("moved-x").c_str()), 0);
          ASSERT_EQ(::symlink(t.path("other").c_str(), t.path("vol/a/x").c_str()), 0);
        }
        break;
    }
  };
  auto act = [&] {
    change(false);
    zvtest::AnyOpened(watch);  // what the change itself opened
  };
  const std::set<std::string> both = {t.path("vol/a/x/key-SECRET"), t.path("vol/a/x/id-SECRET")};
  // Read where the listing left them, or found again below the folder's
  // new name, or below the real folder that the exchange put under the
  // link's old name; never outside the volume.
  const bool foundInVolume = c.change != Change::kMovedOutForLink;
  struct Criteria {
    const char* name;
    SearchSpecPtr second;
  };
  for (const Criteria& crit : {Criteria{"size", SearchSpec::Make(kFileSize, kGreaterThan, std::string("1000"))},
                               Criteria{"content", SearchSpec::Make(kFileContent, 0, std::string("PRIVATE"))}}) {
    SCOPED_TRACE(crit.name);
    SearchTask::Settings s;
    s.threads = 2;
    s.backends = std::make_shared<ListedBeforeTheMoveBackends>(act, c.identity);
    auto sink = std::make_shared<RecordingSink>();
    auto task = SearchTask::Create({t.path("vol")},
                                   {SearchSpec::Make(kName, kContains, std::string("SECRET")), crit.second}, sink, s);
    RunToEnd(task, *sink);
    // A hit whose record holds its size is not read again for it.
    const bool readAgain = !c.identity || crit.second->subj == kFileContent;
    EXPECT_EQ(sink->PathSet(), foundInVolume || !readAgain ? both : std::set<std::string>{});
    for (const std::string& p : sink->paths)
      if (crit.second->subj == kFileSize) EXPECT_EQ(sink->facts[p].size, 2007u) << p << ": another file's size";
    EXPECT_FALSE(zvtest::AnyOpened(watch)) << "the folder outside the volume was opened";
    change(true);
  }
  ::close(watch);
}

INSTANTIATE_TEST_SUITE_P(Changes, HitsTestedAfterTheListing, ::testing::ValuesIn(kRetestCases),
                         [](const ::testing::TestParamInfo<RetestCase>& i) { return std::string(i.param.name); });
