// Batched catalog access: flat iteration in batches, and the catalog search
// returning exactly what its parameter block describes — in small batches,
// paused between batches, stopped, single-threaded and with several workers.
#include <gtest/gtest.h>
#include <syslog.h>

#include <QScopeGuard>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <set>
#include <thread>

#include "FsFixture.h"
#include "core/Exceptions.h"
#include "fs/Iterator.h"
#include "fs/Ref.h"
#include "fs/SearchParams.h"
#include "zvtest/TempTree.h"

using namespace MacFS;

namespace {

// Runs the catalog search to its end; returns relative paths, sorted.
std::vector<std::string> Search(const std::string& root, const SearchParams* params, int threads, int maxCount = 1000,
                                std::chrono::milliseconds pause = {}, std::vector<int>* counts = nullptr) {
  // The search root is opened with links followed, whereas the entries found below it are reported
  // as themselves.
  auto ref = Ref::FromPOSIXPathWithFollowingSymlinks(root);
  EXPECT_TRUE(ref);
  // True asks for the iterator that descends into subfolders. CatalogSearch refuses one made with
  // false.
  auto it = ref->NewIterator(true);
  EXPECT_TRUE(it);
  // Set before the first CatalogSearch call, as in the other tests here.
  it->SetThreads(threads);
  std::vector<std::string> out;
  bool changed = false, done = false;
  int calls = 0;
  // The cap on calls keeps a search that never reports its end from hanging the run; the check of
  // done after the loop then fails.
  while (!done && calls++ < 10000) {
    auto b = it->CatalogSearch(maxCount, params, kWantsRefs | kWantsNames | kWantsCatInfo, kFSCatInfoAllSearched,
                               changed, done);
    EXPECT_TRUE(b);
    // EXPECT_TRUE does not leave the function, so without this break a null batch would be
    // dereferenced just below.
    if (!b) break;
    EXPECT_LE(b->Count(), maxCount);
    if (counts) counts->push_back(b->Count());
    // Records in a batch are numbered from 1 to Count(), not from 0.
    for (int i = 1; i <= b->Count(); ++i) {
      std::string rel = fstest::Rel(root, b->Ref(i).Path());
      // The name must be the last part of the path. For "dir/sub/other.c" the last slash is at 7,
      // so the substring from 8 gives "other.c"; without a slash the whole of rel is used.
      EXPECT_EQ(b->ClassicName(i), rel.substr(rel.rfind('/') == std::string::npos ? 0 : rel.rfind('/') + 1));
      struct stat st;
      // lstat, not stat: links are reported as links, and stat would fail on the loop of loop1 and
      // loop2.
      EXPECT_EQ(::lstat(b->Ref(i).Path().c_str(), &st), 0);
      EXPECT_EQ(b->IsDirectory(i), S_ISDIR(st.st_mode)) << rel;
      // Folders carry size 0 in the record, whatever lstat gives. A link carries the length of its
      // target text, 3 for linkdir, which points to "dir".
      EXPECT_EQ(b->CatInfo(i).dataLogicalSize, S_ISDIR(st.st_mode) ? 0u : uint64_t(st.st_size)) << rel;
      out.push_back(rel);
    }
    if (pause.count()) std::this_thread::sleep_for(pause);
  }
  EXPECT_TRUE(done);
  // Running out of items is the normal end of a search and leaves this code, so it does not mean a
  // failure.
  EXPECT_EQ(it->LastErrorCode(), errFSNoMoreItems);
  // Sorted because matches arrive in no fixed order, least of all with several workers. Duplicates
  // are kept, so an entry delivered twice makes a comparison fail.
  std::sort(out.begin(), out.end());
  return out;
}

// The parameter is the number of worker threads, so each TEST_P runs once with 1 and once with 4.
class CatalogSearchTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    fstest::BuildFixture(tree);
    // Fixed times for three files. The remaining entries keep the time at which the fixture was
    // built, which lies after the date ranges searched below.
    tree.mtime("a.txt", 1000000000).mtime("Report-1.txt", 1500000000).mtime("dir/report2.md", 1700000000);
  }
  zvtest::TempTree tree;
};

// The returned text becomes part of the test's name: "SingleThread" for 1, "Threads4" for 4.
INSTANTIATE_TEST_SUITE_P(Threads, CatalogSearchTest, ::testing::Values(1, 4), [](const auto& p) {
  return p.param == 1 ? std::string("SingleThread") : "Threads" + std::to_string(p.param);
});

Clock::TimePoint At(int64_t unix) { return Clock::TimePoint(std::chrono::seconds(unix)); }

TEST_P(CatalogSearchTest, ReturnsExactlyWhatTheBlockDescribes) {
  struct Case {
    const char* name;
    std::function<void(SearchParams&)> fill;
    std::vector<std::string> expected;
  };
  // The expected lists also fix the limits. A size range includes both ends, since the 2000-byte
  // report2.md matches 50 to 2000. A date range leaves out its end, since the same file, modified
  // at 1700000000, does not match a range ending there. A size range applies to files only, and a
  // reversed or empty range matches nothing instead of being an error.
  const std::vector<Case> cases = {
      {"empty block: everything", [](SearchParams&) {}, fstest::AllEntries()},
      {"name contains, any case",
       [](SearchParams& p) { p.SetName("REPORT", true); },
       {".hidden-report", ".hiddendir/report3", "Report-1.txt", "dir/report2.md", "dir/sub/deep-REPORT",
        "locked/report4"}},
      {"full name", [](SearchParams& p) { p.SetName("report3", false); }, {".hiddendir/report3"}},
      {"size 50..2000 (files only)",
       [](SearchParams& p) { p.SetSizeRange(50, 2000); },
       {"Report-1.txt", "dir/report2.md"}},
      {"reversed size range matches nothing", [](SearchParams& p) { p.SetSizeRange(2000, 50); }, {}},
      {"name and size",
       [](SearchParams& p) {
         // Both conditions must hold. The name alone matches six files; the limit of 10 bytes
         // drops Report-1.txt with 100 and report2.md with 2000.
         p.SetName("report", true);
         p.SetSizeRange(0, 10);
       },
       {".hidden-report", ".hiddendir/report3", "dir/sub/deep-REPORT", "locked/report4"}},
      {"modified in [2017-07-14, 2023-11-14 22:13:20)",
       [](SearchParams& p) { p.SetModificationDateRange(At(1500000000), At(1700000000)); },
       {"Report-1.txt"}},
      {"modified before 2001-09-09 01:46:41",
       [](SearchParams& p) { p.SetModificationDateRange(std::nullopt, At(1000000001)); },
       {"a.txt"}},
      {"empty date range matches nothing",
       [](SearchParams& p) { p.SetModificationDateRange(At(1500000000), At(1500000000)); },
       {}},
      {"folders only", [](SearchParams& p) { p.SetFindFolder(true); }, {".hiddendir", "dir", "dir/sub", "locked"}},
      {"aliases (symbolic links)", [](SearchParams& p) { p.SetFindAlias(true); }, {"linkdir", "loop1", "loop2"}},
      {"negated name",
       [](SearchParams& p) {
         // Ten of the fifteen entries have an "o" in either case in their own name, deep-REPORT
         // among them. Negation returns the other five.
         p.SetName("o", true);
         p.SetNegatedSearch(true);
       },
       {".hiddendir", "a.txt", "dir", "dir/sub", "linkdir"}},
      {"owner is us", [](SearchParams& p) { p.SetUID(::getuid(), ::getuid()); }, fstest::AllEntries()},
      {"owner nobody", [](SearchParams& p) { p.SetUID(65534, 65534); }, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh block for each case, so that no criterion carries over from the one before.
    SearchParams p;
    c.fill(p);
    auto expected = c.expected;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(Search(tree.root(), &p, GetParam()), expected);
  }
}

TEST_P(CatalogSearchTest, NullParamsIsAnEmptyBlock) {
  EXPECT_EQ(Search(tree.root(), nullptr, GetParam()), fstest::AllEntries());
}

TEST_P(CatalogSearchTest, SmallBatchesPausedBetweenCallsLoseNothing) {
  // A pause longer than the workers need to fill the small queue: they wait,
  // and every match still arrives exactly once.
  std::vector<int> counts;
  // At most 2 records per call, with a 30 ms rest after each.
  auto got = Search(tree.root(), nullptr, GetParam(), 2, std::chrono::milliseconds(30), &counts);
  EXPECT_EQ(got, fstest::AllEntries());
  // Fifteen entries at two per batch need at least eight calls, as seven could carry only
  // fourteen.
  EXPECT_GE(counts.size(), 8u);
  for (int n : counts) EXPECT_LE(n, 2);
}

TEST_P(CatalogSearchTest, CancelStopsTheSearch) {
  // Extra files, so that far more entries than the single one requested are left when the search
  // is cancelled.
  for (int i = 0; i < 40; ++i) tree.file("bulk/f" + std::to_string(i));
  auto ref = Ref::FromPOSIXPathWithFollowingSymlinks(tree.root());
  auto it = ref->NewIterator(true);
  it->SetThreads(GetParam());
  bool changed, done;
  auto first = it->CatalogSearch(1, nullptr, kWantsRefs, 0, changed, done);
  ASSERT_TRUE(first);
  EXPECT_FALSE(done);
  it->Cancel();
  // After Cancel the next call still returns a batch, not null, and sets done, so a caller's usual
  // loop ends by itself.
  auto after = it->CatalogSearch(1, nullptr, kWantsRefs, 0, changed, done);
  ASSERT_TRUE(after);
  EXPECT_TRUE(done);
  // Destroying a running search must not hang either.
  auto it2 = ref->NewIterator(true);
  // One record is taken and the rest left, so the iterator is destroyed with its search
  // unfinished.
  it2->CatalogSearch(1, nullptr, kWantsRefs, 0, changed, done);
  it2.reset();
  // A new iterator starts the search again from the beginning.
  auto all = Search(tree.root(), nullptr, GetParam());
  // 15 entries of the fixture and 41 new ones make 56.
  EXPECT_EQ(all.size(), fstest::AllEntries().size() + 41);  // + bulk and its 40 files
}

TEST_P(CatalogSearchTest, CallsAfterTheEndStillAnswer) {
  auto it = Ref::FromPOSIXPathWithFollowingSymlinks(tree.root())->NewIterator(true);
  it->SetThreads(GetParam());
  bool changed, done = false;
  int total = 0;
  while (!done) total += it->CatalogSearch(1000, nullptr, kWantsNames, 0, changed, done)->Count();
  EXPECT_EQ(total, int(fstest::AllEntries().size()));
  // Asking again after the end is allowed: it gives an empty batch with done still set, not an
  // error or a new search.
  auto after = it->CatalogSearch(1000, nullptr, kWantsNames, 0, changed, done);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->Count(), 0);
  EXPECT_TRUE(done);
  EXPECT_EQ(it->LastErrorCode(), errFSNoMoreItems);
}

TEST_P(CatalogSearchTest, ATimeoutWithNoHitReturnsAnEmptyBatch) {
  SearchParams p;
  p.SetName("no-such-name-anywhere", true);
  // Search expects a batch from each call, so a call that times out without a match must return an
  // empty one, and the loop goes on until done.
  p.SetTimeout(1);
  EXPECT_TRUE(Search(tree.root(), &p, GetParam()).empty());
}

TEST_P(CatalogSearchTest, StaysOnTheVolume) {
  tree.dir("mnt");
  // Unmounted when the test body ends, before the fixture's tree is destroyed, because m is a
  // local and tree a member.
  fstest::TmpfsMount m(tree.path("mnt"));
  if (!m.ok()) GTEST_SKIP() << "cannot mount a tmpfs here";
  // Written after mounting, so the file lies on the tmpfs. Created earlier, it would belong to the
  // tree's own volume and be found.
  tree.file("mnt/report-inside");
  SearchParams p;
  p.SetName("report-inside", true);
  EXPECT_TRUE(Search(tree.root(), &p, GetParam()).empty());
}

TEST_P(CatalogSearchTest, FinderInformationInRecordsAndBlocks) {
  std::string finderInfo(32, '\0');
  // The first four bytes are the type code and the next four the creator code. Read with the first
  // byte highest, "TEXT" is 0x54455854 and "ttxt" is 0x74747874, the numbers searched for below.
  finderInfo.replace(0, 8, "TEXTttxt");
  if (!tree.xattr("a.txt", "user.com.apple.FinderInfo", finderInfo)) GTEST_SKIP() << "no user xattrs here";
  // The label comes from the tag list: "Red" gives label 6, even though another tag stands before
  // it.
  tree.xattr("dir/report2.md", "user.xdg.tags", "Project,Red");
  struct Case {
    const char* name;
    std::function<void(SearchParams&)> fill;
    std::vector<std::string> expected;
  };
  const std::vector<Case> cases = {
      {"type code", [](SearchParams& p) { p.SetFileTypeCode(0x54455854); }, {"a.txt"}},
      {"creator code", [](SearchParams& p) { p.SetCreatorCode(0x74747874); }, {"a.txt"}},
      {"label red", [](SearchParams& p) { p.SetLabel(6); }, {"dir/report2.md"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    SearchParams p;
    c.fill(p);
    EXPECT_EQ(Search(tree.root(), &p, GetParam()), c.expected);
  }
  // The records of an unrestricted search carry the same information.
  auto it = Ref::FromPOSIXPathWithFollowingSymlinks(tree.root())->NewIterator(true);
  it->SetThreads(GetParam());
  bool changed, done = false;
  // Counts the three entries checked below. Without it the test would pass if none of them were
  // returned.
  int seen = 0;
  while (!done) {
    auto b = it->CatalogSearch(1000, nullptr, kWantsRefs | kWantsCatInfo, kFSCatInfoAllSearched, changed, done);
    ASSERT_TRUE(b);
    for (int i = 1; i <= b->Count(); ++i) {
      std::string rel = fstest::Rel(tree.root(), b->Ref(i).Path());
      FSCatalogInfo ci = b->CatInfo(i);
      if (rel == "a.txt") {
        ++seen;
        EXPECT_EQ(ci.finderInfo.fdType, 0x54455854u);
        EXPECT_EQ(ci.finderInfo.fdCreator, 0x74747874u);
      } else if (rel == "dir/report2.md") {
        ++seen;
        EXPECT_EQ(ci.Label(), 6);
      } else if (rel == "linkdir") {
        ++seen;
        EXPECT_TRUE(b->IsAliasOrSymlink(i));
      }
    }
  }
  EXPECT_EQ(seen, 3);
}

TEST(CatalogSearch, AFlatIteratorCannotSearchAndErrorsAreLogged) {
  zvtest::TempTree t;
  auto ref = Ref::FromPOSIXPathWithFollowingSymlinks(t.root());
  auto flat = ref->NewIterator(false);
  std::vector<std::string> logged;
  Exceptions::SetSystemLogObserverForTesting([&](int level, const std::string& m) {
    // Only messages at debug level are collected, so other log output cannot disturb the
    // comparisons.
    if (level == LOG_DEBUG) logged.push_back(m);
  });
  // The observer writes to the local vector above, so it must be removed before that vector goes
  // out of scope.
  auto resetObserver =
      qScopeGuard([] { Exceptions::SetSystemLogObserverForTesting(nullptr); });  // also when an assertion fails
  bool changed, done = false;
  EXPECT_FALSE(flat->CatalogSearch(10, nullptr, kWantsRefs, 0, changed, done));
  // done is set on failure as well, so a loop that waits for it ends although no batch was
  // returned.
  EXPECT_TRUE(done);
  EXPECT_EQ(flat->LastErrorCode(), errFSOperationNotSupported);
  EXPECT_TRUE(logged.empty());  // -1426 is not logged
  auto sub = ref->NewIterator(true);
  // A maximum of 0 records is refused with error -50, and unlike the refusal above this one is
  // logged.
  EXPECT_FALSE(sub->CatalogSearch(0, nullptr, kWantsRefs, 0, changed, done));
  EXPECT_EQ(logged, (std::vector<std::string>{"CatalogSearch error: -50"}));
}

TEST(CatalogIteration, BatchesOfAFolder) {
  zvtest::TempTree t;
  t.file("f1", 1).file("f2", 22).file("f3", 333).dir("d").link("l", "d");
  auto ref = Ref::FromPOSIXPathWithFollowingSymlinks(t.root());
  // A flat iterator lists only the folder's direct entries, here five.
  auto it = ref->NewIterator(false);
  ASSERT_TRUE(it);
  std::vector<int> counts;
  // A set, because a folder's entries come in no promised order; only the batch sizes are compared
  // in sequence.
  std::set<std::string> names;
  bool changed = false, done = false;
  while (!done) {
    auto b = it->GetCatalogInfo(2, kWantsCatInfo | kWantsNames | kWantsRefs,
                                kFSCatInfoNodeFlags | kFSCatInfoDataSizes | kFSCatInfoFinderInfo, changed, done);
    ASSERT_TRUE(b);
    counts.push_back(b->Count());
    for (int i = 1; i <= b->Count(); ++i) {
      const std::string& n = b->ClassicName(i);
      names.insert(n);
      EXPECT_EQ(b->Ref(i).Path(), t.root() + "/" + n);
      // The link "l" points to a folder but must not count as one, as the record describes the
      // link itself.
      EXPECT_EQ(b->IsDirectory(i), n == "d") << n;
      EXPECT_EQ(b->IsAliasOrSymlink(i), n == "l") << n;
      // A symbolic link is not an alias in the narrower sense, which is why the two questions have
      // separate methods.
      EXPECT_FALSE(b->IsAlias(i));
      if (n == "f3") {
        EXPECT_EQ(b->CatInfo(i).dataLogicalSize, 333u);
      }
    }
  }
  EXPECT_EQ(counts, (std::vector<int>{2, 2, 1}));  // the last batch says done
  EXPECT_EQ(it->LastErrorCode(), errFSNoMoreItems);
  EXPECT_EQ(names, (std::set<std::string>{"d", "f1", "f2", "f3", "l"}));
  // Further calls still answer.
  auto again = it->GetCatalogInfo(2, kWantsNames, 0, changed, done);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Count(), 0);
  EXPECT_TRUE(done);
}

TEST(CatalogIteration, EntriesThatVanishBetweenListingAndStatAreLeftOut) {
  zvtest::TempTree t;
  t.file("a", 1).file("b", 2).file("c", 3);
  auto it = Ref::FromPOSIXPathWithFollowingSymlinks(t.root())->NewIterator(false);
  bool changed, done = false;
  // The first call lists all three into the iterator's buffer.
  auto first = it->GetCatalogInfo(1, kWantsNames | kWantsCatInfo, kFSCatInfoDataSizes, changed, done);
  ASSERT_TRUE(first);
  ASSERT_EQ(first->Count(), 1);
  // Whichever name came first stays; the two still waiting in the buffer are deleted before their
  // information is read.
  for (const char* n : {"a", "b", "c"})
    if (first->ClassicName(1) != n) ::unlink(t.path(n).c_str());
  auto rest = it->GetCatalogInfo(10, kWantsNames | kWantsCatInfo, kFSCatInfoDataSizes, changed, done);
  ASSERT_TRUE(rest);
  // The vanished entries are skipped without an error: the batch is empty and the iterator ends
  // normally.
  EXPECT_EQ(rest->Count(), 0);
  EXPECT_TRUE(done);
  EXPECT_EQ(it->LastErrorCode(), errFSNoMoreItems);
}

TEST(CatalogIteration, OpenFailuresAndBulkParts) {
  zvtest::TempTree t;
  t.file("plain");
  auto file = Ref::FromPOSIXPathNotFollowingSymlink(t.path("plain"));
  // A plain file cannot be iterated, so no iterator is returned. The reason is kept outside the
  // object, as there is none to ask.
  EXPECT_FALSE(file->NewIterator(false));
  EXPECT_EQ(Iterator::LastConstructorErrorCode(), dirNFErr);
  auto ok = Ref::FromPOSIXPathWithFollowingSymlinks(t.root())->NewIterator(false);
  EXPECT_TRUE(ok);
  EXPECT_EQ(Iterator::LastConstructorErrorCode(), dirNFErr);  // a success leaves it

  // Room for 400 records but none filled. Asking for record 1 then gives no spec and an empty
  // name, while Ref throws, having no empty value to return.
  CatalogBulkInfo b(400, kWantsCatInfo | kWantsNames);
  EXPECT_EQ(b.Count(), 0);
  EXPECT_EQ(b.Capacity(), 400);
  EXPECT_FALSE(b.Spec(1));
  EXPECT_THROW(b.Ref(1), std::logic_error);
  EXPECT_EQ(b.ClassicName(1), "");
  // The record can be written through the pointer although Count() is still 0. With the alias flag
  // and the alias type set, both questions answer yes, unlike for a symbolic link.
  b.CatInfoPtr(1)->finderInfo.fdFlags = kFinderFlagAlias;
  b.CatInfoPtr(1)->finderInfo.fdType = kAliasFileType;
  EXPECT_TRUE(b.IsAliasOrSymlink(1));
  EXPECT_TRUE(b.IsAlias(1));
}

}  // namespace

namespace {

TEST(CatalogSearchErrors, AFolderItCannotReadIsCountedAndTheSearchGoesOn) {
  ZV_SKIP_UNLESS_NOBODY_POSSIBLE();
  zvtest::TempTree tree;
  fstest::BuildFixture(tree);
  // The callback captures nothing and gets the root through its pointer argument. It reports only
  // by its return value, so it uses no test macros.
  int rc = zvtest::RunAsNobody(
      [](void* p) -> int {
        const std::string& root = *static_cast<std::string*>(p);
        auto it = Ref::FromPOSIXPathWithFollowingSymlinks(root)->NewIterator(true);
        it->SetThreads(4);
        bool changed = false, done = false;
        std::set<std::string> names;
        // The same cap on calls as in Search, against a search that never ends.
        for (int calls = 0; !done && calls < 10000; ++calls) {
          auto b = it->CatalogSearch(1000, nullptr, kWantsNames, 0, changed, done);
          if (!b) return 16;
          for (int i = 1; i <= b->Count(); ++i) names.insert(b->ClassicName(i));
        }
        const bool sawLocked = names.count("locked") == 1, sawInside = names.count("report4") == 1;
        const bool sawOthers = names.count("other.c") == 1;
        // Each bit names one failure: 1 the locked folder itself was not listed, 2 its content was
        // seen, 4 a file elsewhere was missed, 8 the count of unread folders is not 1. A result of
        // 10 means 2 and 8 together; 16 above stands for a null batch.
        return (sawLocked ? 0 : 1) | (sawInside ? 2 : 0) | (sawOthers ? 0 : 4) | (it->FoldersNotRead() == 1 ? 0 : 8);
      },
      const_cast<std::string*>(&tree.root()));
  EXPECT_EQ(rc, 0);
}

}  // namespace
