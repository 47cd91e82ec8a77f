#include <gtest/gtest.h>

#include <QScopeGuard>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <syslog.h>
#include <thread>

#include "core/DelegatingTimer.h"
#include "core/Exceptions.h"
#include "core/StandardDeferrer.h"

namespace {

// Runs the event loop until `done` holds (or a generous limit passes, which
// only guards against a hang: the tests assert on what happened, not on time).
template <class Pred>
bool runUntil(Pred done, int limitMs = 5000) {
  QElapsedTimer t;
  t.start();
  while (!done() && t.elapsed() < limitMs) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return done();
}

// Runs the event loop for a while, for checks that something does NOT happen.
void runFor(int ms) {
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

QThread* mainThread() { return QCoreApplication::instance()->thread(); }

TEST(StandardDeferrer, RunsOnceFromTheEventLoopNeverInsideEnqueue) {
  int calls = 0;
  std::weak_ptr<StandardDeferrer> weak = StandardDeferrer::Enqueue([&] { ++calls; }, 0);  // handle dropped
  EXPECT_EQ(calls, 0);
  ASSERT_TRUE(runUntil([&] { return calls > 0; }));
  runFor(30);
  EXPECT_EQ(calls, 1);
  EXPECT_TRUE(weak.expired());  // it let itself go
}

TEST(StandardDeferrer, StopBeforeTheDelayMeansNever) {
  int calls = 0;
  auto d = StandardDeferrer::Enqueue([&] { ++calls; }, 20);
  EXPECT_TRUE(d->Stop());
  EXPECT_FALSE(d->Stop());  // again: nothing
  std::weak_ptr<StandardDeferrer> weak = d;
  d.reset();
  EXPECT_TRUE(weak.expired());
  runFor(60);
  EXPECT_EQ(calls, 0);
}

TEST(StandardDeferrer, StoppingItselfInsideItsProcedureIsHarmless) {
  int calls = 0;
  std::shared_ptr<StandardDeferrer> d;
  d = StandardDeferrer::Enqueue(
      [&] {
        ++calls;
        d->Stop();
      },
      0);
  ASSERT_TRUE(runUntil([&] { return calls > 0; }));
  EXPECT_TRUE(d->IsStopped());
  EXPECT_FALSE(d->Stop());  // after firing: nothing
  runFor(20);
  EXPECT_EQ(calls, 1);
}

TEST(StandardDeferrer, TheValueArrivesExactlyAndTwoEnqueuesRunTwice) {
  std::vector<QVariant> got;
  auto record = [&](const QVariant& v) { got.push_back(v); };
  StandardDeferrer::Enqueue(record, QVariant(QStringLiteral("x")), 0);
  StandardDeferrer::Enqueue(record, QVariant(), 0);
  ASSERT_TRUE(runUntil([&] { return got.size() == 2; }));
  EXPECT_EQ(got[0], QVariant(QStringLiteral("x")));
  EXPECT_FALSE(got[1].isValid());
}

TEST(StandardDeferrer, ArmedFromAWorkerItRunsOnceOnTheEventLoop) {
  std::atomic<int> calls{0};
  QThread* ranOn = nullptr;
  std::thread worker([&] {
    StandardDeferrer::Enqueue(
        [&] {
          ranOn = QThread::currentThread();
          ++calls;
        },
        0);
  });
  worker.join();
  ASSERT_TRUE(runUntil([&] { return calls > 0; }));
  runFor(30);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(ranOn, mainThread());
}

TEST(StandardDeferrer, NeverAfterStopEvenAcrossThreads) {
  // Workers arm and at once cancel many deferrers while the event loop runs.
  // A Stop that reports it prevented the call must mean the procedure never
  // ran; one that lost the race to the event loop reports false. Kept ones
  // run once each.
  constexpr int kWorkers = 4, kEach = 200;
  struct Record {
    std::atomic<int> runs{0};
    std::atomic<bool> prevented{false};
  };
  std::vector<Record> records(kWorkers * kEach);
  std::atomic<int> keptCalls{0};
  std::atomic<int> workersDone{0};
  std::vector<std::thread> workers;
  for (int w = 0; w < kWorkers; ++w)
    workers.emplace_back([&, w] {
      for (int i = 0; i < kEach; ++i) {
        Record& r = records[size_t(w * kEach + i)];
        auto d = StandardDeferrer::Enqueue([&r] { ++r.runs; }, i % 2);
        if (d->Stop()) r.prevented = true;
        StandardDeferrer::Enqueue([&] { ++keptCalls; }, 0);
      }
      ++workersDone;
    });
  ASSERT_TRUE(runUntil([&] { return workersDone == kWorkers && keptCalls == kWorkers * kEach; }, 20000));
  for (auto& t : workers) t.join();
  runFor(30);
  int preventedButRan = 0, runTwice = 0, prevented = 0;
  for (const Record& r : records) {
    if (r.prevented) ++prevented;
    if (r.prevented && r.runs > 0) ++preventedButRan;
    if (r.runs > 1) ++runTwice;
  }
  EXPECT_EQ(preventedButRan, 0);
  EXPECT_EQ(runTwice, 0);
  EXPECT_GT(prevented, 0);
  EXPECT_EQ(keptCalls, kWorkers * kEach);
}

TEST(StandardDeferrer, AFailingProcedureIsReportedAndTheDeferrerReleased) {
  std::vector<std::string> errors;
  Exceptions::SetSystemLogObserverForTesting([&](int level, const std::string& m) {
    if (level == LOG_ERR) errors.push_back(m);
  });
  auto resetObserver = qScopeGuard([] { Exceptions::SetSystemLogObserverForTesting(nullptr); });
  std::weak_ptr<StandardDeferrer> weak =
      StandardDeferrer::Enqueue([] { throw Exceptions::NilObjectException("deferred"); }, 0);
  ASSERT_TRUE(runUntil([&] { return !errors.empty(); }));
  runFor(10);
  resetObserver.dismiss();
  Exceptions::SetSystemLogObserverForTesting(nullptr);
  EXPECT_NE(errors[0].find("Nil Object (deferred)"), std::string::npos) << errors[0];
  EXPECT_TRUE(weak.expired());
}

TEST(DelegatingTimer, ModesOffSingleMultiple) {
  int ticks = 0;
  DelegatingTimer timer([&] { ++ticks; });
  timer.SetPeriod(5);
  runFor(30);
  EXPECT_EQ(ticks, 0);  // off until a mode is set

  timer.SetMode(DelegatingTimer::Mode::Single);
  ASSERT_TRUE(runUntil([&] { return ticks > 0; }));
  runFor(30);
  EXPECT_EQ(ticks, 1);
  EXPECT_EQ(timer.GetMode(), DelegatingTimer::Mode::Off);

  ticks = 0;
  timer.SetMode(DelegatingTimer::Mode::Multiple);
  ASSERT_TRUE(runUntil([&] { return ticks >= 3; }));
  timer.SetMode(DelegatingTimer::Mode::Off);
  const int stoppedAt = ticks;
  runFor(30);
  EXPECT_EQ(ticks, stoppedAt);
}

TEST(DelegatingTimer, SetFromAWorkerTicksOnTheEventLoop) {
  std::atomic<int> ticks{0};
  QThread* tickedOn = nullptr;
  DelegatingTimer timer([&] {
    tickedOn = QThread::currentThread();
    ++ticks;
  });
  std::thread worker([&] {
    timer.SetPeriod(0);
    timer.SetMode(DelegatingTimer::Mode::Single);
  });
  worker.join();
  ASSERT_TRUE(runUntil([&] { return ticks > 0; }));
  EXPECT_EQ(tickedOn, mainThread());
}

// Kept last in this file, in a suite of its own (suites run in the order
// they appear), on purpose: it leaves a stopped deferrer's timer
// waiting for a turn of the event loop that never comes, so that the
// application's end, right after, must take it (a leak check at exit sees
// whatever it did not).
TEST(StandardDeferrerLast, StoppedFromAWorkerItsTimerGoesWithTheApplication) {
  QCoreApplication* app = QCoreApplication::instance();
  const auto timers = [app] { return app->findChildren<QTimer*>(Qt::FindDirectChildrenOnly).size(); };
  const qsizetype before = timers();
  std::weak_ptr<StandardDeferrer> weak = StandardDeferrer::Enqueue([] {}, 60000);  // armed here, at once
  EXPECT_EQ(timers(), before + 1);
  bool prevented = false;
  std::thread worker([&] { prevented = weak.lock()->Stop(); });
  worker.join();
  EXPECT_TRUE(prevented);
  EXPECT_TRUE(weak.expired());
  // The timer can only be deleted on the event loop's thread: until its next
  // turn the application holds it.
  EXPECT_EQ(timers(), before + 1);
}

}  // namespace
