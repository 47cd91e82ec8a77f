// The collection engine: dispatch, busy devices (and the solid-state
// exemption), collector threads that pause, resume and stop, and a stress
// run for the race detector.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "results/CollectionManagerEngine.h"
#include "collect_fakes.h"

using CollectionManager::CollectionType;
using CollectionManager::Engine;
using CollectionManager::TakenEntry;
using zvtest::FakeCell;
using zvtest::FakeItem;
using zvtest::WaitUntil;

namespace {

using TestEngine = Engine<FakeItem>;

// Records what the collectors computed, in order; can hold a collector inside
// a request until the test lets it go.
struct Recorder {
  std::mutex mu;
  std::condition_variable cv;
  std::vector<std::string> served;
  bool holdNext = false;
  bool holding = false;

  void Process(TakenEntry<FakeItem>& e, const std::atomic<bool>& stop) {
    std::unique_lock<std::mutex> l(mu);
    if (holdNext) {
      holdNext = false;
      holding = true;
      cv.notify_all();
      cv.wait(l, [&] { return !holding || stop.load(); });
    }
    served.push_back(e.item->name);
    l.unlock();
    e.cell->RefreshCell(e.what == CollectionType::TotalSize);
  }
  void Release() {
    std::lock_guard<std::mutex> g(mu);
    holding = false;
    cv.notify_all();
  }
  bool WaitHolding() {
    std::unique_lock<std::mutex> l(mu);
    return cv.wait_for(l, std::chrono::seconds(30), [&] { return holding; });
  }
  std::vector<std::string> Served() {
    std::lock_guard<std::mutex> g(mu);
    return served;
  }
  size_t Count() {
    std::lock_guard<std::mutex> g(mu);
    return served.size();
  }
};

// A dispatch "timer" the test fires by hand.
struct ManualDispatch {
  std::mutex mu;
  std::vector<std::function<void()>> armed;
  int armCount = 0;
  void Arm(std::function<void()> fn) {
    std::lock_guard<std::mutex> g(mu);
    ++armCount;
    armed.push_back(std::move(fn));
  }
  void Fire() {
    std::vector<std::function<void()>> now;
    {
      std::lock_guard<std::mutex> g(mu);
      now.swap(armed);
    }
    for (auto& f : now) f();
  }
  int Arms() {
    std::lock_guard<std::mutex> g(mu);
    return armCount;
  }
};

TestEngine::Options OptionsFor(Recorder& rec, ManualDispatch* dispatch = nullptr,
                               std::function<bool(uint32_t)> ssd = nullptr) {
  TestEngine::Options o;
  o.process = [&rec](TakenEntry<FakeItem>& e, const std::atomic<bool>& stop) { rec.Process(e, stop); };
  o.isSolidState = std::move(ssd);
  if (dispatch) o.armDispatch = [dispatch](std::function<void()> fn) { dispatch->Arm(std::move(fn)); };
  return o;
}

TEST(CollectEngine, ARequestWithoutACellMakesTheDeviceAndArmsTheDispatchButQueuesNothing) {
  Recorder rec;
  ManualDispatch dispatch;
  TestEngine engine(OptionsFor(rec, &dispatch));
  EXPECT_FALSE(engine.QueueOf(7));
  engine.CollectData(FakeItem::Make("A", 7), nullptr, CollectionType::Icon);
  ASSERT_TRUE(engine.QueueOf(7));
  EXPECT_TRUE(engine.CollectorOf(7));
  EXPECT_FALSE(engine.QueueOf(7)->HasItems());
  EXPECT_TRUE(engine.DispatchPending());
}

TEST(CollectEngine, ABurstOfRequestsArmsOneDispatchWhichServesTheRequestsInOrder) {
  Recorder rec;
  ManualDispatch dispatch;
  TestEngine engine(OptionsFor(rec, &dispatch));
  auto cell = FakeCell::Make();
  for (const char* n : {"A", "B", "C"}) engine.CollectData(FakeItem::Make(n), cell, CollectionType::Kind);
  EXPECT_EQ(dispatch.Arms(), 1);
  EXPECT_EQ(rec.Count(), 0u);  // nothing runs before the dispatch
  dispatch.Fire();
  ASSERT_TRUE(WaitUntil([&] { return rec.Count() == 3; }));
  EXPECT_EQ(rec.Served(), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_TRUE(WaitUntil([&] { return cell->refreshes.load() == 3; }));
  // After the dispatch has run, the next request arms a new one.
  engine.CollectData(FakeItem::Make("D"), cell, CollectionType::Kind);
  EXPECT_EQ(dispatch.Arms(), 2);
}

TEST(CollectEngine, BusyMarkingFollowsItsRules) {
  Recorder rec;
  ManualDispatch dispatch;
  std::atomic<int> probes{0};
  TestEngine engine(OptionsFor(rec, &dispatch, [&](uint32_t dev) {
    ++probes;
    return dev == 20;  // device 20 is a solid-state disk
  }));
  struct Step {
    const char* name;
    uint32_t dev;
    bool busy;
    bool expectBusy;
    bool expectArmed;
  } steps[] = {
      {"the unknown device is ignored", 0xFFFFFFFFu, true, false, false},
      {"a rotating disk is marked", 10, true, true, false},
      {"marking twice keeps one mark", 10, true, true, false},
      {"one unmark clears it and arms the dispatch", 10, false, false, true},
      {"unmarking an unmarked device arms nothing", 10, false, false, false},
      {"a solid-state disk is never marked", 20, true, false, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    const int armsBefore = dispatch.Arms();
    dispatch.Fire();
    engine.MarkBusy(s.dev, s.busy);
    EXPECT_EQ(engine.IsBusy(s.dev), s.expectBusy);
    EXPECT_EQ(dispatch.Arms() > armsBefore, s.expectArmed);
  }
  EXPECT_EQ(probes.load(), 2);  // once per new marking; not for a device already marked
}

TEST(CollectEngine, ABusyDevicePausesItsCollectorAfterTheRequestInHandAndResumesWhenUnmarked) {
  Recorder rec;
  ManualDispatch dispatch;
  std::atomic<int> updates{0};
  TestEngine::Options o = OptionsFor(rec, &dispatch);
  o.updateNow = [&] { ++updates; };
  TestEngine engine(std::move(o));
  auto cell = FakeCell::Make();
  for (const char* n : {"A", "B", "C"}) engine.CollectData(FakeItem::Make(n, 3), cell, CollectionType::TotalSize);
  {
    std::lock_guard<std::mutex> g(rec.mu);
    rec.holdNext = true;
  }
  dispatch.Fire();
  ASSERT_TRUE(rec.WaitHolding());  // the collector is inside A
  engine.MarkBusy(3, true);
  rec.Release();
  // A is finished; B and C stay queued while the device is being searched.
  auto collector = engine.CollectorOf(3);
  ASSERT_TRUE(WaitUntil([&] { return collector->RunsCompleted() == 1; }));
  EXPECT_EQ(rec.Served(), std::vector<std::string>{"A"});
  EXPECT_EQ(engine.QueueOf(3)->InsertionIndex(), 2);
  EXPECT_EQ(updates.load(), 1);  // the refreshes of the paused run are drawn at once
  // A dispatch while busy does not wake it.
  engine.CollectData(FakeItem::Make("D", 3), cell, CollectionType::TotalSize);
  dispatch.Fire();
  EXPECT_EQ(collector->RunsCompleted(), 1u);
  EXPECT_EQ(rec.Count(), 1u);
  // The search of the device ends: the dispatch wakes the collector again.
  engine.MarkBusy(3, false);
  dispatch.Fire();
  ASSERT_TRUE(WaitUntil([&] { return rec.Count() == 4; }));
  EXPECT_EQ(rec.Served(), (std::vector<std::string>{"A", "B", "C", "D"}));
}

TEST(CollectEngine, ASolidStateDiskKeepsCollectingDuringASearch) {
  Recorder rec;
  ManualDispatch dispatch;
  TestEngine engine(OptionsFor(rec, &dispatch, [](uint32_t) { return true; }));
  engine.MarkBusy(5, true);
  EXPECT_FALSE(engine.IsBusy(5));
  engine.CollectData(FakeItem::Make("A", 5), FakeCell::Make(), CollectionType::Icon);
  dispatch.Fire();
  EXPECT_TRUE(WaitUntil([&] { return rec.Count() == 1; }));
}

TEST(CollectEngine, EachDeviceHasItsOwnCollectorSoABusyOneHoldsUpNoOther) {
  Recorder rec;
  ManualDispatch dispatch;
  TestEngine engine(OptionsFor(rec, &dispatch));
  engine.MarkBusy(1, true);
  engine.CollectData(FakeItem::Make("on1", 1), FakeCell::Make(), CollectionType::Kind);
  engine.CollectData(FakeItem::Make("on2", 2), FakeCell::Make(), CollectionType::Kind);
  dispatch.Fire();
  ASSERT_TRUE(WaitUntil([&] { return rec.Count() == 1; }));
  EXPECT_EQ(rec.Served(), std::vector<std::string>{"on2"});
  EXPECT_TRUE(engine.QueueOf(1)->HasItems());
}

TEST(CollectEngine, CancelActionsAndRestartReachEveryDevice) {
  Recorder rec;
  ManualDispatch dispatch;
  TestEngine engine(OptionsFor(rec, &dispatch));
  int w1 = 0, w2 = 0;
  auto* win1 = reinterpret_cast<const ResultsController*>(&w1);
  auto* win2 = reinterpret_cast<const ResultsController*>(&w2);
  auto a = FakeItem::Make("a", 1), b = FakeItem::Make("b", 2), c = FakeItem::Make("c", 2);
  engine.CollectData(a, FakeCell::Make(win1), CollectionType::Kind);
  engine.CollectData(b, FakeCell::Make(win1), CollectionType::Icon);
  engine.CollectData(c, FakeCell::Make(win2), CollectionType::TotalSize);
  engine.CancelActions(win1);
  EXPECT_FALSE(engine.QueueOf(1)->HasItems());
  EXPECT_EQ(engine.QueueOf(2)->InsertionIndex(), 1);
  EXPECT_EQ(a->cancelledKind.load(), 1);
  EXPECT_EQ(b->cancelledIcon.load(), 1);
  engine.RestartInsertingAtFront();
  EXPECT_FALSE(engine.QueueOf(2)->HasItems());
  EXPECT_EQ(c->cancelledSize.load(), 1);
}

TEST(CollectEngine, QuitStopsACollectorInTheMiddleOfLongWorkAndJoinsIt) {
  Recorder rec;
  ManualDispatch dispatch;
  TestEngine engine(OptionsFor(rec, &dispatch));
  for (const char* n : {"A", "B"})
    engine.CollectData(FakeItem::Make(n, 9), FakeCell::Make(), CollectionType::TotalSize);
  {
    std::lock_guard<std::mutex> g(rec.mu);
    rec.holdNext = true;  // A's work ends only when the stop flag is set
  }
  dispatch.Fire();
  ASSERT_TRUE(rec.WaitHolding());
  {
    // Quit wakes the waiting work through the stop flag it sets.
    std::thread nudger([&] {
      WaitUntil([&] { return engine.CollectorOf(9)->Stopped(); });
      std::lock_guard<std::mutex> g(rec.mu);
      rec.cv.notify_all();
    });
    EXPECT_TRUE(engine.Quit(std::chrono::seconds(20)));
    nudger.join();
  }
  // B was never taken and stays queued; nothing wakes a stopped collector.
  EXPECT_EQ(engine.QueueOf(9)->InsertionIndex(), 1);
  engine.CollectData(FakeItem::Make("C", 9), FakeCell::Make(), CollectionType::Kind);
  dispatch.Fire();
  EXPECT_FALSE(engine.DispatchPending());
  EXPECT_EQ(rec.Served(), std::vector<std::string>{"A"});
}

TEST(CollectEngine, QuitWithCollectorsThatNeverStartedOrSleepReturnsAtOnce) {
  Recorder rec;
  ManualDispatch dispatch;
  TestEngine engine(OptionsFor(rec, &dispatch));
  engine.CollectData(FakeItem::Make("A", 1), FakeCell::Make(), CollectionType::Kind);
  dispatch.Fire();
  ASSERT_TRUE(WaitUntil([&] { return rec.Count() == 1; }));
  engine.CollectData(FakeItem::Make("B", 2), nullptr, CollectionType::Kind);  // device 2: never started
  EXPECT_TRUE(engine.Quit(std::chrono::seconds(20)));
}

TEST(CollectEngine, InTimerModeACollectorTakesOneRequestPerTickUntilItsQueueIsEmptyOrBusy) {
  Recorder rec;
  ManualDispatch dispatch, ticks;
  bool timerMode = true;
  TestEngine::Options o = OptionsFor(rec, &dispatch);
  o.useTimer = [&] { return timerMode; };
  o.postTick = [&](std::function<void()> fn) { ticks.Arm(std::move(fn)); };
  TestEngine engine(std::move(o));
  auto cell = FakeCell::Make();
  for (const char* n : {"A", "B", "C"}) engine.CollectData(FakeItem::Make(n, 4), cell, CollectionType::Kind);
  timerMode = false;  // only the request that made the collector decides its mode
  engine.CollectData(FakeItem::Make("D", 4), cell, CollectionType::Kind);
  ASSERT_TRUE(engine.CollectorOf(4)->UsesTimer());
  dispatch.Fire();
  EXPECT_EQ(ticks.Arms(), 1);
  dispatch.Fire();
  engine.CollectData(FakeItem::Make("E", 4), cell, CollectionType::Kind);
  dispatch.Fire();  // a tick is pending: the wake changes nothing
  EXPECT_EQ(ticks.Arms(), 1);
  ticks.Fire();
  EXPECT_EQ(rec.Served(), std::vector<std::string>{"A"});
  ticks.Fire();
  EXPECT_EQ(rec.Served(), (std::vector<std::string>{"A", "B"}));
  engine.MarkBusy(4, true);
  ticks.Fire();  // busy: nothing taken, no further tick
  ticks.Fire();
  EXPECT_EQ(rec.Count(), 2u);
  engine.MarkBusy(4, false);
  dispatch.Fire();
  for (int i = 0; i < 3; ++i) ticks.Fire();
  EXPECT_EQ(rec.Served(), (std::vector<std::string>{"A", "B", "C", "D", "E"}));
  // After Quit a pending tick takes nothing.
  engine.CollectData(FakeItem::Make("F", 4), cell, CollectionType::Kind);
  dispatch.Fire();
  EXPECT_TRUE(engine.Quit(std::chrono::seconds(20)));
  ticks.Fire();
  EXPECT_EQ(rec.Count(), 5u);
}

TEST(CollectEngine, ConcurrentRequestsRestartsCancelsAndBusyMarksStayConsistent) {
  // Four requesting threads, one restarting/cancelling thread and one search
  // thread marking devices busy, against three collectors. Every request ends
  // served or cancelled; run under the race detector this also checks that no
  // state is shared without a lock.
  std::atomic<int> served{0};
  TestEngine::Options o;
  o.process = [&](TakenEntry<FakeItem>& e, const std::atomic<bool>&) {
    ++served;
    e.cell->RefreshCell(false);
  };
  o.isSolidState = [](uint32_t dev) { return dev == 2; };
  TestEngine engine(std::move(o));  // dispatch inline, on the requesting thread

  constexpr int kThreads = 4, kItems = 300;
  std::vector<std::vector<std::shared_ptr<FakeItem>>> items(kThreads);
  std::atomic<bool> done{false};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      auto cell = FakeCell::Make(reinterpret_cast<const ResultsController*>(&items[size_t(t)]), 16);
      for (int i = 0; i < kItems; ++i) {
        auto it = FakeItem::Make(std::to_string(t) + "-" + std::to_string(i), uint32_t(i % 3));
        items[size_t(t)].push_back(it);
        engine.CollectData(it, cell, CollectionType(i % 3));
        if (i % 7 == 0) engine.CollectData(it, cell, CollectionType::Icon);
      }
    });
  }
  std::thread canceller([&] {
    for (int n = 0; !done.load(); ++n) {
      if (n % 2)
        engine.RestartInsertingAtFront();
      else
        engine.CancelActions(reinterpret_cast<const ResultsController*>(&items[size_t(n % kThreads)]));
      std::this_thread::yield();
    }
  });
  std::thread searcher([&] {
    for (int n = 0; !done.load(); ++n) {
      engine.MarkBusy(uint32_t(n % 3), n % 2 == 0);
      std::this_thread::yield();
    }
    for (uint32_t d = 0; d < 3; ++d) engine.MarkBusy(d, false);
  });
  for (auto& t : threads) t.join();
  done = true;
  canceller.join();
  searcher.join();
  engine.ProcessPendingCollections();
  ASSERT_TRUE(WaitUntil([&] {
    for (uint32_t d = 0; d < 3; ++d)
      if (engine.QueueOf(d)->HasItems()) return false;
    return true;
  }));
  EXPECT_TRUE(engine.Quit(std::chrono::seconds(20)));
  int cancelled = 0;
  for (auto& v : items)
    for (auto& it : v) cancelled += it->cancelledIcon + it->cancelledKind + it->cancelledSize;
  // Each item asked for one or two attributes; each was served or cancelled.
  EXPECT_GE(served.load() + cancelled, kThreads * kItems);
}

}  // namespace
