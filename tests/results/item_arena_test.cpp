// The arena of found items: blocks go back to the system whole once the last
// thing in them is freed, whichever thread frees it, a processor's current
// block too; a block someone still uses stays; threads share the blocks of
// the processors; what one thread cuts never overlaps what another cuts; a
// path keeps its bytes whole, also when it is made from itself, and the
// paths of one folder's items hold the folder's path once.
#include <gtest/gtest.h>
#include <pthread.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "ResultsFixture.h"
#include "results/FindResults.h"
#include "results/FoundItem.h"
#include "results/ItemArena.h"

namespace {

#define SKIP_WITHOUT_ARENA() \
  if (!ItemArena::Enabled()) GTEST_SKIP() << "items are ordinary heap blocks in this build"

// `n` allocations of `bytes` on a thread of their own, which ends before
// this returns (so it no longer holds its current block).
std::vector<void*> CutOnThread(size_t n, size_t bytes) {
  std::vector<void*> out;
  std::thread([&] {
    for (size_t i = 0; i < n; ++i) {
      void* p = ItemArena::Allocate(bytes);
      std::memset(p, int(i & 0xff), bytes);
      out.push_back(p);
    }
  }).join();
  return out;
}

TEST(ItemArena, BlocksGoBackWholeWhenEverythingInThemIsFreedOnAnotherThread) {
  SKIP_WITHOUT_ARENA();
  const size_t before = ItemArena::MappedBytes();
  std::vector<void*> cut = CutOnThread(50000, 200);  // about five blocks
  EXPECT_GE(ItemArena::MappedBytes(), before + 50000 * 200);
  for (void* p : cut) ItemArena::Free(p);
  EXPECT_EQ(ItemArena::MappedBytes(), before);
}

TEST(ItemArena, ABlockStaysWhileOneAllocationInItLivesAndTheThreadHasEnded) {
  SKIP_WITHOUT_ARENA();
  const size_t before = ItemArena::MappedBytes();
  std::vector<void*> cut = CutOnThread(1000, 100);
  for (size_t i = 1; i < cut.size(); ++i) ItemArena::Free(cut[i]);
  EXPECT_GT(ItemArena::MappedBytes(), before);
  // Still readable: the block was not given back under it.
  EXPECT_EQ(static_cast<unsigned char*>(cut[0])[99], 0);
  ItemArena::Free(cut[0]);
  EXPECT_EQ(ItemArena::MappedBytes(), before);
}

TEST(ItemArena, ACurrentBlockGoesBackOnceEverythingCutFromItIsFreed) {
  SKIP_WITHOUT_ARENA();
  const size_t before = ItemArena::MappedBytes();
  std::atomic<int> step{0};
  size_t whileRunning = 0;
  std::thread t([&] {
    void* a = ItemArena::Allocate(64);
    void* b = ItemArena::Allocate(64);
    ItemArena::Free(a);
    step = 1;
    while (step.load() != 2) std::this_thread::yield();
    ItemArena::Free(b);
    // The thread runs on and may cut more, but holds nothing now.
    whileRunning = ItemArena::MappedBytes();
  });
  while (step.load() != 1) std::this_thread::yield();
  EXPECT_GT(ItemArena::MappedBytes(), before);  // b still lives there
  step = 2;
  t.join();
  EXPECT_EQ(whileRunning, before);
  EXPECT_EQ(ItemArena::MappedBytes(), before);
}

TEST(ItemArena, ThreadsThatEachCutALittleShareTheProcessorsBlocks) {
  SKIP_WITHOUT_ARENA();
  // As on a cold disk: many more workers than processors, each with a few
  // items, all alive at once.
  constexpr int kThreads = 64;
  const size_t before = ItemArena::MappedBytes();
  std::vector<std::vector<void*>> cut(kThreads);
  std::mutex mutex;
  std::condition_variable cv;
  int done = 0;
  bool release = false;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 20; ++i) cut[size_t(t)].push_back(ItemArena::Allocate(96));
      std::unique_lock<std::mutex> l(mutex);
      ++done;
      cv.notify_all();
      cv.wait(l, [&] { return release; });
    });
  size_t mapped = 0;
  {
    std::unique_lock<std::mutex> l(mutex);
    cv.wait(l, [&] { return done == kThreads; });
    mapped = ItemArena::MappedBytes();
    release = true;
  }
  cv.notify_all();
  for (std::thread& t : threads) t.join();
  EXPECT_LE(mapped - before, ItemArena::SlotCount() * ItemArena::kBlockBytes);
  for (const std::vector<void*>& each : cut)
    for (void* p : each) ItemArena::Free(p);
  EXPECT_EQ(ItemArena::MappedBytes(), before);
}

TEST(ItemArena, LargeAllocationsGetABlockOfTheirOwn) {
  SKIP_WITHOUT_ARENA();
  const size_t before = ItemArena::MappedBytes();
  for (size_t bytes : {size_t(300) << 10, size_t(2) << 20, size_t(5) << 20}) {
    char* p = static_cast<char*>(ItemArena::Allocate(bytes));
    std::memset(p, 7, bytes);
    EXPECT_GE(ItemArena::MappedBytes(), before + bytes) << bytes;
    ItemArena::Free(p);
    EXPECT_EQ(ItemArena::MappedBytes(), before) << bytes;
  }
}

TEST(ItemArena, AllocationsAreAlignedAndNeverOverlapAcrossThreads) {
  constexpr int kThreads = 4;
  constexpr size_t kEach = 20000;
  std::vector<std::vector<std::pair<unsigned char*, size_t>>> cut(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&cut, t] {
      for (size_t i = 0; i < kEach; ++i) {
        const size_t bytes = 1 + (i * 37) % 300;
        auto* p = static_cast<unsigned char*>(ItemArena::Allocate(bytes));
        std::memset(p, t * 50 + int(i % 50), bytes);
        cut[size_t(t)].emplace_back(p, bytes);
      }
    });
  for (std::thread& t : threads) t.join();
  for (int t = 0; t < kThreads; ++t)
    for (size_t i = 0; i < kEach; ++i) {
      auto [p, bytes] = cut[size_t(t)][i];
      ASSERT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
      for (size_t b = 0; b < bytes; ++b) ASSERT_EQ(p[b], t * 50 + int(i % 50)) << t << " " << i;
      ItemArena::Free(p);
    }
}

TEST(ItemArena, FoundItemsAndTheirPathsLiveThereAndTheirMemoryGoesWithThem) {
  SKIP_WITHOUT_ARENA();
  const size_t before = ItemArena::MappedBytes();
  const std::string dir = "/nowhere/" + std::string(100, 'd');  // a path longer than a short string
  std::vector<FoundItem::Ptr> items;
  std::thread([&] {
    for (int i = 0; i < 20000; ++i) {
      // As a name search hands a match over: its facts left to be read later.
      SearchHit h = rtest::HitFor(dir + "/file" + std::to_string(i));
      h.parent = MacFS::Ref::FromKnown(dir, 0, 0);
      h.factsLater = true;
      items.push_back(FoundItem::Make(h));
    }
  }).join();
  EXPECT_GE(ItemArena::MappedBytes(), before + 20000 * (sizeof(FoundItem) + dir.size()));
  EXPECT_EQ(items[123]->ID(), dir + "/file123");
  items.clear();
  EXPECT_EQ(ItemArena::MappedBytes(), before);
}

// A walk's batch made into items by the result set: the items of one
// folder hold its path once, and every reading of an item's path gives what
// an item with a path of its own gives (the index's hash among them).
TEST(ItemArena, ItemsOfOneFolderHoldItsPathOnce) {
  SKIP_WITHOUT_ARENA();
  constexpr int kItems = 20000;
  const std::string dir = "/nowhere/" + std::string(1000, 'd');
  std::vector<SearchHit> hits;
  for (int i = 0; i < kItems; ++i) {
    // As the walk hands a match over (rtest::HitFor without its look-ups).
    SearchHit h;
    const std::string folder = dir + (i < kItems / 2 ? "/a" : "/b");
    h.catalogName = "file %" + std::to_string(i);  // percent-encoded in a URL
    h.item = MacFS::Ref::FromKnown(folder + "/" + h.catalogName, 0, 0);
    h.parent = MacFS::Ref::FromKnown(folder, 0, 0);
    h.parentPath = folder + "/";
    h.factsLater = true;
    hits.push_back(std::move(h));
  }
  FindResults set;
  const size_t before = ItemArena::MappedBytes();
  std::thread([&] {
    // On one processor: the blocks counted are that processor's.
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(std::max(0, sched_getcpu()), &one);
    pthread_setaffinity_np(pthread_self(), sizeof one, &one);
    set.PrepareHits(hits);
  }).join();
  // With a path of its own each item took 1,000 bytes more: 20 MB in all.
  EXPECT_LT(ItemArena::MappedBytes() - before, size_t(kItems) * (sizeof(FoundItem) + 500));
  for (int i : {0, kItems / 2 - 1, kItems / 2, kItems - 1}) {
    const auto& item = std::static_pointer_cast<FoundItem>(hits[size_t(i)].prepared);
    const std::string folder = dir + (i < kItems / 2 ? "/a" : "/b");
    const std::string path = folder + "/file %" + std::to_string(i);
    SearchHit alone = hits[size_t(i)];
    alone.prepared = nullptr;
    const FoundItem::Ptr own = FoundItem::Make(alone);
    ASSERT_TRUE(item);
    for (const FoundItem* it : {item.get(), own.get()}) {
      EXPECT_EQ(it->ID(), path);
      std::string copy = "reused";
      it->CopyIDTo(copy);
      EXPECT_EQ(copy, path);
      EXPECT_TRUE(it->IDEquals(path));
      EXPECT_FALSE(it->IDEquals(path + "x"));
      EXPECT_TRUE(it->IDFolderIs(folder));
      EXPECT_FALSE(it->IDFolderIs(dir));
      EXPECT_EQ(it->IDHash(), std::hash<std::string_view>()(path));
      EXPECT_EQ(it->ClassicName(), "file %" + std::to_string(i));
      EXPECT_EQ(it->Ref()->Path(), path);
      bool isRoot = false;
      EXPECT_EQ(it->ParentRef(isRoot)->Path(), folder);
      EXPECT_EQ(it->URL(), item->URL());
      std::string url;
      EXPECT_TRUE(it->AppendURL(url));
      EXPECT_EQ(url, "file://" + folder + "/file%20%25" + std::to_string(i));
      EXPECT_EQ(url.size(), it->URLSize());
      std::string written(url.size(), '\0');
      EXPECT_EQ(it->WriteURL(written.data(), written.data() + written.size()), written.data() + written.size());
      EXPECT_EQ(written, url);
      EXPECT_EQ(it->WriteURL(written.data(), written.data() + written.size() - 1), nullptr);
    }
  }
}

// The path an item keeps: every byte kept (a NUL, bytes that are no
// UTF-8), two parts joined, a path made from a part of itself, and empty as
// no allocation at all, so a cleared path holds no block.
TEST(ItemArena, PathKeepsItsBytesAndGivesBackItsMemory) {
  ItemArena::Path t;
  EXPECT_TRUE(t.empty());
  EXPECT_EQ(t.str(), std::string());
  static const char kOdd[] = "/a\0b/\xff\xfe name\n";
  const std::string odd(kOdd, sizeof kOdd - 1);
  t.assign(odd);
  EXPECT_EQ(t.str(), odd);
  EXPECT_TRUE(t == odd);
  EXPECT_EQ(t.size(), odd.size());
  t.assign("/folder/", "file.txt");
  EXPECT_EQ(t.str(), "/folder/file.txt");
  t.assign(t.tail().substr(7), t.tail().substr(0, 7));  // its own bytes, freed only after the copy
  EXPECT_EQ(t.str(), "/file.txt/folder");
  t.assign("", "");
  EXPECT_TRUE(t.empty());
  if (!ItemArena::Enabled()) return;
  const size_t before = ItemArena::MappedBytes();
  std::thread([] {
    ItemArena::Path long1;
    long1.assign(std::string(100000, 'x'), std::string(300000, 'y'));  // larger than a share of a block
    EXPECT_EQ(long1.size(), 400000u);
    EXPECT_EQ(long1.str().substr(99999, 2), "xy");
    long1.clear();
    EXPECT_TRUE(long1.empty());
  }).join();
  EXPECT_EQ(ItemArena::MappedBytes(), before);
}

// Paths made one after another from one share: those of one folder hold one
// copy of it, every path reads back whole (compared, copied),
// a part of a path may make the next, and the folder goes with the last of
// its paths and the share, on whichever thread, so nothing outlives them.
TEST(ItemArena, PathsShareTheirFolder) {
  const std::string folder = "/home/user/projects/" + std::string(200, 'f') + "/";
  const size_t before = ItemArena::MappedBytes();
  std::vector<std::unique_ptr<ItemArena::Path>> paths;
  {
    ItemArena::FolderShare share;
    for (int i = 0; i < 1000; ++i) {
      paths.push_back(std::make_unique<ItemArena::Path>());
      paths.back()->assign(share, folder, "file" + std::to_string(i));
    }
    EXPECT_EQ(paths[0]->folder().data(), paths[999]->folder().data());
    EXPECT_EQ(paths[7]->tail(), "file7");
    EXPECT_TRUE(*paths[7] == folder + "file7");
    EXPECT_FALSE(*paths[7] == folder + "file8");
    EXPECT_FALSE(*paths[7] == folder + "file");
    EXPECT_EQ(paths[7]->str(), folder + "file7");
    EXPECT_EQ(paths[7]->size(), folder.size() + 5);
    // Another folder, then the first again: a copy of its own.
    ItemArena::Path other, again;
    other.assign(share, "/tmp/", "x");
    again.assign(share, folder, "y");
    EXPECT_NE(again.folder().data(), paths[0]->folder().data());
    EXPECT_EQ(again.str(), folder + "y");
    // Made from its own parts, and whole where it does not split at a name.
    again.assign(share, again.folder(), again.tail());
    EXPECT_EQ(again.str(), folder + "y");
    for (const auto& [dir, name] :
         {std::pair<std::string, std::string>{"/tmp", "x"}, {"/tmp/", ""}, {"/tmp/", "a/b"}, {"", "/tmp/x"}}) {
      ItemArena::Path whole;
      whole.assign(share, dir, name);
      EXPECT_TRUE(whole.folder().empty()) << dir << name;
      EXPECT_EQ(whole.str(), dir + name);
    }
  }
  std::string copy;
  paths[500]->copy_to(copy);
  EXPECT_EQ(copy, folder + "file500");
  if (!ItemArena::Enabled()) return;
  std::thread([&paths] { paths.clear(); }).join();
  EXPECT_EQ(ItemArena::MappedBytes(), before);
}

}  // namespace
