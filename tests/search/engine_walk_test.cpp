// The search task over temporary trees: the exact set of matches for each
// kind of criterion, the limits, the entering rules and exclusions, for the
// deterministic single-thread walk and the parallel one alike.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>

#include "core/Config.h"
#include "search/ContentPatterns.h"
#include "search/RecursiveWalk.h"
#include "search/SearchCriteria.h"
#include "search/SearchSpec.h"
#include "search/SpecialFolderGroup.h"
#include "engine_harness.h"
#include "zvtest/PrivateMountNamespace.h"
#include "zvtest/TempTree.h"

using namespace SearchCriteria;
using enginetest::RecordingSink;
using enginetest::RunToEnd;
using enginetest::Under;

namespace {

SearchSpecPtr Text(Subjects s, int32_t verb, const std::string& text) { return SearchSpec::Make(s, verb, text); }

void MakeTree(zvtest::TempTree& t) {
  t.file("report.txt", 3000)
      .file("Report-old.md", 100)
      .file("notes.txt", 10)
      .file("big.txt", 5000)
      .file("docs/annual report.pdf", 2500)
      .text("docs/draft.txt", std::string(2050, 'x') + " the kernel driver module ")
      .file("docs/subzq/deep.txt", 50)
      .file("docs/subzq/report2.c", 10)
      .file(".dotdir/report-secret.txt", 10)
      .file("secretdir/secret-listed.txt", 10)
      .text(".hidden", "secretdir\n")
      .file("App.app/Contents/report-inside.txt", 10)
      .file("Library/Caches/a-report.txt", 10)
      .file("LibraryOld/b-report.txt", 10)
      .file("thing.sparsebundle/report-in-bundle.txt", 10)
      .link("link-to-docs", "docs")
      .mtime("notes.txt", 1000000000)
      .mtime("docs/subzq/deep.txt", 1000000000);
}

struct Case {
  const char* name;
  std::function<SearchSpecList()> criteria;
  std::vector<const char*> expected;  // relative to the root
};

SearchSpec::Date OldDate() {
  SearchSpec::Date d;
  EXPECT_TRUE(ParseSqlDateTime("2010-01-01 00:00:00", d));
  return d;
}

std::vector<Case> Cases() {
  return {
      {"name contains",
       [] { return SearchSpecList{Text(kName, kContains, "report")}; },
       {"report.txt", "Report-old.md", "docs/annual report.pdf", "docs/subzq/report2.c", ".dotdir/report-secret.txt",
        "App.app/Contents/report-inside.txt", "Library/Caches/a-report.txt", "LibraryOld/b-report.txt"}},
      {"name ends in and size above",
       [] {
         return SearchSpecList{Text(kName, kEndsIn, ".txt"), Text(kFileSize, kGreaterThan, "2000")};
       },
       {"report.txt", "big.txt", "docs/draft.txt"}},
      {"name begins with",
       [] { return SearchSpecList{Text(kName, kBeginsWith, "report")}; },
       {"report.txt", "Report-old.md", "docs/subzq/report2.c", ".dotdir/report-secret.txt",
        "App.app/Contents/report-inside.txt"}},
      {"is a folder",
       [] { return SearchSpecList{SearchSpec::Make(kIsFolder, kYes, std::monostate{})}; },
       {"docs", "docs/subzq", ".dotdir", "secretdir", "App.app", "App.app/Contents", "Library", "Library/Caches",
        "LibraryOld", "thing.sparsebundle"}},
      {"modified on or before",
       [] { return SearchSpecList{SearchSpec::Make(kModificationDate, kOnOrBefore, OldDate())}; },
       {"notes.txt", "docs/subzq/deep.txt"}},
      {"path contains",
       [] { return SearchSpecList{Text(kPath, kContains, "subzq")}; },
       {"docs/subzq/deep.txt", "docs/subzq/report2.c"}},
      {"file content", [] { return SearchSpecList{Text(kFileContent, 0, "kernel driver")}; }, {"docs/draft.txt"}},
      {"negated name",
       [] {
         return SearchSpecList{SearchSpec::Make(kNegate, kYes, std::monostate{}), Text(kName, kContains, "o")};
       },
       {"big.txt", "docs/draft.txt", "docs/subzq", "docs/subzq/deep.txt", ".hidden", "secretdir",
        "secretdir/secret-listed.txt", "App.app", "Library", "Library/Caches", "thing.sparsebundle"}},
      {"invisible folders not entered",
       [] {
         return SearchSpecList{Text(kName, kContains, "secret"),
                               SearchSpec::Make(kInvisibleItems, kNotShown, std::monostate{})};
       },
       {"secretdir"}},
      {"invisible folders entered",
       [] {
         return SearchSpecList{Text(kName, kContains, "secret"),
                               SearchSpec::Make(kInvisibleItems, kShown, std::monostate{})};
       },
       {".dotdir/report-secret.txt", "secretdir", "secretdir/secret-listed.txt"}},
      {"packages not entered",
       [] {
         return SearchSpecList{Text(kName, kContains, "inside"),
                               SearchSpec::Make(kPackageContents, kNotShown, std::monostate{})};
       },
       {}},
      {"packages entered",
       [] {
         return SearchSpecList{Text(kName, kContains, "inside"),
                               SearchSpec::Make(kPackageContents, kExclusivelyShown, std::monostate{})};
       },
       {"App.app/Contents/report-inside.txt"}},
      {"folder depth 1",
       [] {
         return SearchSpecList{Text(kName, kContains, "report"), Text(kLimitFolderDepth, 0, "1")};
       },
       {"report.txt", "Report-old.md"}},
      {"folder depth 2",
       [] {
         return SearchSpecList{Text(kName, kContains, "report"), Text(kLimitFolderDepth, 0, "2")};
       },
       {"report.txt", "Report-old.md", "docs/annual report.pdf", ".dotdir/report-secret.txt",
        "LibraryOld/b-report.txt"}},
      {"folder names do not contain",
       [] {
         return SearchSpecList{Text(kName, kContains, "report"), Text(kFolderNames, kDoesNotContain, "Library")};
       },
       {"report.txt", "Report-old.md", "docs/annual report.pdf", "docs/subzq/report2.c", ".dotdir/report-secret.txt",
        "App.app/Contents/report-inside.txt"}},
  };
}

class EngineWalk : public ::testing::TestWithParam<int> {};

TEST_P(EngineWalk, MatchSetsPerCriterionKind) {
  zvtest::TempTree t;
  MakeTree(t);
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    auto sink = std::make_shared<RecordingSink>();
    SearchTask::Settings settings;
    settings.threads = GetParam();
    auto task = SearchTask::Create({t.root()}, c.criteria(), sink, settings);
    RunToEnd(task, *sink);
    std::set<std::string> expected;
    for (const char* rel : c.expected) expected.insert(t.path(rel));
    EXPECT_EQ(sink->PathSet(), expected);
    EXPECT_EQ(sink->paths.size(), expected.size()) << "a hit was delivered twice";
    EXPECT_EQ(sink->finishedCalls, 1);
    EXPECT_TRUE(sink->finishedOnMainThread);
    EXPECT_TRUE(sink->finishedNoErrors);
    EXPECT_FALSE(sink->finishedStopped);
    EXPECT_FALSE(sink->overlapping);
  }
}

TEST_P(EngineWalk, LimitAmountDeliversExactlyTheLimit) {
  zvtest::TempTree t;
  for (int i = 0; i < 40; ++i) t.file("d" + std::to_string(i % 4) + "/hit" + std::to_string(i), 1);
  for (const char* limit : {"5", "1", "0", "junk"}) {
    SCOPED_TRACE(limit);
    auto sink = std::make_shared<RecordingSink>();
    SearchTask::Settings settings;
    settings.threads = GetParam();
    auto task =
        SearchTask::Create({t.root()}, {Text(kName, kContains, "hit"), Text(kLimitAmount, 0, limit)}, sink, settings);
    RunToEnd(task, *sink);
    const size_t want = std::string(limit) == "5" ? 5 : std::string(limit) == "1" ? 1 : 40;
    EXPECT_EQ(sink->paths.size(), want);
    EXPECT_EQ(task->FoundItemCount(), static_cast<int64_t>(want));
    EXPECT_EQ(sink->finishedCalls, 1);
    EXPECT_FALSE(sink->finishedStopped);
  }
}

TEST_P(EngineWalk, ExcludedFolderKeepsItsNamesakes) {
  zvtest::TempTree t;
  t.file("x/Library/Caches/a", 1).file("x/LibraryOld/a", 1).file("x/Library.txt/a", 1).file("x/a", 1);
  SpecialFolderGroup::RegisterWithConfig();
  std::unique_ptr<SpecialFolderRules> rules = Config::SpecialFolders();
  rules->Add(t.path("x/Library"), SpecialFolderHandling::Exclude);
  Config::SetSpecialFolders(std::move(rules));

  auto sink = std::make_shared<RecordingSink>();
  SearchTask::Settings settings;
  settings.threads = GetParam();
  auto task = SearchTask::Create({t.root()}, {Text(kName, kEquals, "a")}, sink, settings);
  RunToEnd(task, *sink);
  Config::SetSpecialFolders(std::make_unique<SpecialFolderGroup>());

  EXPECT_EQ(sink->PathSet(), Under(t.root(), {"x/LibraryOld/a", "x/Library.txt/a", "x/a"}));
  EXPECT_TRUE(task->ExcludedPaths().count(t.path("x/Library")));
}

TEST_P(EngineWalk, OverlappingTargetsDeliverEachItemOnce) {
  zvtest::TempTree t;
  MakeTree(t);
  auto sink = std::make_shared<RecordingSink>();
  SearchTask::Settings settings;
  settings.threads = GetParam();
  auto task = SearchTask::Create({t.root(), t.path("docs")}, {Text(kName, kContains, "report")}, sink, settings);
  RunToEnd(task, *sink);
  EXPECT_EQ(sink->paths.size(), sink->PathSet().size());
  EXPECT_EQ(sink->PathSet().size(), 8u);
}

TEST_P(EngineWalk, HandOversNeverOverlap) {
  // Every worker finds hits at once; the sink must still be handed them one
  // batch at a time (it records a second hand-over that starts while one is
  // under way), each hit once.
  zvtest::TempTree t;
  for (int d = 0; d < 64; ++d)
    for (int f = 0; f < 40; ++f) t.file("d" + std::to_string(d) + "/hit" + std::to_string(f), 0);
  auto sink = std::make_shared<RecordingSink>();
  SearchTask::Settings settings;
  settings.threads = GetParam();
  auto task = SearchTask::Create({t.root()}, {Text(kName, kContains, "hit")}, sink, settings);
  RunToEnd(task, *sink);
  EXPECT_FALSE(sink->overlapping);
  EXPECT_EQ(sink->paths.size(), 64u * 40u);
  EXPECT_EQ(sink->PathSet().size(), 64u * 40u);
}

TEST_P(EngineWalk, AMatchCarriesOnlyWhatItsTestRead) {
  // The listing tells an entry's type; its dates and size are read only
  // when a criterion needs them (the found item reads the rest on first
  // use). A folder with a volume mounted on it is the exception (below).
  zvtest::TempTree t;
  t.file("hit-file", 7000).dir("hit-dir").link("hit-link", "hit-file");
  constexpr uint32_t kDatesAndSize = MacFS::kFSCatInfoContentMod | MacFS::kFSCatInfoDataSizes;
  struct Case {
    const char* name;
    SearchSpecPtr criterion;
    const char* rel;
    uint16_t type;
    uint32_t read;  // of the dates and the size
  };
  const Case cases[] = {
      {"name only: a file", Text(kName, kContains, "hit"), "hit-file", 0100000, 0},
      {"name only: a link", Text(kName, kContains, "hit"), "hit-link", 0120000, 0},
      {"name only: a folder", Text(kName, kContains, "hit"), "hit-dir", 0040000, 0},
      {"size: a file", Text(kFileSize, kGreaterThan, "5000"), "hit-file", 0100000, MacFS::kFSCatInfoDataSizes},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto sink = std::make_shared<RecordingSink>();
    SearchTask::Settings settings;
    settings.threads = GetParam();
    auto task = SearchTask::Create({t.root()}, {c.criterion}, sink, settings);
    RunToEnd(task, *sink);
    ASSERT_EQ(sink->facts.count(t.path(c.rel)), 1u);
    const RecordingSink::HitFacts& f = sink->facts.at(t.path(c.rel));
    EXPECT_EQ(f.type, c.type);
    EXPECT_TRUE(f.later);
    EXPECT_EQ(f.whichInfo & kDatesAndSize & c.read, c.read);
    EXPECT_EQ(f.whichInfo & kDatesAndSize & ~c.read, 0u) << "read for nothing, or claimed without being read";
    if ((c.read & MacFS::kFSCatInfoDataSizes) && c.type == 0100000) EXPECT_EQ(f.size, 7000u);
  }
}

// The copy relaunched as root reads every match's identity where the walk
// meets it, on the folder it lists: a later read by the path could meet
// whatever another user put there by then (a folder swapped for a link).
// And it walks its place as resolved when it starts: a place given through a
// link gives matches by their paths without it. A normal copy leaves the
// identity for the found item to read and keeps the place as given.
TEST_P(EngineWalk, TheRootCopysWalkHandsEveryMatchOverWithItsIdentity) {
  zvtest::TempTree t;
  t.file("real/d/victim.conf", 5).dir("real/d/victim-dir").link("real/d/victim-link", "victim.conf");
  t.link("via", t.path("real"));
  for (bool every : {false, true}) {
    SCOPED_TRACE(every);
    RecursiveWalk::SetIdentityOfEveryMatch(every);
    auto sink = std::make_shared<RecordingSink>();
    SearchTask::Settings settings;
    settings.threads = GetParam();
    auto task = SearchTask::Create({t.path("via")}, {Text(kName, kContains, "victim")}, sink, settings);
    RunToEnd(task, *sink);
    RecursiveWalk::SetIdentityOfEveryMatch(false);
    for (const char* rel : {"d/victim.conf", "d/victim-dir", "d/victim-link"}) {
      SCOPED_TRACE(rel);
      const std::string path = t.path(std::string(every ? "real/" : "via/") + rel);
      ASSERT_EQ(sink->facts.count(path), 1u);
      const RecordingSink::HitFacts& f = sink->facts.at(path);
      struct stat st {};
      ASSERT_EQ(::lstat(path.c_str(), &st), 0);
      if (every) {
        EXPECT_EQ(f.ino, uint64_t(st.st_ino));
        EXPECT_EQ(f.dev, uint64_t(st.st_dev));
      } else {
        EXPECT_EQ(f.ino, 0u);
      }
    }
  }
}

TEST_P(EngineWalk, AMatchingFolderWithAVolumeMountedOnItIsReadAsThatVolumesRoot) {
  // Only its own facts tell that a folder is the root of another volume
  // (node ID 2): such a folder is read on the walker, a plain one is not.
  zvtest::TempTree t;
  t.dir("hit-dir").dir("hit-mnt");
  const std::string plain = t.path("hit-dir"), mnt = t.path("hit-mnt");
  constexpr uint32_t kDatesAndSize = MacFS::kFSCatInfoContentMod | MacFS::kFSCatInfoDataSizes;
  const int threads = GetParam();
  const int rc = zvtest::InPrivateMountNamespace([&]() -> int {
    if (::mount("zvtest", mnt.c_str(), "tmpfs", 0, "size=1m") != 0) return 77;
    auto sink = std::make_shared<RecordingSink>();
    SearchTask::Settings settings;
    settings.threads = threads;
    auto task = SearchTask::Create({t.root()}, {Text(kName, kContains, "hit")}, sink, settings);
    task->Run();
    task->WaitForThread();
    if (!sink->facts.count(plain) || !sink->facts.count(mnt)) return 1;
    const RecordingSink::HitFacts& p = sink->facts.at(plain);
    const RecordingSink::HitFacts& m = sink->facts.at(mnt);
    return (m.nodeID == 2 && (m.whichInfo & kDatesAndSize) == kDatesAndSize ? 0 : 2) |
           ((p.whichInfo & kDatesAndSize) == 0 && p.nodeID != 2 ? 0 : 4);
  });
  if (rc == 77) GTEST_SKIP() << "cannot make a mount namespace here";
  EXPECT_EQ(rc, 0) << "1: a match missing; 2: the mount point not read as a volume's root; 4: the plain folder read";
}

// A content search of one folder of many files (its files tested by every
// worker): the same files as `grep -rliF` finds among those the name test
// lets through, each once, in the folder's listing order; a subfolder's hit
// too.
TEST_P(EngineWalk, AContentSearchOfOneFolderOfManyFilesFindsWhatGrepFindsInListingOrder) {
  zvtest::TempTree t;
  const std::string filler = [] {
    std::string s;
    while (s.size() < 20000) s += "the walk reads every file of this folder once; ";
    return s;
  }();
  for (int i = 0; i < 800; ++i) {
    const std::string name = "logs/f" + std::to_string(i) + (i % 5 == 4 ? ".txt" : ".log");
    if (i % 37 == 0)
      t.text(name, filler + (i % 2 ? " KERNEL DRIVER " : " kernel driver ") + filler);
    else
      t.text(name, filler);
  }
  t.text("logs/sub/inner.log", "a kernel driver");
  std::set<std::string> expected;
  {
    const std::string cmd = "grep -rliF 'kernel driver' " + t.path("logs");
    FILE* p = ::popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char line[4096];
    while (std::fgets(line, sizeof line, p)) {
      std::string path(line);
      if (!path.empty() && path.back() == '\n') path.pop_back();
      if (path.size() > 4 && path.compare(path.size() - 4, 4, ".log") == 0) expected.insert(path);
    }
    ASSERT_EQ(::pclose(p), 0);
  }
  ASSERT_EQ(expected.size(), 18u + 1u);  // 22 planted, 4 of them in .txt files, and the subfolder's
  std::vector<std::string> listed;       // the folder's own hits in listing order
  {
    DIR* d = ::opendir(t.path("logs").c_str());
    ASSERT_NE(d, nullptr);
    while (const dirent* e = ::readdir(d)) {
      const std::string path = t.path("logs/" + std::string(e->d_name));
      if (expected.count(path)) listed.push_back(path);
    }
    ::closedir(d);
  }
  auto sink = std::make_shared<RecordingSink>();
  SearchTask::Settings settings;
  settings.threads = GetParam();
  auto task = SearchTask::Create(
      {t.path("logs")}, {Text(kName, kEndsIn, ".log"), Text(kFileContent, 0, "kernel driver")}, sink, settings);
  RunToEnd(task, *sink);
  EXPECT_EQ(sink->PathSet(), expected);
  EXPECT_EQ(sink->paths.size(), expected.size()) << "a hit was delivered twice";
  std::vector<std::string> own;
  for (const std::string& p : sink->paths)
    if (p != t.path("logs/sub/inner.log")) own.push_back(p);
  EXPECT_EQ(own, listed);
  EXPECT_EQ(task->TotalCount(), 800 + 1 + 1);
  EXPECT_TRUE(sink->finishedNoErrors);
  EXPECT_FALSE(sink->finishedStopped);
}

INSTANTIATE_TEST_SUITE_P(Threads, EngineWalk, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int>& i) { return "threads" + std::to_string(i.param); });

}  // namespace

namespace {

TEST(EngineWalkTrash, TheVolumesTrashIsEnteredOrNotPerOption) {
  const char* data = std::getenv("XDG_DATA_HOME");
  ASSERT_TRUE(data && *data);
  const std::string root = std::string(data) + "/trash-walk";
  std::filesystem::create_directories(std::string(data) + "/Trash/files");
  std::filesystem::create_directories(root + "/Trash/files");
  { std::ofstream(std::string(data) + "/Trash/files/zq-trashed.txt") << "x"; }
  { std::ofstream(root + "/Trash/files/zq-not-a-trash.txt") << "x"; }
  struct Row {
    int32_t verb;
    bool expectTrashed;
  };
  for (const Row& r : {Row{kNotShown, false}, Row{kShown, true}, Row{kExclusivelyShown, true}}) {
    SCOPED_TRACE(r.verb);
    auto sink = std::make_shared<RecordingSink>();
    auto task = SearchTask::Create(
        {std::string(data)},
        {Text(kName, kContains, "zq-"), SearchSpec::Make(kTrashedContents, r.verb, std::monostate{})}, sink);
    RunToEnd(task, *sink);
    std::set<std::string> expected{root + "/Trash/files/zq-not-a-trash.txt"};
    if (r.expectTrashed) expected.insert(std::string(data) + "/Trash/files/zq-trashed.txt");
    EXPECT_EQ(sink->PathSet(), expected);
  }
  std::filesystem::remove_all(root);
  std::filesystem::remove_all(std::string(data) + "/Trash");
}

}  // namespace

namespace {

// In the copy relaunched as root the walk reads a folder's ".hidden" with
// its own right to read, on the folder it holds: a folder the administrator
// hid inside a folder only root may read is not entered when invisible
// folders are not, though the invoking user could not read the list. The
// fixture needs root (a folder and list of root's beside the user's).
TEST(EngineWalkRootCopy, AFolderHiddenByRootsListInARootOnlyFolderIsNotEntered) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root: the list must be root's, in a folder only root may read";
  zvtest::TempTree t;
  t.file("vault/secretdir/secret-inside.txt", 1).text("vault/.hidden", "secretdir\n");
  t.chmod("vault/.hidden", 0600).chmod("vault", 0700);
  ::setenv("PKEXEC_UID", "65534", 1);
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    auto sink = std::make_shared<RecordingSink>();
    SearchTask::Settings settings;
    settings.threads = threads;
    auto task = SearchTask::Create(
        {t.root()}, {Text(kName, kContains, "secret"), SearchSpec::Make(kInvisibleItems, kNotShown, std::monostate{})},
        sink, settings);
    RunToEnd(task, *sink);
    EXPECT_EQ(sink->PathSet(), std::set<std::string>{t.path("vault/secretdir")});
  }
  ::unsetenv("PKEXEC_UID");
}

// One worker: each folder's entries come before anything of its subfolders,
// and the examined-entry count reaches the sink whole.
TEST(EngineWalkOrder, FolderEntriesBeforeSubfoldersAndTheFullCount) {
  zvtest::TempTree t;
  t.file("a1", 0).file("a2", 0).file("sub/b1", 0).file("sub/b2", 0).file("sub/deeper/c1", 0).file("other/d1", 0);
  auto sink = std::make_shared<RecordingSink>();
  SearchTask::Settings settings;
  settings.threads = 1;
  auto task = SearchTask::Create({t.root()}, {SearchSpec::Make(kName, kContains, std::string(""))}, sink, settings);
  RunToEnd(task, *sink);
  auto pos = [&](const std::string& rel) {
    auto it = std::find(sink->paths.begin(), sink->paths.end(), t.path(rel));
    return it == sink->paths.end() ? -1 : static_cast<int>(it - sink->paths.begin());
  };
  // Entries of the root (files and folders alike) before entries below them.
  for (const char* top : {"a1", "a2", "sub", "other"}) {
    for (const char* below : {"sub/b1", "sub/b2", "sub/deeper", "sub/deeper/c1", "other/d1"}) {
      EXPECT_LT(pos(top), pos(below)) << top << " / " << below;
    }
  }
  for (const char* mid : {"sub/b1", "sub/b2", "sub/deeper"}) EXPECT_LT(pos(mid), pos("sub/deeper/c1")) << mid;
  EXPECT_EQ(sink->paths.size(), 9u);
  EXPECT_EQ(task->TotalCount(), 9);
  EXPECT_EQ(sink->lastCount, 9);
}

}  // namespace

namespace {

// Every count the engine hands the sink, in order (the last is the final one).
class CountingSink : public RecordingSink {
 public:
  void UpdateCount(const std::string& target, int64_t examined) override {
    RecordingSink::UpdateCount(target, examined);
    std::lock_guard<std::mutex> lock(mutex);
    counts.push_back(examined);
  }
  std::vector<int64_t> counts;
};

// While it lives, every read of a file's content takes 10 ms (a slow disk).
struct SlowContentReads {
  SlowContentReads() { ContentPatterns::SetReadHookForTesting(&Read); }
  ~SlowContentReads() { ContentPatterns::SetReadHookForTesting(nullptr); }
  static void Read() {
    const struct timespec wait { 0, 10 * 1000 * 1000 };
    nanosleep(&wait, nullptr);
  }
};

// A content search on a slow disk meets few entries per worker (here 55 in
// all, far below a name search's batch of entries between two looks at the
// clock), yet the examined count must reach the sink while it runs, not
// only at its end. The root's entries are counted at once; the slow folder's
// reads keep the walk going for about half a second, beyond the 200 ms
// after which a count is due: its 48 small files are read by every worker at
// once, but its big one takes 32 reads one after the other.
TEST(EngineWalkProgress, ASlowContentSearchReportsTheExaminedCountWhileItRuns) {
  zvtest::TempTree t;
  for (int i = 1; i <= 5; ++i) t.file("empty" + std::to_string(i), 0);
  for (int i = 1; i <= 48; ++i) t.text("slow/f" + std::to_string(i), "nothing to see in this file");
  t.text("slow/big", std::string(32 * ContentBuffer::kDefaultChunk, 'x'));
  const int64_t total = 5 + 1 + 49;
  SlowContentReads slowDisk;
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    auto sink = std::make_shared<CountingSink>();
    SearchTask::Settings settings;
    settings.threads = threads;
    auto task = SearchTask::Create({t.root()}, {Text(kFileContent, 0, "qqqzzzxxx")}, sink, settings);
    RunToEnd(task, *sink);
    EXPECT_TRUE(sink->paths.empty());
    EXPECT_EQ(task->TotalCount(), total);
    ASSERT_FALSE(sink->counts.empty());
    EXPECT_EQ(sink->counts.back(), total);
    EXPECT_TRUE(std::any_of(sink->counts.begin(), sink->counts.end(), [&](int64_t c) { return c > 0 && c < total; }))
        << "counts: " << ::testing::PrintToString(sink->counts);
  }
}

}  // namespace
