// The search task's life: stop in the middle of a target with the finishing
// step delivered once, cancel without it, targets that vanish before or
// during the search, a sink that has gone away, errors reported as an
// incomplete search, and the end of the process with threads still running.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <syslog.h>

#include <QScopeGuard>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <future>
#include <mutex>
#include <thread>

#include "core/Exceptions.h"
#include "search/EngineHooks.h"
#include "search/SearchCriteria.h"
#include "search/VolumeStrategy.h"
#include "engine_harness.h"
#include "zvgui/ReadHeldInTheKernel.h"
#include "zvgui/peers/SearchTaskPeer.h"
#include "zvtest/TempTree.h"

using namespace SearchCriteria;
using enginetest::JoinAndDrain;
using enginetest::RecordingSink;
using enginetest::RunToEnd;

namespace {

SearchSpecList NameContains(const std::string& s) { return {SearchSpec::Make(kName, kContains, s)}; }

void ManyFiles(zvtest::TempTree& t, int folders, int files) {
  for (int d = 0; d < folders; ++d) {
    for (int f = 0; f < files; ++f) t.file("d" + std::to_string(d) + "/f" + std::to_string(f), 0);
  }
}

struct LogLines {
  LogLines() {
    Exceptions::SetSystemLogObserverForTesting([this](int, const std::string& l) {
      std::lock_guard<std::mutex> lock(mutex);
      lines.push_back(l);
    });
  }
  ~LogLines() { Exceptions::SetSystemLogObserverForTesting({}); }
  bool Has(const std::string& l) {
    std::lock_guard<std::mutex> lock(mutex);
    return std::find(lines.begin(), lines.end(), l) != lines.end();
  }
  std::mutex mutex;
  std::vector<std::string> lines;
};

class EngineTask : public ::testing::TestWithParam<int> {
 protected:
  SearchTask::Settings Settings() const {
    SearchTask::Settings s;
    s.threads = GetParam();
    return s;
  }
};

TEST_P(EngineTask, StopInTheMiddleFinishesOnceAsStopped) {
  zvtest::TempTree t;
  ManyFiles(t, 60, 50);
  auto sink = std::make_shared<RecordingSink>();
  auto task = SearchTask::Create({t.root()}, NameContains("f"), sink, Settings());
  std::weak_ptr<SearchTask> weak = task;
  sink->onBatch = [weak] {
    if (auto tk = weak.lock()) tk->Stop(false);
  };
  RunToEnd(task, *sink);
  EXPECT_EQ(sink->finishedCalls, 1);
  EXPECT_TRUE(sink->finishedOnMainThread);
  EXPECT_TRUE(sink->finishedStopped);
  EXPECT_LT(sink->paths.size(), 3000u);
  EXPECT_EQ(sink->paths.size(), sink->PathSet().size());
  // A second Stop and a late Finish change nothing.
  task->Stop(false);
  task->Finish();
  EXPECT_EQ(sink->finishedCalls, 1);
}

TEST_P(EngineTask, CancelNeverRunsTheFinishingStep) {
  zvtest::TempTree t;
  ManyFiles(t, 40, 40);
  auto sink = std::make_shared<RecordingSink>();
  auto task = SearchTask::Create({t.root()}, NameContains("f"), sink, Settings());
  std::weak_ptr<SearchTask> weak = task;
  sink->onBatch = [weak] {
    if (auto tk = weak.lock()) tk->Stop(true);
  };
  task->Run();
  JoinAndDrain(task);
  EXPECT_EQ(sink->finishedCalls, 0);
}

TEST_P(EngineTask, OwnerDropsARunningTask) {
  // The first hand-over holds the search until the owner has cancelled and
  // let go of the task: the drop happens mid-search, never before the run.
  zvtest::TempTree t;
  ManyFiles(t, 40, 40);
  auto sink = std::make_shared<RecordingSink>();
  std::mutex m;
  std::condition_variable cv;
  bool inBatch = false, dropped = false;
  sink->onBatch = [&] {
    std::unique_lock<std::mutex> lock(m);
    if (inBatch) return;
    inBatch = true;
    cv.notify_all();
    cv.wait(lock, [&] { return dropped; });
  };
  std::weak_ptr<SearchTask> weak;
  {
    auto task = SearchTask::Create({t.root()}, NameContains("f"), sink, Settings());
    weak = task;
    task->Run();
    std::unique_lock<std::mutex> lock(m);
    cv.wait(lock, [&] { return inBatch; });
    task->Stop(true);
  }  // the window lets go; the thread keeps the task until it has ended
  {
    std::lock_guard<std::mutex> lock(m);
    dropped = true;
  }
  cv.notify_all();
  // The thread hands its last reference to the event loop as it ends.
  QElapsedTimer guard;  // against a hang, not a timing assertion
  guard.start();
  while (!weak.expired() && guard.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  EXPECT_TRUE(weak.expired());
  EXPECT_EQ(sink->finishedCalls, 0);
  EXPECT_GE(sink->batches, 1);
  EXPECT_LT(sink->PathSet().size(), 1600u);
}

TEST_P(EngineTask, RunningAStoppedTaskIsReportedAndFindsNothing) {
  // A stop before the run is the owner's mistake: the engine's own check
  // reports it (system log and a crash report in the test home), and the
  // task ends without handing over anything.
  zvtest::TempTree t;
  ManyFiles(t, 2, 2);
  Exceptions::ResetForTesting();
  std::vector<std::string> errors;
  std::mutex m;
  Exceptions::SetSystemLogObserverForTesting([&](int level, const std::string& line) {
    std::lock_guard<std::mutex> lock(m);
    if (level == LOG_ERR) errors.push_back(line);
  });
  auto restore = qScopeGuard([] { Exceptions::SetSystemLogObserverForTesting({}); });
  auto sink = std::make_shared<RecordingSink>();
  auto task = SearchTask::Create({t.root()}, NameContains("f"), sink, Settings());
  task->Stop(true);
  task->Run();
  JoinAndDrain(task);
  EXPECT_EQ(sink->finishedCalls, 0);
  EXPECT_EQ(sink->batches, 0);
  std::lock_guard<std::mutex> lock(m);
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0].rfind("Assertion error (running stopped task)", 0), 0u) << errors[0];
}

TEST_P(EngineTask, VanishedTargetIsLoggedAndTheSearchGoesOn) {
  zvtest::TempTree t;
  t.file("a/hit1", 0).file("c/hit3", 0);
  LogLines log;
  auto sink = std::make_shared<RecordingSink>();
  auto task = SearchTask::Create({t.path("a"), t.path("gone"), t.path("c")}, NameContains("hit"), sink, Settings());
  RunToEnd(task, *sink);
  EXPECT_TRUE(log.Has("Target \"gone\" has vanished."));
  EXPECT_EQ(sink->PathSet(), (std::set<std::string>{t.path("a/hit1"), t.path("c/hit3")}));
  EXPECT_TRUE(sink->finishedNoErrors);
}

TEST_P(EngineTask, TargetThatVanishesDuringTheSearch) {
  zvtest::TempTree t;
  ManyFiles(t, 3, 3);
  t.file("later/hit", 0).file("last/hit", 0);
  LogLines log;
  auto sink = std::make_shared<RecordingSink>();
  const std::string later = t.path("later");
  sink->onBatch = [later] { std::filesystem::remove_all(later); };
  auto task = SearchTask::Create({t.path("d0"), later, t.path("last")},
                                 SearchSpecList{SearchSpec::Make(kName, kContains, "")}, sink, Settings());
  RunToEnd(task, *sink);
  EXPECT_TRUE(log.Has("Target \"later\" has vanished."));
  EXPECT_TRUE(sink->PathSet().count(t.path("last/hit")));
  EXPECT_EQ(sink->finishedCalls, 1);
}

TEST_P(EngineTask, GoneSinkEndsTheSearchQuietly) {
  zvtest::TempTree t;
  ManyFiles(t, 5, 5);
  auto sink = std::make_shared<RecordingSink>();
  auto task = SearchTask::Create({t.root()}, NameContains("f"), sink, Settings());
  sink->Close();
  task->Run();
  JoinAndDrain(task);
  EXPECT_EQ(sink->paths.size(), 0u);
  EXPECT_EQ(sink->finishedCalls, 0);
  EXPECT_EQ(task->FoundItemCount(), 0);
}

// A backend that fails inside a target's search.
class ThrowingBackends : public VolumeStrategy::Backends {
 public:
  bool IsVolumeRoot(const std::string&) override { throw std::runtime_error("probe failed"); }
};

TEST_P(EngineTask, ErrorInATargetReportsAnIncompleteSearch) {
  zvtest::TempTree t;
  t.file("a/hit", 0).file("b/hit", 0);
  auto sink = std::make_shared<RecordingSink>();
  SearchTask::Settings s = Settings();
  s.backends = std::make_shared<ThrowingBackends>();
  auto task = SearchTask::Create({t.path("a"), t.path("b")}, NameContains("hit"), sink, s);
  RunToEnd(task, *sink);
  EXPECT_EQ(sink->finishedCalls, 1);
  EXPECT_FALSE(sink->finishedNoErrors);
  EXPECT_FALSE(sink->finishedStopped);
  EXPECT_TRUE(sink->paths.empty());
}

TEST_P(EngineTask, OptionsReachTheSinkWhenTheTaskIsMade) {
  auto sink = std::make_shared<RecordingSink>();
  SearchSpecList specs{SearchSpec::Make(kName, kContains, "x"), SearchSpec::Make(kLimitAmount, 0, std::string("7")),
                       SearchSpec::Make(kNegate, kNo, std::monostate{})};
  auto task = SearchTask::Create({"/nonexistent-zv"}, specs, sink, Settings());
  ASSERT_TRUE(sink->options);
  EXPECT_EQ(sink->options->limitAmount, 7);
  EXPECT_FALSE(task->Negated());
  ASSERT_EQ(task->PreparedSpecs().size(), 1u);
}

TEST(EngineTaskPrep, CriteriaOrderAndDoNotEnterLists) {
  auto sink = std::make_shared<RecordingSink>();
  SearchSpec::Date d{};
  SearchSpecList specs{SearchSpec::Make(kModificationDate, kOnOrAfter, d),
                       SearchSpec::Make(kName, kContains, "a"),
                       SearchSpec::Make(kFileContent, 0, std::string("b")),
                       SearchSpec::Make(kFileSize, kGreaterThan, std::string("1")),
                       SearchSpec::Make(kLabel, 0, int64_t(2)),
                       SearchSpec::Make(kPath, kDoesNotContain, std::string("build"))};
  auto task = SearchTask::Create({"/nonexistent-zv"}, specs, sink);
  std::vector<int32_t> subjects;
  for (const auto& s : task->PreparedSpecs()) subjects.push_back(s->subj);
  EXPECT_EQ(subjects, (std::vector<int32_t>{kName, kFileSize, kLabel, kPath, kModificationDate, kFileContent}));
  SearchSpecList ordered = task->PreparedSpecs();
  SearchTask::OrderCriteria(ordered);
  subjects.clear();
  for (const auto& s : ordered) subjects.push_back(s->subj);
  EXPECT_EQ(subjects, (std::vector<int32_t>{kName, kFileSize, kModificationDate, kLabel, kPath, kFileContent}));
  EXPECT_EQ(task->DoNotEnterPathsContaining(), std::vector<std::string>{"build"});
  EXPECT_EQ(SearchTask::DefaultWants(false, false), 9);
  EXPECT_EQ(SearchTask::DefaultWants(true, false), 11);
  EXPECT_EQ(SearchTask::DefaultWants(false, true), 13);
  EXPECT_EQ(SearchTask::DefaultWants(true, true), 15);
}

INSTANTIATE_TEST_SUITE_P(Threads, EngineTask, ::testing::Values(1, 4),
                         [](const ::testing::TestParamInfo<int>& i) { return "threads" + std::to_string(i.param); });

}  // namespace

namespace {

struct UnreadableArgs {
  std::string root;
};

// Runs in a child as user 65534: a folder it may not read is passed over,
// counted, and the search goes on and ends complete.
int SearchAsNobody(void* p) {
  auto* a = static_cast<UnreadableArgs*>(p);
  auto sink = std::make_shared<RecordingSink>();
  SearchTask::Settings s;
  s.threads = 1;
  auto task = SearchTask::Create({a->root}, {SearchSpec::Make(kName, kContains, std::string("hit"))}, sink, s);
  task->Run();
  task->WaitForThread();
  const std::set<std::string> want{a->root + "/open/hit1", a->root + "/after/hit3"};
  if (sink->PathSet() != want) return 10 + static_cast<int>(sink->paths.size());
  if (task->FolderErrors() != 1) return 30 + static_cast<int>(task->FolderErrors());
  if (!task->HadNoErrors()) return 40;
  return 0;
}

TEST(EngineTaskPermissions, UnreadableFolderIsPassedOverAndCounted) {
  ZV_SKIP_UNLESS_NOBODY_POSSIBLE();
  zvtest::TempTree t;
  t.file("open/hit1", 0).file("locked/hit2", 0).file("after/hit3", 0);
  t.chmod("", 0755).chmod("open", 0755).chmod("after", 0755).chmod("locked", 0700);
  UnreadableArgs args{t.root()};
  EXPECT_EQ(zvtest::RunAsNobody(&SearchAsNobody, &args), 0);
  t.chmod("locked", 0755);
}

}  // namespace

namespace {

TEST(EngineTaskHooks, EachTargetsDeviceIsMarkedBusyAroundItsSearch) {
  zvtest::TempTree t;
  t.file("a/hit", 0).file("b/hit", 0);
  std::mutex m;
  std::vector<std::pair<uint32_t, bool>> calls;
  EngineHooks::SetMarkBusy([&](uint32_t dev, bool busy) {
    std::lock_guard<std::mutex> lock(m);
    calls.emplace_back(dev, busy);
  });
  auto sink = std::make_shared<RecordingSink>();
  auto task = SearchTask::Create({t.path("a"), t.path("b")}, NameContains("hit"), sink);
  RunToEnd(task, *sink);
  EngineHooks::SetMarkBusy({});
  struct stat st;
  ASSERT_EQ(::stat(t.root().c_str(), &st), 0);
  const uint32_t dev = static_cast<uint32_t>(st.st_dev);
  EXPECT_EQ(calls, (std::vector<std::pair<uint32_t, bool>>{{dev, true}, {dev, false}, {dev, true}, {dev, false}}));
}

// The event loop may end (a quit) at any moment of a search: the moment its
// end has been delivered, while the task's last reference is still on its
// way to the loop (the search thread is held there by a hook until the loop
// has ended), or in the middle of the search (held in a hand-over). The
// process's last step after its loop stops what still runs and joins every
// search thread: none is left unjoined.
TEST(EngineTaskQuit, NoSearchThreadIsLeftUnjoinedWhenTheLoopEnds) {
  struct Case {
    const char* name;
    bool midSearch;
  };
  for (const Case& c : {Case{"the moment the search ended", false}, Case{"in the middle of the search", true}}) {
    SCOPED_TRACE(c.name);
    zvtest::TempTree t;
    ManyFiles(t, 20, 20);
    auto sink = std::make_shared<RecordingSink>();
    std::mutex m;
    std::condition_variable cv;
    bool held = false, loopEnded = false;
    const auto hold = [&] {
      std::unique_lock<std::mutex> lock(m);
      if (held) return;
      held = true;
      cv.notify_all();
      cv.wait(lock, [&] { return loopEnded; });
    };
    SearchTask::Settings settings;
    settings.threads = 1;
    auto task = SearchTask::Create({t.root()}, NameContains("f"), sink, settings);
    std::weak_ptr<SearchTask> weak = task;
    if (c.midSearch)
      sink->onBatch = hold;
    else
      TestPeer<SearchTask>::SetBeforeReleaseHook(*task, hold);
    task->Run();
    {
      std::unique_lock<std::mutex> lock(m);
      cv.wait(lock, [&] { return held; });
    }
    if (!c.midSearch) {
      // The end reaches its window, which lets go of the task.
      QElapsedTimer guard;  // against a hang, not a timing assertion
      guard.start();
      while (sink->finishedCalls == 0 && guard.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
      ASSERT_EQ(sink->finishedCalls, 1);
      task.reset();
    }
    // The loop has ended: what the thread posts from now on never runs.
    {
      std::lock_guard<std::mutex> lock(m);
      loopEnded = true;
    }
    cv.notify_all();
    // A bound far beyond what ending these threads takes: only a thread
    // held in the kernel is left behind.
    EXPECT_TRUE(SearchTask::StopAndJoinAll(std::chrono::steady_clock::now() + std::chrono::seconds(60)));
    EXPECT_EQ(TestPeer<SearchTask>::ThreadsNotJoined(), 0u);
    task.reset();
    // This test's loop goes on: the queued release lets the task go.
    QElapsedTimer guard;
    guard.start();
    while (!weak.expired() && guard.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(weak.expired());
  }
}

}  // namespace

namespace {

// A content search whose read sits in the kernel (a network volume that
// stopped answering) when the loop ends: the last step stops what runs,
// gives up on the held thread at its deadline and says so, leaving it
// detached with its task; once the read returns, the thread ends by itself
// and lets go of its task. The bound the test waits for is far beyond the
// deadline given: only a wait without end fails it.
TEST(EngineTaskQuit, AThreadHeldInAReadIsLeftBehindAtTheDeadline) {
  for (int threads : {1, 4}) {
    SCOPED_TRACE(threads);
    zvtest::TempTree t;
    t.text("a/held.txt", "a text with the needle in it");
    zvgui::ReadHeldInTheKernel kernel;
    ASSERT_TRUE(kernel.Ready());
    auto sink = std::make_shared<RecordingSink>();
    SearchTask::Settings settings;
    settings.threads = threads;
    auto task = SearchTask::Create({t.root()}, {SearchSpec::Make(kFileContent, 0, "needle")}, sink, settings);
    std::weak_ptr<SearchTask> weak = task;
    task->Run();
    kernel.WaitUntilHeld();
    task.reset();  // the window let go of it; the thread holds it still

    // Run where a wait without end cannot hold the test itself.
    std::promise<bool> result;
    std::future<bool> ended = result.get_future();
    std::thread quit([&result] {
      result.set_value(SearchTask::StopAndJoinAll(std::chrono::steady_clock::now() + std::chrono::milliseconds(200)));
    });
    const bool returned = ended.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    if (!returned) kernel.Release();  // the old wait then ends, and the test with it
    quit.join();
    ASSERT_TRUE(returned) << "the quit waited for a thread held in a read";
    EXPECT_FALSE(ended.get()) << "a thread was left behind";
    EXPECT_EQ(TestPeer<SearchTask>::ThreadsNotJoined(), 0u) << "detached: nothing is to join it";
    EXPECT_FALSE(weak.expired()) << "its task is kept while its thread runs";
    EXPECT_TRUE(SearchTask::StopAndJoinAll(std::chrono::steady_clock::now() + std::chrono::seconds(60)))
        << "a second call has nothing to wait for";

    // The read returns: the thread ends by itself and lets go of its task.
    kernel.Release();
    QElapsedTimer guard;  // against a hang, not a timing assertion
    guard.start();
    while (!weak.expired() && guard.elapsed() < 60000) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    EXPECT_TRUE(weak.expired());
    EXPECT_EQ(sink->finishedCalls, 0) << "a cancel never finishes";
  }
}

}  // namespace
