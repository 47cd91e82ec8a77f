// The walk under churn: slow folder reads (a hook waiting inside a
// WaitScope, as a read of a cold disk waits) make the walk start extra
// workers, and fast ones after them make it park them again, many times per
// walk. Every walk must end, and with exactly the tree's names — whatever
// the workers held when they parked. A walk that does not end within the
// deadline is stopped and fails the test.
//
// The same under a content search's churn: big folders, whose later chunks
// idle workers test, and files that wait while their contents are read, so
// that workers are started, woken and parked around the chunks.
#include <gtest/gtest.h>

#include <time.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "FsFixture.h"
#include "fs/ParallelWalk.h"
#include "zvtest/TempTree.h"

namespace {

using ParallelWalk::Entry;
using ParallelWalk::FolderAction;
using ParallelWalk::FolderInfo;
using ParallelWalk::MatchBatch;
using ParallelWalk::Verdict;

// Folders whose name begins with "slow" take a while to read; all the
// others are read at once. Slow and fast folders alternate down the tree,
// so the wanted number of extra workers keeps rising and falling.
class SlowReads : public ParallelWalk::Visitor {
 public:
  explicit SlowReads(std::string root) : mRoot(std::move(root)) {}
  FolderAction OnFolder(const FolderInfo& f) override {
    if (f.name.substr(0, 4) == "slow") {
      ParallelWalk::WaitScope waiting;
      const struct timespec wait { 0, 1500 * 1000 };
      nanosleep(&wait, nullptr);
    }
    return FolderAction::Enter;
  }
  Verdict OnEntry(Entry&) override { return Verdict{true, true, false, false, 0}; }
  void OnBatch(MatchBatch&& b) override {
    for (const auto& m : b.matches) names.insert(fstest::Rel(mRoot, b.Path(m)));
  }
  std::multiset<std::string> names;

 private:
  std::string mRoot;
};

struct Shape {
  const char* name;
  int threads;
  int ioWorkers;
  bool parks;  // the walk is expected to start and park extra workers
};

void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }

class WalkUnderChurn : public ::testing::TestWithParam<Shape> {
 protected:
  static void SetUpTestSuite() {
    tree = new zvtest::TempTree();
    for (int a = 0; a < 4; ++a) {
      const std::string top = "slow-a" + std::to_string(a);
      for (int b = 0; b < 6; ++b) {
        const std::string mid = top + "/fast-b" + std::to_string(b);
        for (int c = 0; c < 4; ++c) {
          const std::string low = mid + "/slow-c" + std::to_string(c);
          for (int d = 0; d < 3; ++d) tree->file(low + "/fast-d" + std::to_string(d) + "/file");
          tree->file(low + "/leaf");
        }
      }
    }
    expected = new std::multiset<std::string>();
    for (const std::string& p : tree->list()) expected->insert(p);
  }
  static void TearDownTestSuite() {
    delete expected;
    delete tree;
  }
  static zvtest::TempTree* tree;
  static std::multiset<std::string>* expected;
};

zvtest::TempTree* WalkUnderChurn::tree = nullptr;
std::multiset<std::string>* WalkUnderChurn::expected = nullptr;

INSTANTIATE_TEST_SUITE_P(Workers, WalkUnderChurn,
                         ::testing::Values(Shape{"One", 1, 0, false}, Shape{"Two", 2, 62, true},
                                           Shape{"Eight", 8, 56, true}, Shape{"SixtyFour", 64, 64, false}),
                         [](const auto& p) { return std::string(p.param.name); });

TEST_P(WalkUnderChurn, EveryWalkEndsWithEveryName) {
  const Shape shape = GetParam();
  const int runs = shape.threads == 1 ? 3 : 40;
  uint64_t extraStarted = 0, parked = 0;
  for (int run = 0; run < runs; ++run) {
    SlowReads v(tree->root());
    ParallelWalk::Options o;
    o.roots = {tree->root()};
    o.threads = shape.threads;
    o.ioWorkers = shape.ioWorkers;
    o.folderHook = true;
    o.batchSize = 8;
    ParallelWalk::Walker w(o, v);
    std::mutex mu;
    std::condition_variable cv;
    bool ended = false;
    std::thread walk([&] {
      w.Run();
      std::lock_guard lk(mu);
      ended = true;
      cv.notify_all();
    });
    bool endedInTime;
    {
      std::unique_lock lk(mu);
      endedInTime = cv.wait_for(lk, std::chrono::seconds(20), [&] { return ended; });
    }
    const int asleep = w.IdleWorkers();
    if (!endedInTime) w.Stop();
    walk.join();
    ASSERT_TRUE(endedInTime) << "run " << run << " never ended: " << w.progress().foldersRead.load()
                             << " folders read, " << asleep << " workers asleep, " << w.progress().extraWorkers.load()
                             << " extra workers, " << w.progress().parks.load() << " parkings";
    ASSERT_EQ(v.names, *expected) << "run " << run;
    extraStarted += w.progress().extraWorkers.load();
    parked += w.progress().parks.load();
  }
  if (shape.parks) {
    // Otherwise the runs above tried nothing the single-worker walk does not.
    EXPECT_GT(extraStarted, 0u);
    EXPECT_GT(parked, 0u);
  }
}

}  // namespace

namespace {

// Every fifth file (by a hash of its name, the same in every walk) waits 0
// to 1.8 ms inside a WaitScope, as a content search waits for a file's
// bytes; the others are decided at once.
class SlowContents : public ParallelWalk::Visitor {
 public:
  Verdict OnEntry(Entry& e) override {
    unsigned h = 0;
    for (size_t i = 0; i < e.nameLen; ++i) h = h * 31 + static_cast<unsigned char>(e.name[i]);
    if (h % 5 == 0) {
      ParallelWalk::WaitScope waiting;
      const struct timespec wait { 0, long(h % 7) * 300 * 1000 };
      nanosleep(&wait, nullptr);
    }
    seen.fetch_add(1, std::memory_order_relaxed);
    return Verdict{};
  }
  std::atomic<size_t> seen{0};
};

// A woken worker that stole part of a sleeping worker's stack, then parked
// without another look, left the rest there with every regular worker
// asleep: the walk never ended. Four walks run at once, so that each second
// tries more of the orders in which the workers can meet.
TEST(WalkUnderContentChurn, EveryWalkEndsHavingSeenEveryEntry) {
  zvtest::TempTree tree;
  for (int a = 0; a < 4; ++a) {
    // 3000 long names: a folder of several getdents chunks.
    const std::string big = "big" + std::to_string(a);
    for (int i = 0; i < 3000; ++i) tree.file(big + "/a-rather-long-file-name-number-" + std::to_string(i));
    for (int b = 0; b < 10; ++b)
      for (int c = 0; c < 10; ++c) tree.file(big + "/sub" + std::to_string(b) + "/f" + std::to_string(c));
  }
  const size_t total = tree.list().size();
  constexpr int kRuns = 30, kAtOnce = 4;
  for (int run = 0; run < kRuns; ++run) {
    std::mutex mu;
    std::condition_variable cv;
    int ended = 0;
    std::vector<std::unique_ptr<SlowContents>> visitors;
    std::vector<std::unique_ptr<ParallelWalk::Walker>> walkers;
    std::vector<std::thread> threads;
    for (int k = 0; k < kAtOnce; ++k) {
      ParallelWalk::Options o;
      o.roots = {tree.root()};
      o.threads = k % 2 ? 8 : 2;
      visitors.push_back(std::make_unique<SlowContents>());
      walkers.push_back(std::make_unique<ParallelWalk::Walker>(o, *visitors.back()));
    }
    for (auto& w : walkers) {
      threads.emplace_back([&, walker = w.get()] {
        walker->Run();
        std::lock_guard lk(mu);
        ++ended;
        cv.notify_all();
      });
    }
    bool endedInTime;
    {
      std::unique_lock lk(mu);
      endedInTime = cv.wait_for(lk, std::chrono::seconds(60), [&] { return ended == kAtOnce; });
    }
    std::string stuck;
    for (int k = 0; k < kAtOnce; ++k) {
      ParallelWalk::Walker& w = *walkers[size_t(k)];
      if (!endedInTime && visitors[size_t(k)]->seen.load() < total) {
        stuck += " walk " + std::to_string(k) + ": " + std::to_string(w.progress().foldersRead.load()) +
                 " folders read, " + std::to_string(w.IdleWorkers()) + " workers asleep, " +
                 std::to_string(w.progress().extraWorkers.load()) + " extra workers, " +
                 std::to_string(w.progress().parks.load()) + " parkings;";
      }
      if (!endedInTime) w.Stop();
    }
    for (auto& t : threads) t.join();
    ASSERT_TRUE(endedInTime) << "run " << run << " never ended:" << stuck;
    for (int k = 0; k < kAtOnce; ++k)
      ASSERT_EQ(visitors[size_t(k)]->seen.load(), total) << "run " << run << ", walk " << k;
  }
}

}  // namespace
