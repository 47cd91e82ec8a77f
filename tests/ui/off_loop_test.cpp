// The off-the-loop helper: the work runs on a named pool thread, its result
// comes back to the GUI thread, and not at all for an owner gone meanwhile.
// It runs under ThreadSanitizer too (scripts/tsan). The values it hands over
// are reached through shared pointers, whose counts the checker follows, so
// it passes there even without the helper's hand-over marks.
#include <QObject>
#include <QThread>
#include <QThreadPool>
#include <gtest/gtest.h>
#include <pthread.h>

#include <algorithm>
#include <future>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ThreadPriority.h"
#include "ui/OffLoop.h"
#include "zvgui/Wait.h"

namespace {

std::string threadName() {
  char name[16] = {};
  pthread_getname_np(pthread_self(), name, sizeof name);
  return name;
}

struct Seen {
  std::vector<int> given;
  std::string workThread;
  QThread* thenThread = nullptr;
  int result = 0;
  bool thenRan = false;
};

TEST(OffLoop, TheWorkRunsOnANamedPoolThreadAndItsResultComesBackToTheEventLoop) {
  QObject owner;
  auto seen = std::make_shared<Seen>();
  seen->given = {1, 2, 3, 4};
  UI::OffLoop(
      "zv-test-job", &owner,
      [seen] {
        seen->workThread = threadName();
        int sum = 0;
        for (int v : seen->given) sum += v;
        seen->given.clear();
        return sum;
      },
      [seen](int sum) {
        seen->thenThread = QThread::currentThread();
        seen->result = sum + int(seen->given.size());
        seen->thenRan = true;
      });
  ZV_TRY_VERIFY(seen->thenRan);
  EXPECT_EQ(seen->result, 10);
  EXPECT_EQ(seen->workThread, "zv-test-job");
  EXPECT_EQ(seen->thenThread, QCoreApplication::instance()->thread());
}

TEST(OffLoop, NothingComesBackForAnOwnerDeletedMeanwhile) {
  struct Case {
    const char* what;
    bool withResult;
  };
  for (const Case& c : {Case{"work with a result", true}, Case{"work without one", false}}) {
    SCOPED_TRACE(c.what);
    auto owner = std::make_unique<QObject>();
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    auto seen = std::make_shared<Seen>();
    if (c.withResult)
      UI::OffLoop(
          "zv-test-job", owner.get(),
          [opened] {
            opened.wait();
            return 1;
          },
          [seen](int) { seen->thenRan = true; });
    else
      UI::OffLoop(
          "zv-test-job", owner.get(), [opened] { opened.wait(); }, [seen] { seen->thenRan = true; });
    owner.reset();
    gate.set_value();
    UI::WaitForOffLoopWork();
    zvgui::RunPendingEvents();
    EXPECT_FALSE(seen->thenRan);
  }
}

// A result nobody takes (its owner went while the work ran) may hold the
// last references to something large: it is let go of on a pool thread,
// never on the event loop.
TEST(OffLoop, AResultWhoseOwnerWentIsLetGoOfOffTheLoop) {
  struct Gone {
    QThread* thread = nullptr;
    std::string name;
    int count = 0;
  };
  struct Tracked {
    std::shared_ptr<Gone> gone;
    ~Tracked() {
      gone->thread = QThread::currentThread();
      gone->name = threadName();
      ++gone->count;
    }
  };
  auto gone = std::make_shared<Gone>();
  auto owner = std::make_unique<QObject>();
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  auto seen = std::make_shared<Seen>();
  UI::OffLoop(
      "zv-test-job", owner.get(),
      [opened, gone] {
        opened.wait();
        auto made = std::make_shared<Tracked>();
        made->gone = gone;
        return made;
      },
      [seen](std::shared_ptr<Tracked>) { seen->thenRan = true; });
  owner.reset();
  gate.set_value();
  UI::WaitForOffLoopWork();
  zvgui::RunPendingEvents();  // the result lands, and is sent back
  UI::WaitForOffLoopWork();
  EXPECT_FALSE(seen->thenRan);
  ASSERT_EQ(gone->count, 1);
  EXPECT_NE(gone->thread, QCoreApplication::instance()->thread());
  EXPECT_EQ(gone->name, "zv-result-drop");
}

TEST(OffLoop, WithoutAnOwnerTheResultAlwaysComesBack) {
  auto seen = std::make_shared<Seen>();
  UI::OffLoop(
      "zv-test-job", nullptr, [] { return 7; },
      [seen](int v) {
        seen->result = v;
        seen->thenRan = true;
      });
  ZV_TRY_VERIFY(seen->thenRan);
  EXPECT_EQ(seen->result, 7);
}

TEST(OffLoop, AFailedWorkHandsNothingBack) {
  QObject owner;
  auto seen = std::make_shared<Seen>();
  UI::OffLoop(
      "zv-test-job", &owner, []() -> int { throw std::runtime_error("the disk went away"); },
      [seen](int) { seen->thenRan = true; });
  UI::WaitForOffLoopWork();
  zvgui::RunPendingEvents();
  EXPECT_FALSE(seen->thenRan);
}

TEST(OffLoop, AJobWithNothingToHandBackEndsBeforeTheWaitReturns) {
  auto held = std::make_shared<std::vector<int>>(1000, 1);
  std::weak_ptr<std::vector<int>> watch = held;
  std::string name;
  UI::OffLoop("zv-test-free", [held = std::move(held), &name]() mutable {
    name = threadName();
    held.reset();
  });
  UI::WaitForOffLoopWork();
  EXPECT_TRUE(watch.expired());
  EXPECT_EQ(name, "zv-test-free");
}

TEST(OffLoop, JobsHoldingEveryThreadLeaveQtsOwnPoolFree) {
  // Qt's painting splits its work over the global pool and waits for it on
  // the event loop: long jobs of ours must never be what it waits behind.
  std::promise<void> gate;
  std::shared_future<void> opened = gate.get_future().share();
  const int threads = UI::OffLoopPool()->maxThreadCount();
  for (int i = 0; i < threads; ++i) UI::OffLoop("zv-test-hold", [opened] { opened.wait(); });
  std::promise<void> ran;
  std::future<void> qtJobRan = ran.get_future();
  const bool started = QThreadPool::globalInstance()->tryStart([&ran] { ran.set_value(); });
  gate.set_value();
  UI::WaitForOffLoopWork();
  EXPECT_TRUE(started) << "Qt's pool had no thread free while our jobs ran";
  if (started) qtJobRan.wait();
}

TEST(OffLoop, JobsRunBelowTheWeightOfTheThreadThatAskedForThem) {
  // A turn of the event loop keeps its core against our jobs; both forms of
  // a job, on whichever pool thread each lands.
  const int mine = ThreadPriority::Nice();
  const int background = std::max(mine, ThreadPriority::kBackgroundNice);
  std::vector<int> plain(8, -1);
  for (int& nice : plain) UI::OffLoop("zv-test-nice", [&nice] { nice = ThreadPriority::Nice(); });
  QObject owner;
  auto fromWork = std::make_shared<int>(-1);
  auto fromThen = std::make_shared<int>(-1);
  UI::OffLoop(
      "zv-test-nice", &owner, [] { return ThreadPriority::Nice(); },
      [fromWork, fromThen](int nice) {
        *fromWork = nice;
        *fromThen = ThreadPriority::Nice();
      });
  UI::WaitForOffLoopWork();
  ZV_TRY_VERIFY(*fromThen != -1);
  for (int nice : plain) EXPECT_EQ(nice, background);
  EXPECT_EQ(*fromWork, background);
  EXPECT_EQ(*fromThen, mine);
  EXPECT_EQ(ThreadPriority::Nice(), mine);
}

TEST(OffLoop, JobsATurnMayWaitForOrOnTheGuiHeapKeepTheWeightOfTheThreadThatAskedForThem) {
  // Also after the other pool's jobs lowered their threads, and on threads
  // of their own pool that ran such a job before.
  using Start = void (*)(std::vector<int>&, std::vector<std::string>&, size_t);
  struct Form {
    const char* name;
    Start start;
  };
  const Form forms[] = {
      {"zv-test-waited",
       [](std::vector<int>& nices, std::vector<std::string>& names, size_t i) {
         UI::OffLoopWaitedFor("zv-test-waited", [&nices, &names, i] {
           nices[i] = ThreadPriority::Nice();
           names[i] = threadName();
         });
       }},
      {"zv-test-heap",
       [](std::vector<int>& nices, std::vector<std::string>& names, size_t i) {
         UI::OffLoopOnGuiHeap("zv-test-heap", [&nices, &names, i] {
           nices[i] = ThreadPriority::Nice();
           names[i] = threadName();
         });
       }},
  };
  const int mine = ThreadPriority::Nice();
  for (const Form& form : forms) {
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(std::string(form.name) + " round " + std::to_string(round));
      UI::OffLoop("zv-test-nice", [] {});
      std::vector<int> nices(8, -1);
      std::vector<std::string> names(8);
      for (size_t i = 0; i < nices.size(); ++i) form.start(nices, names, i);
      UI::WaitForOffLoopWork();
      for (size_t i = 0; i < nices.size(); ++i) {
        EXPECT_EQ(nices[i], mine);
        EXPECT_EQ(names[i], form.name);
      }
    }
  }
}

}  // namespace
