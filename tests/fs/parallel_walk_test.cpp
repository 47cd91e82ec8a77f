// The walk engine: what it reports, what it never enters, batches, errors,
// stopping — each checked single-threaded and with several workers.
#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <dirent.h>
#include <fcntl.h>
#include <sched.h>
#include <time.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "FsFixture.h"
#include "fs/ParallelWalk.h"
#include "platform/Allocator.h"
#include "platform/Syscalls.h"
#include "zvtest/PrivateMountNamespace.h"
#include "zvtest/Sanitizers.h"
#include "zvtest/Swapper.h"
#include "zvtest/TempTree.h"

namespace {

using ParallelWalk::Entry;
using ParallelWalk::FolderAction;
using ParallelWalk::FolderInfo;
using ParallelWalk::MatchBatch;
using ParallelWalk::Verdict;

// Matches entries whose name contains `needle` (empty: everything) and
// collects them; records errors and batch sizes.
class Collector : public ParallelWalk::Visitor {
 public:
  explicit Collector(std::string top, std::string pattern = "") : root(std::move(top)), needle(std::move(pattern)) {}
  Verdict OnEntry(Entry& e) override {
    Verdict v;
    v.match = needle.empty() || e.Name().find(needle) != std::string_view::npos;
    v.tag = e.dtype;
    return v;
  }
  void OnBatch(MatchBatch&& b) override {
    batchSizes.push_back(b.size());
    for (const auto& m : b.matches) {
      paths.push_back(fstest::Rel(root, b.Path(m)));
      EXPECT_EQ(b.Name(m),
                paths.back().substr(paths.back().rfind('/') == std::string::npos ? 0 : paths.back().rfind('/') + 1));
      if (m.dtype == DT_LNK) links.push_back(paths.back());
    }
  }
  void OnError(std::string_view path, int err) override { errors.emplace_back(fstest::Rel(root, path), err); }
  std::vector<std::string> Sorted() const {
    auto v = paths;
    std::sort(v.begin(), v.end());
    return v;
  }
  std::string root, needle;
  std::vector<std::string> paths, links;
  std::vector<size_t> batchSizes;
  std::vector<std::pair<std::string, int>> errors;
};

bool Walk(const std::string& root, ParallelWalk::Visitor& v, int threads, ParallelWalk::Options o = {}) {
  o.roots = {root};
  o.threads = threads;
  ParallelWalk::Walker w(o, v);
  return w.Run();
}

class WalkTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override { fstest::BuildFixture(tree); }
  zvtest::TempTree tree;
};

INSTANTIATE_TEST_SUITE_P(Threads, WalkTest, ::testing::Values(1, 4), [](const auto& p) {
  return p.param == 1 ? std::string("SingleThread") : "Threads" + std::to_string(p.param);
});

TEST_P(WalkTest, ReportsEveryEntryOnceAndEntersNoLink) {
  Collector c(tree.root());
  EXPECT_TRUE(Walk(tree.root(), c, GetParam()));
  EXPECT_EQ(c.Sorted(), fstest::AllEntries());
  std::sort(c.links.begin(), c.links.end());
  EXPECT_EQ(c.links, (std::vector<std::string>{"linkdir", "loop1", "loop2"}));
  EXPECT_TRUE(c.errors.empty());
}

TEST_P(WalkTest, NameTestSelectsExactly) {
  Collector c(tree.root(), "report");
  Walk(tree.root(), c, GetParam());
  EXPECT_EQ(c.Sorted(),
            (std::vector<std::string>{".hidden-report", ".hiddendir/report3", "dir/report2.md", "locked/report4"}));
}

TEST_P(WalkTest, DepthLimitAndSkippedFolders) {
  struct SkipDir : Collector {
    using Collector::Collector;
    FolderAction OnFolder(const FolderInfo& f) override {
      return f.name == "dir" ? FolderAction::Skip : Collector::OnFolder(f);
    }
  };
  {
    SCOPED_TRACE("maxDepth 1");
    Collector c(tree.root());
    ParallelWalk::Options o;
    o.maxDepth = 1;
    Walk(tree.root(), c, GetParam(), o);
    for (const auto& p : c.paths) EXPECT_EQ(p.find('/'), std::string::npos) << p;
    EXPECT_EQ(c.paths.size(), 9u);
  }
  {
    SCOPED_TRACE("folder hook skips dir");
    SkipDir c(tree.root());
    ParallelWalk::Options o;
    o.folderHook = true;
    Walk(tree.root(), c, GetParam(), o);
    auto v = c.Sorted();
    EXPECT_TRUE(std::count(v.begin(), v.end(), "dir"));  // the entry is still seen
    for (const auto& p : v) EXPECT_NE(p.rfind("dir/", 0), 0u) << p;
  }
  {
    SCOPED_TRACE("descend false");
    struct NoDescend : Collector {
      using Collector::Collector;
      Verdict OnEntry(Entry& e) override {
        Verdict v = Collector::OnEntry(e);
        if (e.Name() == "sub") v.descend = false;
        return v;
      }
    } c(tree.root());
    Walk(tree.root(), c, GetParam());
    auto v = c.Sorted();
    EXPECT_TRUE(std::count(v.begin(), v.end(), "dir/sub"));
    EXPECT_FALSE(std::count(v.begin(), v.end(), "dir/sub/other.c"));
  }
}

TEST_P(WalkTest, BatchesHoldAtMostTheBatchSize) {
  Collector c(tree.root());
  ParallelWalk::Options o;
  o.batchSize = 2;
  Walk(tree.root(), c, GetParam(), o);
  EXPECT_GE(c.batchSizes.size(), 8u);
  for (size_t n : c.batchSizes) EXPECT_LE(n, 2u);
  EXPECT_EQ(c.Sorted(), fstest::AllEntries());
}

TEST_P(WalkTest, StatIsLazyAndAVanishedEntryIsAnErrorCode) {
  struct StatVisitor : Collector {
    using Collector::Collector;
    Verdict OnEntry(Entry& e) override {
      Verdict v;
      if (e.Name() == "report2.md") {
        EXPECT_FALSE(e.HaveStat());
        const struct statx* st = e.Stat(STATX_SIZE);
        EXPECT_TRUE(st && st->stx_size == 2000);
        EXPECT_EQ(e.Stat(STATX_SIZE), st);  // no second call
        v.match = true;
      }
      if (e.Name() == "other.c") {
        // Gone between listing and stat: an errno, no exception.
        ::unlinkat(e.parentFd, e.name, 0);
        EXPECT_EQ(e.Stat(STATX_SIZE), nullptr);
        EXPECT_EQ(e.StatErrno(), ENOENT);
      }
      return v;
    }
  } c(tree.root());
  Walk(tree.root(), c, GetParam());
  EXPECT_EQ(c.paths, (std::vector<std::string>{"dir/report2.md"}));
}

TEST_P(WalkTest, StopEndsTheWalkEarly) {
  struct Stopper : Collector {
    using Collector::Collector;
    Verdict OnEntry(Entry& e) override {
      Verdict v = Collector::OnEntry(e);
      v.stop = seen.fetch_add(1) == 2;
      return v;
    }
    std::atomic<int> seen{0};
  } c(tree.root());
  EXPECT_FALSE(Walk(tree.root(), c, GetParam()));
  EXPECT_LT(c.paths.size(), fstest::AllEntries().size());
}

TEST_P(WalkTest, UnreadableFolderIsReportedAndTheWalkGoesOn) {
  ZV_SKIP_UNLESS_NOBODY_POSSIBLE();
  struct Arg {
    std::string root;
    int threads;
  } arg{tree.root(), GetParam()};
  int rc = zvtest::RunAsNobody(
      [](void* p) -> int {
        auto* a = static_cast<Arg*>(p);
        Collector c(a->root);
        Walk(a->root, c, a->threads);
        auto v = c.Sorted();
        bool sawLocked = std::count(v.begin(), v.end(), "locked") == 1;
        bool sawInside = std::count(v.begin(), v.end(), "locked/report4") == 1;
        bool sawOthers = std::count(v.begin(), v.end(), "dir/sub/other.c") == 1;
        bool error = c.errors.size() == 1 && c.errors[0].first == "locked" && c.errors[0].second == EACCES;
        return (sawLocked ? 0 : 1) | (sawInside ? 2 : 0) | (sawOthers ? 0 : 4) | (error ? 0 : 8);
      },
      &arg);
  EXPECT_EQ(rc, 0);
}

TEST_P(WalkTest, StaysOnItsMount) {
  tree.dir("mnt");
  fstest::TmpfsMount m(tree.path("mnt"));
  if (!m.ok()) GTEST_SKIP() << "cannot mount a tmpfs here";
  std::ofstream(tree.path("mnt/inside-report")) << "x";
  {
    SCOPED_TRACE("default: the mount point is an entry, its contents are not walked");
    Collector c(tree.root());
    Walk(tree.root(), c, GetParam());
    auto v = c.Sorted();
    EXPECT_TRUE(std::count(v.begin(), v.end(), "mnt"));
    EXPECT_FALSE(std::count(v.begin(), v.end(), "mnt/inside-report"));
  }
  {
    SCOPED_TRACE("an allowed mount");
    Collector c(tree.root());
    ParallelWalk::Options o;
    o.allowedMounts = {tree.path("mnt")};
    Walk(tree.root(), c, GetParam(), o);
    auto v = c.Sorted();
    EXPECT_TRUE(std::count(v.begin(), v.end(), "mnt/inside-report"));
  }
  {
    SCOPED_TRACE("a folder hook that allows the mount");
    struct Allow : Collector {
      using Collector::Collector;
      FolderAction OnFolder(const FolderInfo& f) override {
        if (f.isMountPoint && !f.isRoot) mountSeen = std::string(f.name);
        return FolderAction::Enter;
      }
      std::string mountSeen;
    } c(tree.root());
    Walk(tree.root(), c, GetParam());
    auto v = c.Sorted();
    EXPECT_EQ(c.mountSeen, "mnt");
    EXPECT_TRUE(std::count(v.begin(), v.end(), "mnt/inside-report"));
  }
}

TEST_P(WalkTest, WalksATreeOnDevShm) {
  if (!zvtest::HaveDevShm()) GTEST_SKIP() << "no /dev/shm";
  zvtest::TempTree shm("/dev/shm");
  fstest::BuildFixture(shm);
  Collector c(shm.root());
  Walk(shm.root(), c, GetParam());
  EXPECT_EQ(c.Sorted(), fstest::AllEntries());
}

TEST(WalkRoots, ABushyTreeIsListedExactlyAsReaddirListsIt) {
  // Many small folders at many depths: plenty of pushing, stealing and
  // sleeping. Every thread count must give the same complete listing.
  zvtest::TempTree t;
  std::vector<std::string> folders = {""};
  unsigned seed = 12345;
  auto rnd = [&seed](unsigned n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int i = 0; i < 1500; ++i) {
    const std::string parent = folders[rnd(unsigned(folders.size()))];
    const bool isDir = rnd(3) == 0;
    std::string rel = (parent.empty() ? "" : parent + "/") + (isDir ? "d" : "f") + std::to_string(i);
    if (isDir) {
      t.dir(rel);
      folders.push_back(rel);
    } else {
      t.file(rel);
    }
  }
  const auto expected = t.list();
  for (int threads : {1, 2, 3, 8}) {
    SCOPED_TRACE(threads);
    Collector c(t.root());
    ParallelWalk::Options o;
    o.batchSize = 7;
    Walk(t.root(), c, threads, o);
    EXPECT_EQ(c.Sorted(), expected);
  }
}

// More threads asked for than the system gives (here: an address-space
// limit leaves room for a few thread stacks only). The walk runs with the
// threads it got and still reads everything.
TEST(WalkRoots, AWalkRunsWithTheThreadsTheSystemGives) {
  ZV_SKIP_UNDER_ADDRESS_SANITIZER("its runtime needs address space beyond the limit");
  zvtest::TempTree tree;
  fstest::BuildFixture(tree);
  long vmKiB = 0;
  {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
      if (line.rfind("VmSize:", 0) == 0) vmKiB = std::stol(line.substr(7));
  }
  ASSERT_GT(vmKiB, 0);
  struct rlimit old;
  ASSERT_EQ(::getrlimit(RLIMIT_AS, &old), 0);
  struct rlimit tight = old;
  tight.rlim_cur = rlim_t(vmKiB) * 1024 + (48u << 20);  // room for a handful of 8 MiB stacks
  ASSERT_EQ(::setrlimit(RLIMIT_AS, &tight), 0);
  Collector c(tree.root());
  const bool ran = Walk(tree.root(), c, 64);
  ::setrlimit(RLIMIT_AS, &old);
  EXPECT_TRUE(ran);
  EXPECT_EQ(c.Sorted(), fstest::AllEntries());
}

TEST(WalkRoots, SeveralRootsAndAMissingOne) {
  zvtest::TempTree a, b;
  a.file("x/report");
  b.file("y/report");
  struct V : ParallelWalk::Visitor {
    Verdict OnEntry(Entry& e) override { return Verdict{e.Name() == "report", true, false, 0}; }
    void OnBatch(MatchBatch&& bt) override {
      for (auto& m : bt.matches) paths.insert(std::string(bt.Path(m)));
    }
    void OnError(std::string_view p, int err) override { errors.emplace_back(p, err); }
    std::set<std::string> paths;
    std::vector<std::pair<std::string, int>> errors;
  } v;
  ParallelWalk::Options o;
  o.roots = {a.root(), b.root() + "/", a.root() + "/missing"};
  o.threads = 3;
  ParallelWalk::Walker w(o, v);
  EXPECT_TRUE(w.Run());
  EXPECT_EQ(v.paths, (std::set<std::string>{a.root() + "/x/report", b.root() + "/y/report"}));
  ASSERT_EQ(v.errors.size(), 1u);
  EXPECT_EQ(v.errors[0].second, ENOENT);
  EXPECT_EQ(w.progress().foldersRead.load(), 4u);
}

TEST_P(WalkTest, AHugeFolderIsTestedCompletelyAndOnce) {
  // Many getdents chunks. With several workers the reader waits, on the
  // folder's first entry, until another worker has gone idle: from then on
  // its later chunks are handed over and tested there, while it reads on.
  std::set<std::string> expected;
  for (int i = 0; i < 6000; ++i) {
    std::string rel = "huge/entry-with-a-longish-name-" + std::to_string(i);
    if (i % 1000 == 0) {
      tree.file(rel + "/inner-report");
      expected.insert(rel + "/inner-report");
    } else {
      tree.file(rel);
    }
  }
  struct WaitsForAnIdleWorker : Collector {
    using Collector::Collector;
    Verdict OnEntry(Entry& e) override {
      if (walker && !waited.exchange(true)) {
        while (walker->IdleWorkers() == 0) std::this_thread::yield();
      }
      return Collector::OnEntry(e);
    }
    const ParallelWalk::Walker* walker = nullptr;
    std::atomic<bool> waited{false};
  } c(tree.root(), "report");
  ParallelWalk::Options o;
  o.roots = {tree.path("huge")};
  o.threads = GetParam();
  ParallelWalk::Walker w(o, c);
  if (GetParam() > 1) c.walker = &w;
  EXPECT_TRUE(w.Run());
  std::set<std::string> got;
  for (const auto& p : c.paths) EXPECT_TRUE(got.insert(p).second) << p;  // once
  EXPECT_EQ(got, expected);
  EXPECT_EQ(w.progress().entriesSeen.load(), 6000u + expected.size());
  if (GetParam() > 1) {
    EXPECT_GT(w.progress().chunksShared.load(), 0u);
  } else {
    EXPECT_EQ(w.progress().chunksShared.load(), 0u);
  }
}

TEST(WalkRoots, ManyFoldersBeyondTheFdBudgetAreAllRead) {
  // More folders wait for a worker than the fd budget allows open: those
  // pushed over the budget do not hold their parent's fd and are opened from
  // a folder above it. Each is still read once.
  zvtest::TempTree t;
  std::set<std::string> expected;
  for (int a = 0; a < 12; ++a) {
    for (int b = 0; b < 12; ++b) {
      std::string rel = "w" + std::to_string(a) + "/v" + std::to_string(b) + "/leaf-report";
      t.file(rel);
      expected.insert(t.path(rel));
    }
  }
  struct V : ParallelWalk::Visitor {
    Verdict OnEntry(Entry& e) override { return Verdict{e.Name() == "leaf-report", true, false, 0}; }
    void OnBatch(MatchBatch&& bt) override {  // one at a time (the walk's consumer lock)
      for (const auto& m : bt.matches) paths.push_back(std::string(bt.Path(m)));
    }
    std::vector<std::string> paths;
  } v;
  for (int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    v.paths.clear();
    ParallelWalk::Options o;
    o.roots = {t.root()};
    o.threads = threads;
    o.fdBudget = 2;
    ParallelWalk::Walker w(o, v);
    EXPECT_TRUE(w.Run());
    EXPECT_EQ(std::set<std::string>(v.paths.begin(), v.paths.end()), expected);
    EXPECT_EQ(v.paths.size(), expected.size());
    EXPECT_EQ(w.progress().foldersRead.load(), 1u + 12u + 144u);
    EXPECT_GT(w.progress().openedFromAbove.load(), 0u);
  }
}

// ---- folders pushed over the fd budget, while the tree changes

// Every path below the folder `dirfd` (relative to it), listed through
// descriptors one folder at a time: a plain recursive listing that no path
// length limits.
void ListBelow(int dirfd, const std::string& prefix, std::vector<std::string>& out) {
  std::vector<std::pair<std::string, bool>> entries;  // name, is a folder
  const int fd = ::openat(dirfd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* d = fd >= 0 ? ::fdopendir(fd) : nullptr;
  ASSERT_NE(d, nullptr) << prefix;
  while (const struct dirent* de = ::readdir(d)) {
    const std::string name = de->d_name;
    if (name == "." || name == "..") continue;
    struct stat st {};
    ASSERT_EQ(::fstatat(dirfd, de->d_name, &st, AT_SYMLINK_NOFOLLOW), 0) << name;
    entries.emplace_back(name, S_ISDIR(st.st_mode));
  }
  ::closedir(d);
  for (const auto& [name, isDir] : entries) {
    const std::string rel = prefix.empty() ? name : prefix + "/" + name;
    out.push_back(rel);
    if (!isDir) continue;
    const int sub = ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ASSERT_GE(sub, 0) << rel;
    ListBelow(sub, rel, out);
    ::close(sub);
  }
}

std::vector<std::string> ListAll(const std::string& root) {
  std::vector<std::string> out;
  const int fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  EXPECT_GE(fd, 0);
  if (fd < 0) return out;
  ListBelow(fd, "", out);
  ::close(fd);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(OverTheFdBudget, EveryEntryOfADeepAndWideTreeIsListed) {
  // Three folders and a file in every folder, six levels down, and a chain
  // of folders whose paths pass PATH_MAX several times: with one or a few
  // fds to keep, most folders are opened from a folder far above them.
  zvtest::TempTree t;
  std::vector<std::string> level = {"wide"};
  for (int depth = 0; depth < 6; ++depth) {
    std::vector<std::string> next;
    for (const std::string& f : level) {
      t.file(f + "/file-" + std::to_string(depth));
      for (int k = 0; k < 3; ++k) next.push_back(f + "/w" + std::to_string(k));
    }
    level = std::move(next);
  }
  for (const std::string& f : level) t.dir(f);
  const std::string link = "chain-folder-with-a-rather-long-name";
  t.deepChain("deep", 3 * PATH_MAX / int(link.size() + 1), link, {"bottom-1", "bottom-2"});
  const std::vector<std::string> expected = ListAll(t.root());
  ASSERT_GT(expected.size(), 1500u);
  for (int threads : {1, 3}) {
    for (int budget : {1, 3}) {
      SCOPED_TRACE("threads " + std::to_string(threads) + ", budget " + std::to_string(budget));
      Collector c(t.root());
      ParallelWalk::Options o;
      o.roots = {t.root()};
      o.threads = threads;
      o.fdBudget = budget;
      ParallelWalk::Walker w(o, c);
      EXPECT_TRUE(w.Run());
      EXPECT_EQ(c.Sorted(), expected);
      EXPECT_TRUE(c.errors.empty());
      EXPECT_GT(w.progress().openedFromAbove.load(), 0u);
    }
  }
}

TEST(OverTheFdBudget, AnEnteredMountIsWalkedWhole) {
  // A mount entered below the root, deeper than the budget: its folders are
  // opened from folders of the mount itself, never by a path from above it.
  zvtest::TempTree t;
  t.dir("top/mnt");
  const std::string mnt = t.path("top/mnt");
  const int rc = zvtest::InPrivateMountNamespace([&]() -> int {
    if (::mount("zvtest", mnt.c_str(), "tmpfs", 0, "size=1m") != 0) return 77;
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < 3; ++b) t.file("top/mnt/x" + std::to_string(a) + "/y" + std::to_string(b) + "/z/file");
    const std::vector<std::string> expected = ListAll(t.root());
    int bad = 0;
    for (int threads : {1, 3}) {
      Collector c(t.root());
      ParallelWalk::Options o;
      o.roots = {t.root()};
      o.threads = threads;
      o.fdBudget = 1;
      o.allowedMounts = {mnt};
      ParallelWalk::Walker w(o, c);
      if (!w.Run() || c.Sorted() != expected || !c.errors.empty()) bad |= threads == 1 ? 1 : 2;
    }
    return bad == 0 ? 0 : 1 + bad;
  });
  if (rc == 77) GTEST_SKIP() << "cannot make a mount namespace here";
  EXPECT_EQ(rc, 0) << "entries missed or errors met with 2: one thread, 3: three threads, 4: both";
}

// Collects every entry's path and reads every regular file it meets through
// the folder the walk holds, as a content search does; runs a hook of the
// test's on every entry.
class ReadingCollector : public ParallelWalk::Visitor {
 public:
  explicit ReadingCollector(std::string top) : root(std::move(top)) {}
  Verdict OnEntry(Entry& e) override {
    if (e.dtype == DT_REG) {
      const int fd = ::openat(e.parentFd, e.name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
      char buf[64];
      const ssize_t n = fd >= 0 ? ::read(fd, buf, sizeof buf) : -1;
      if (fd >= 0) ::close(fd);
      if (n > 0) {
        std::lock_guard lk(mu);
        contents.insert(std::string(buf, size_t(n)));
      }
    }
    if (hook) hook(e);
    Verdict v;
    v.match = true;
    return v;
  }
  void OnBatch(MatchBatch&& b) override {
    for (const auto& m : b.matches) matches.push_back({fstest::Rel(root, b.Path(m)), m.ino, m.dtype});
  }
  void OnError(std::string_view path, int err) override { errors.emplace_back(fstest::Rel(root, path), err); }

  struct Found {
    std::string path;
    uint64_t ino;
    unsigned char dtype;
  };
  std::string root;
  std::function<void(Entry&)> hook;
  std::mutex mu;
  std::set<std::string> contents;  // under mu
  std::vector<Found> matches;
  std::vector<std::pair<std::string, int>> errors;
};

constexpr const char* kOurs = "the user's own bytes";
constexpr const char* kTheirs = "bytes of a folder outside the searched one";

// The searched tree: top/a/b/c/dN/eM/file-dN-eM, and beside b a link to a
// folder outside it that holds the same names, with other files at the bottom.
void BuildSwapTrees(zvtest::TempTree& t, zvtest::TempTree& outside, int ds, int es) {
  for (int d = 0; d < ds; ++d) {
    for (int e = 0; e < es; ++e) {
      const std::string leaf = "/c/d" + std::to_string(d) + "/e" + std::to_string(e);
      t.text("top/a/b" + leaf + "/file-d" + std::to_string(d) + "-e" + std::to_string(e), kOurs);
      outside.text("b" + leaf + "/SECRET-d" + std::to_string(d) + "-e" + std::to_string(e), kTheirs);
    }
  }
  t.link("top/a/blink", outside.path("b"));
}

void ExpectNothingOfTheOtherFolder(const ReadingCollector& c) {
  for (const auto& m : c.matches) EXPECT_EQ(m.path.find("SECRET"), std::string::npos) << m.path;
  EXPECT_EQ(c.contents.count(kTheirs), 0u);
}

TEST(OverTheFdBudget, AFolderOnTheWaySwappedForALinkLeadsNowhere) {
  // While c is listed, its folder's parent b is exchanged for a link to a
  // folder outside the tree that holds the same names. c's sub-folders,
  // opened after, must not be looked for through the link.
  for (int threads : {1, 3}) {
    SCOPED_TRACE(threads);
    zvtest::TempTree t, outside;
    BuildSwapTrees(t, outside, 2, 2);
    ReadingCollector c(t.root());
    std::atomic<bool> swapped{false};
    c.hook = [&](Entry& e) {
      if (e.parent->name == "c" && !swapped.exchange(true))
        ASSERT_EQ(
            ::renameat2(AT_FDCWD, t.path("top/a/b").c_str(), AT_FDCWD, t.path("top/a/blink").c_str(), RENAME_EXCHANGE),
            0);
    };
    ParallelWalk::Options o;
    o.roots = {t.root()};
    o.threads = threads;
    o.fdBudget = 1;
    ParallelWalk::Walker w(o, c);
    EXPECT_TRUE(w.Run());
    EXPECT_TRUE(swapped);
    ExpectNothingOfTheOtherFolder(c);
    EXPECT_TRUE(c.errors.empty());  // passed over as vanished
    // c's entries were listed before the swap; its sub-folders, reached
    // only through the link since, were passed over.
    EXPECT_EQ(std::count_if(c.matches.begin(), c.matches.end(),
                            [](const auto& m) { return m.path.rfind("top/a/b/c/d", 0) == 0; }),
              2);
  }
}

TEST(OverTheFdBudget, AFolderSwappedForALinkWhileTheWalkRunsLeadsNowhere) {
  // A racing user exchanges b and the link as fast as they can during many
  // walks: whatever a walk meets, nothing of the folder outside is listed or
  // read, and what is listed is the tree's own (under b or the link's name).
  zvtest::TempTree t, outside;
  BuildSwapTrees(t, outside, 6, 3);
  std::set<std::string> real;
  for (const std::string& p : ListAll(t.root())) real.insert(p);
  zvtest::Swapper swapper(t.path("top/a/b"), t.path("top/a/blink"));
  for (int threads : {1, 3}) {
    for (int run = 0; run < 25; ++run) {
      SCOPED_TRACE("threads " + std::to_string(threads) + ", run " + std::to_string(run));
      ReadingCollector c(t.root());
      ParallelWalk::Options o;
      o.roots = {t.root()};
      o.threads = threads;
      o.fdBudget = 1;
      ParallelWalk::Walker w(o, c);
      EXPECT_TRUE(w.Run());
      ExpectNothingOfTheOtherFolder(c);
      for (const auto& m : c.matches) {
        std::string p = m.path;
        if (p.rfind("top/a/blink/", 0) == 0) p.replace(0, 11, "top/a/b");
        EXPECT_TRUE(real.count(p)) << m.path;
      }
    }
  }
  EXPECT_GT(swapper.stop(), 0);
}

TEST(OverTheFdBudget, AFolderReplacedByAnotherRealOneIsNeverListedUnderAWrongPath) {
  // While c is listed, a folder on the way to its sub-folders (b) or c itself
  // is renamed aside and another real folder with the same names below it
  // is put in its place. The sub-folders may be passed over or read where
  // they are now; a file listed is the file at its path.
  for (const char* replaced : {"top/a/b", "top/a/b/c"}) {
    for (int threads : {1, 3}) {
      SCOPED_TRACE(std::string(replaced) + ", threads " + std::to_string(threads));
      zvtest::TempTree t, spare;
      t.text("top/a/b/c/d1/file-1", kOurs).text("top/a/b/c/d2/file-2", kOurs);
      const bool isB = std::string(replaced) == "top/a/b";
      spare.text(isB ? "x/c/d1/spare-1" : "x/d1/spare-1", kTheirs);
      ReadingCollector c(t.root());
      std::atomic<bool> done{false};
      c.hook = [&](Entry& e) {
        if (e.parent->name == "c" && !done.exchange(true)) {
          ASSERT_EQ(::rename(t.path(replaced).c_str(), (t.path(replaced) + "-aside").c_str()), 0);
          ASSERT_EQ(::rename(spare.path("x").c_str(), t.path(replaced).c_str()), 0);
        }
      };
      ParallelWalk::Options o;
      o.roots = {t.root()};
      o.threads = threads;
      o.fdBudget = 1;
      ParallelWalk::Walker w(o, c);
      EXPECT_TRUE(w.Run());
      EXPECT_TRUE(done);
      EXPECT_TRUE(c.errors.empty());
      for (const auto& m : c.matches) {
        if (m.dtype != DT_REG) continue;
        struct stat st {};
        ASSERT_EQ(::lstat(t.path(m.path).c_str(), &st), 0) << m.path;
        EXPECT_EQ(uint64_t(st.st_ino), m.ino) << m.path;
      }
    }
  }
}

TEST(WalkRoots, TheDefaultThreadCountFollowsTheAffinityMask) {
  // As under `taskset -c 0,1`: this thread is narrowed to one, then two of
  // the CPUs it may use (threads inherit the mask), and the default counts
  // follow; the machine's own count does not change meanwhile.
  cpu_set_t old;
  CPU_ZERO(&old);
  ASSERT_EQ(::sched_getaffinity(0, sizeof old, &old), 0);
  std::vector<int> mine;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &old)) mine.push_back(cpu);
  ASSERT_FALSE(mine.empty());
  EXPECT_EQ(Platform::UsableCores(), std::min<int>(int(mine.size()), Platform::OnlineCores()));
  zvtest::TempTree tree;
  fstest::BuildFixture(tree);
  for (size_t want : {size_t(1), size_t(2)}) {
    if (want > mine.size()) continue;
    SCOPED_TRACE(want);
    cpu_set_t narrow;
    CPU_ZERO(&narrow);
    for (size_t i = 0; i < want; ++i) CPU_SET(mine[i], &narrow);
    ASSERT_EQ(::sched_setaffinity(0, sizeof narrow, &narrow), 0);
    const int usable = Platform::UsableCores();
    const int defaults = ParallelWalk::DefaultThreads();
    ParallelWalk::Options o;
    o.roots = {tree.root()};
    o.ioWorkers = -1;
    std::mutex mu;
    std::set<std::thread::id> seen;
    struct V : Collector {
      V(std::string r, std::mutex& m, std::set<std::thread::id>& s) : Collector(std::move(r)), mu(m), seen(s) {}
      Verdict OnEntry(Entry& e) override {
        std::lock_guard lk(mu);
        seen.insert(std::this_thread::get_id());
        return Collector::OnEntry(e);
      }
      std::mutex& mu;
      std::set<std::thread::id>& seen;
    } v(tree.root(), mu, seen);
    ParallelWalk::Walker w(o, v);
    const int walkThreads = w.threadCount();
    const bool ran = w.Run();
    ASSERT_EQ(::sched_setaffinity(0, sizeof old, &old), 0);
    EXPECT_EQ(usable, int(want));
    EXPECT_EQ(defaults, int(want));
    EXPECT_EQ(walkThreads, int(want));
    EXPECT_TRUE(ran);
    EXPECT_LE(seen.size(), want);
    EXPECT_EQ(v.Sorted(), fstest::AllEntries());
  }
  EXPECT_GE(Platform::OnlineCores(), Platform::UsableCores());
}

TEST(WalkRoots, WorkersWaitingOnTheDiskGetStandIns) {
  // Two workers both stuck in a slow read (a hook's WaitScope stands in for
  // a folder read waiting on a cold disk): the walk starts an extra worker,
  // which takes another waiting folder. Every hook in a sub-folder waits
  // until three are inside at once — only possible with a stand-in — or
  // the test gives up and lets them go.
  zvtest::TempTree t;
  for (int i = 0; i < 6; ++i) t.file("d" + std::to_string(i) + "/file");
  struct V : ParallelWalk::Visitor {
    Verdict OnEntry(Entry& e) override {
      if (e.depth >= 2) {
        ParallelWalk::WaitScope waiting;
        std::unique_lock lk(mu);
        maxInside = std::max(maxInside, ++inside);
        cv.notify_all();
        cv.wait(lk, [this] { return released; });
        --inside;
      }
      return Verdict{true, true, false, false, 0};
    }
    void OnBatch(MatchBatch&& bt) override { matches += bt.size(); }
    std::mutex mu;
    std::condition_variable cv;
    int inside = 0;
    int maxInside = 0;
    bool released = false;
    size_t matches = 0;
  } v;
  ParallelWalk::Options o;
  o.roots = {t.root()};
  o.threads = 2;
  o.ioWorkers = 2;
  ParallelWalk::Walker w(o, v);
  std::thread run([&w] { w.Run(); });
  {
    std::unique_lock lk(v.mu);
    v.cv.wait_for(lk, std::chrono::seconds(30), [&v] { return v.inside >= 3; });
    v.released = true;
    v.cv.notify_all();
  }
  run.join();
  EXPECT_GE(v.maxInside, 3);
  EXPECT_LE(v.maxInside, 4);  // two workers and two stand-ins at most
  EXPECT_GE(w.progress().extraWorkers.load(), 1u);
  EXPECT_LE(w.progress().extraWorkers.load(), 2u);
  EXPECT_EQ(v.matches, 12u);  // d0..d5 and their files: none lost to parking
}

TEST(WalkRoots, AWorkerBusyOnACoreInsideAWaitGetsNoStandIn) {
  // A hook that works on the CPU inside a WaitScope (as a worker preempted
  // inside a read looks on a machine busy with other work): its thread is
  // runnable, not asleep, so it waits for no disk and earns no stand-in.
  zvtest::TempTree t;
  t.file("d/file");
  struct V : ParallelWalk::Visitor {
    Verdict OnEntry(Entry& e) override {
      if (e.depth >= 2) {
        ParallelWalk::WaitScope waiting;
        // 30 ms of this thread's own CPU time: many watcher ticks.
        auto cpu = [] {
          struct timespec ts;
          clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
          return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
        };
        const double start = cpu();
        volatile uint64_t spin = 0;
        while (cpu() - start < 0.03) spin = spin + 1;
      }
      return Verdict{true, true, false, false, 0};
    }
    void OnBatch(MatchBatch&& bt) override { matches += bt.size(); }
    size_t matches = 0;
  } v;
  ParallelWalk::Options o;
  o.roots = {t.root()};
  o.threads = 2;
  o.ioWorkers = 2;
  ParallelWalk::Walker w(o, v);
  EXPECT_TRUE(w.Run());
  EXPECT_EQ(v.matches, 2u);
  EXPECT_EQ(w.progress().extraWorkers.load(), 0u);
}

// The workers' threads make their batches in arenas of their own, and the
// walk lets go of the last of them after the threads' ends: a free top left
// there would stay with the arena, which the next thread takes over.
TEST(WalkRoots, AWalkLeavesNoFreeTopInItsWorkersArenas) {
  ZV_SKIP_WITHOUT_GLIBC_ALLOCATOR();
  Allocator::Tune();
  zvtest::TempTree t;
  for (int d = 0; d < 40; ++d)
    for (int f = 0; f < 50; ++f) t.file("d" + std::to_string(d) + "/f" + std::to_string(f));
  class Dropper : public ParallelWalk::Visitor {
    Verdict OnEntry(Entry&) override {
      Verdict v;
      v.match = true;
      return v;
    }
  };
  constexpr int kThreads = 4;
  Dropper v;
  ParallelWalk::Options o;
  o.concurrentBatches = true;
  Walk(t.root(), v, kThreads, o);  // the workers' arenas made
  Allocator::GiveBackArenas();     // and trimmed
  const int64_t before = int64_t(mallinfo2().arena);
  Walk(t.root(), v, kThreads, o);
  const int64_t grown = int64_t(mallinfo2().arena) - before;
  // A worker's batch alone is 256 matches of some 300 bytes.
  EXPECT_LT(grown, int64_t(kThreads) * (32 << 10));
}

// ---- entries whose test is deferred (a content search's files)

// A folder's names as getdents lists them ("." and ".." left out).
std::vector<std::string> ListingOrder(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return names;
  while (const dirent* e = ::readdir(d)) {
    const std::string n = e->d_name;
    if (n != "." && n != "..") names.push_back(n);
  }
  ::closedir(d);
  return names;
}

size_t OpenDescriptors() {
  size_t n = 0;
  DIR* d = ::opendir("/proc/self/fd");
  if (!d) return 0;
  while (const dirent* e = ::readdir(d)) n += e->d_name[0] != '.';
  ::closedir(d);
  return n;
}

// Defers every file but those whose name ends in "5" (matched at once by
// OnEntry); every deferred one matches too, so that each is seen handed
// over. Each
// deferred test stats its entry through the folder's descriptor and opens
// it, as a content test does. With `walker` set, the reader waits on its
// first entry until a worker sleeps (so the folder's entries are shared),
// and its own first deferred test until a helper has run one.
class Deferring : public ParallelWalk::Visitor {
 public:
  Verdict OnEntry(Entry& e) override {
    Verdict v;
    if (e.IsDir()) return v;
    if (walker && !waited.exchange(true)) {
      reader = std::this_thread::get_id();
      while (walker->IdleWorkers() == 0) std::this_thread::yield();
    }
    const char last = e.name[e.nameLen - 1];
    if (last == '5') {
      v.match = true;
      return v;
    }
    const int64_t pending = deferred.fetch_add(1) + 1 - delivered.load();
    int64_t seen = maxPending.load();
    while (pending > seen && !maxPending.compare_exchange_weak(seen, pending)) {}
    v.defer = true;
    return v;
  }

  Verdict OnDeferred(Entry& e) override {
    if (stopping && stopping->Stopped()) startedAfterStop.fetch_add(1);
    const int now = inTest.fetch_add(1) + 1;
    int seen = maxInTest.load();
    while (now > seen && !maxInTest.compare_exchange_weak(seen, now)) {}
    {
      std::unique_lock lk(mu);
      ++tested[std::string(e.Name())];
      if (std::this_thread::get_id() != reader) {
        helperRan = true;
        helperCv.notify_all();
      } else if (walker && !helperRan) {
        helperCv.wait_for(lk, std::chrono::seconds(60), [&] { return helperRan; });
      }
    }
    // The copied entry still names its file in its folder.
    const struct statx* st = e.Stat(STATX_INO);
    if (!st || st->stx_ino != e.ino) badEntries.fetch_add(1);
    const int fd = ::openat(e.parentFd, e.name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
      badEntries.fetch_add(1);
    else
      ::close(fd);
    Verdict v;
    v.match = true;
    inTest.fetch_sub(1);
    if (testedCount.fetch_add(1) + 1 == stopAfter) stopping->Stop();
    return v;
  }

  void OnBatch(MatchBatch&& b) override {  // one at a time (the walk's consumer lock)
    for (const auto& m : b.matches) {
      order.push_back(std::string(b.Name(m)));
      paths.push_back(std::string(b.Path(m)));
    }
    delivered.fetch_add(int64_t(b.size()));
  }

  ParallelWalk::Walker* walker = nullptr;    // share: wait for an idle worker, then a helper
  ParallelWalk::Walker* stopping = nullptr;  // stop it after `stopAfter` tests
  int stopAfter = 0;
  std::atomic<bool> waited{false};
  std::thread::id reader;
  std::mutex mu;
  std::condition_variable helperCv;
  bool helperRan = false;             // under mu
  std::map<std::string, int> tested;  // under mu
  std::vector<std::string> order;     // matches, as handed over
  std::vector<std::string> paths;     // the same, by path
  std::atomic<int64_t> deferred{0}, delivered{0}, maxPending{0};
  std::atomic<int> inTest{0}, maxInTest{0}, badEntries{0}, testedCount{0};
  std::atomic<int> startedAfterStop{0};  // tests begun once the stop was requested
};

// One folder of several getdents chunks: every deferred file is tested once
// (through its folder's descriptor, by the name it was listed under), the
// work is shared when workers are idle, at most the bound of a folder's
// deferred entries waits or is tested at a time, each worker tests one at a
// time, and the matches, decided at once or later, keep the listing order.
TEST(DeferredEntries, AFolderOfManyFilesIsTestedOnceByEveryWorkerInListingOrder) {
  zvtest::TempTree t;
  for (int i = 0; i < 3000; ++i) t.file("big/a-rather-long-file-name-number-" + std::to_string(i));
  t.file("big/sub/inner-0");
  std::vector<std::string> expectedOrder;
  size_t deferredFiles = 0;
  for (const std::string& n : ListingOrder(t.path("big"))) {
    if (n == "sub") continue;
    const char last = n.back();
    deferredFiles += last != '5';
    expectedOrder.push_back(n);
  }
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    Deferring v;
    ParallelWalk::Options o;
    o.roots = {t.path("big")};
    o.threads = threads;
    o.ioWorkers = -1;
    o.batchSize = 1;  // every match handed over at once: the count of those waiting is exact
    o.deferredInFlight = 16;
    ParallelWalk::Walker w(o, v);
    if (threads > 1) v.walker = &w;
    EXPECT_TRUE(w.Run());
    // The subfolder's file comes after the folder's own entries (one worker)
    // or anywhere (several): the folder's own keep their order.
    std::vector<std::string> own;
    for (const std::string& n : v.order)
      if (n != "inner-0") own.push_back(n);
    EXPECT_EQ(own, expectedOrder);
    EXPECT_EQ(v.order.size(), expectedOrder.size() + 1);
    EXPECT_EQ(v.tested.size(), deferredFiles + 1);
    for (const auto& [name, n] : v.tested) EXPECT_EQ(n, 1) << name;
    EXPECT_EQ(v.badEntries.load(), 0);
    EXPECT_LE(v.maxPending.load(), 16);
    EXPECT_LE(v.maxInTest.load(), threads);
    EXPECT_EQ(w.progress().entriesSeen.load(), 3002u);
    if (threads > 1) {
      EXPECT_TRUE(v.helperRan);
      EXPECT_GT(w.progress().deferredShared.load(), 0u);
    } else {
      EXPECT_EQ(w.progress().deferredShared.load(), 0u);
    }
  }
}

// A stop while a folder's files are tested takes effect between two files:
// each worker finishes the file in its hands and begins at most one it took
// as the stop came, no file is tested after the walk, and the folder's
// descriptor, held for the files still being tested, is closed by the end.
// (The files tested between the hundredth test and its Stop() taking effect
// are not bounded: the thread that stops may lose its core in between.)
TEST(DeferredEntries, AStopEndsTheTestsBetweenFilesAndLeavesNoDescriptor) {
  zvtest::TempTree t;
  for (int i = 0; i < 2000; ++i) t.file("big/file-" + std::to_string(i));
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    const size_t fdsBefore = OpenDescriptors();
    Deferring v;
    ParallelWalk::Options o;
    o.roots = {t.path("big")};
    o.threads = threads;
    o.ioWorkers = -1;
    ParallelWalk::Walker w(o, v);
    v.stopping = &w;
    v.stopAfter = 100;
    EXPECT_FALSE(w.Run());
    const int tested = v.testedCount.load();
    EXPECT_GE(tested, 100);
    EXPECT_LE(v.startedAfterStop.load(), threads);
    {
      std::lock_guard lk(v.mu);
      EXPECT_EQ(int(v.tested.size()), tested) << "a file tested after the walk";
    }
    EXPECT_EQ(OpenDescriptors(), fdsBefore);
  }
}

// Many folders of deferred files, read by several workers, one folder after
// another on each (each worker's ring serves its next folder): every file
// tested once, each folder's matches in its listing order.
TEST(DeferredEntries, ManyFoldersOfDeferredFilesKeepEachFoldersOrder) {
  zvtest::TempTree t;
  for (int d = 0; d < 60; ++d)
    for (int f = 0; f < 40; ++f) t.file("d" + std::to_string(d) + "/file-" + std::to_string(f));
  for (int run = 0; run < 5; ++run) {
    SCOPED_TRACE(run);
    Deferring v;
    ParallelWalk::Options o;
    o.roots = {t.root()};
    o.threads = 4;
    o.deferredInFlight = 8;
    ParallelWalk::Walker w(o, v);
    EXPECT_TRUE(w.Run());
    EXPECT_EQ(v.paths.size(), 60u * 40u);
    {
      std::lock_guard lk(v.mu);
      // The same names in every folder: 40, less the 4 decided at once.
      EXPECT_EQ(v.tested.size(), 36u);
      for (const auto& [name, n] : v.tested) EXPECT_EQ(n, 60) << name;
    }
    EXPECT_EQ(v.badEntries.load(), 0);
    for (int d = 0; d < 60; ++d) {
      const std::string dir = t.path("d" + std::to_string(d));
      std::vector<std::string> got;
      for (const std::string& p : v.paths)
        if (p.compare(0, dir.size() + 1, dir + "/") == 0) got.push_back(p.substr(dir.size() + 1));
      std::vector<std::string> want = ListingOrder(dir);
      want.erase(std::remove_if(want.begin(), want.end(), [](const std::string& n) { return n.back() == '5'; }),
                 want.end());
      std::vector<std::string> gotDeferred;
      for (const std::string& n : got)
        if (n.back() != '5') gotDeferred.push_back(n);
      EXPECT_EQ(gotDeferred, want) << dir;
      EXPECT_EQ(got.size(), 40u) << dir;
    }
  }
}

}  // namespace
