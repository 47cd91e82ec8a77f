// SearchTask: construction, preparation, the run over the targets, stopping
// and finishing. The strategies, the hit hand-over, the walk and the
// candidate test live in VolumeStrategy.cpp, HitHandling.cpp,
// RecursiveWalk.cpp and CandidateTest.cpp.
//
// Thread story in brief (the header has the long form): everything that is
// decided before Run() is written on the event loop and only read later;
// the stop request and the "cancel the running walk" hook are the only
// things the event loop changes while the search thread runs; the end of the
// run reaches the event loop through one queued call (the finisher), which
// also orders every value the run wrote before Finish reads it.
#include "search/SearchTask.h"

#include <pthread.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "core/AppServices.h"
#include "core/Config.h"
#include "core/Exceptions.h"
#include "core/SmartPreferences.h"
#include "fs/BSD.h"
#include "fs/FolderItem.h"
#include "fs/Volumes.h"
#include "platform/Privileges.h"
#include "search/EngineHooks.h"
#include "search/SearchCriteria.h"
#include "search/SearchTaskFinisher.h"
#include "search/VolumeStrategy.h"

namespace {

// The tasks whose search thread was started and has not been joined, for the
// last step of the process, each with whether its thread has reached its
// end. Never freed: a task may end after the statics.
struct Unjoined {
  struct Entry {
    const SearchTask* task;
    std::weak_ptr<SearchTask> weak;
    bool ending = false;
  };
  std::mutex mutex;
  std::condition_variable ending;  // a search thread reached its end
  std::vector<Entry> tasks;
};

Unjoined& UnjoinedTasks() {
  static Unjoined* unjoined = new Unjoined;  // NOLINT: deliberately never destroyed
  return *unjoined;
}

void Forget(const SearchTask* task) {
  Unjoined& u = UnjoinedTasks();
  std::lock_guard lock(u.mutex);
  std::erase_if(u.tasks, [task](const Unjoined::Entry& entry) { return entry.task == task; });
}

}  // namespace

// ---------------------------------------------------------------- making

std::shared_ptr<SearchTask> SearchTask::Create(std::vector<std::string> targets, SearchSpecList criteria,
                                               std::weak_ptr<SearchSink> agent, Settings settings) {
  EngineMailbox::Prepare();
  std::shared_ptr<SearchTask> task(
      new SearchTask(std::move(targets), std::move(criteria), std::move(agent), std::move(settings)));
  // The options reach the window only once the task is complete.
  if (std::shared_ptr<SearchSink> sink = task->agent.lock()) {
    if (!sink->IsClosed()) sink->SetFindResultOptions(task->mPlan->options);
  }
  return task;
}

SearchTask::SearchTask(std::vector<std::string> targets, SearchSpecList criteria, std::weak_ptr<SearchSink> agentIn,
                       Settings settings)
    : mPlan(SearchPlan::Make(std::move(targets), std::move(criteria))),
      agent(agentIn),
      mSettings(std::move(settings)),
      mHandover(std::move(agentIn), mPlan->options->limitAmount) {
  mBackends = mSettings.backends ? mSettings.backends : VolumeStrategy::SystemBackends();
}

SearchTask::~SearchTask() {
  Stop(true);
  if (mThread.joinable()) {
    // Released on its own thread only when no event loop exists to take the
    // last reference; that release is the thread's final act.
    if (mThread.get_id() == std::this_thread::get_id()) {
      mThread.detach();
      Forget(this);
    } else {
      joinThread();
    }
  }
}

// ---------------------------------------------------------------- running

void SearchTask::Run() {
  Exceptions::Assert(!mThread.joinable(), "search task started twice");
  if (mThread.joinable()) return;
  mSelf = shared_from_this();
  {
    Unjoined& u = UnjoinedTasks();
    std::lock_guard lock(u.mutex);
    u.tasks.push_back({this, weak_from_this()});
  }
  mThread = std::thread([this] { threadMain(); });
}

void SearchTask::WaitForThread() { joinThread(); }

void SearchTask::joinThread() {
  // Only the owner joins, never the thread itself.
  if (!mThread.joinable() || mThread.get_id() == std::this_thread::get_id()) return;
  mThread.join();
  Forget(this);
}

size_t SearchTask::threadsNotJoined() {
  Unjoined& u = UnjoinedTasks();
  std::lock_guard lock(u.mutex);
  return u.tasks.size();
}

void SearchTask::noteThreadEnding() {
  Unjoined& u = UnjoinedTasks();
  {
    std::lock_guard lock(u.mutex);
    for (Unjoined::Entry& entry : u.tasks)
      if (entry.task == this) entry.ending = true;
  }
  u.ending.notify_all();
}

bool SearchTask::StopAndJoinAll(std::chrono::steady_clock::time_point deadline) {
  // Held here, the tasks cannot end on their own threads meanwhile; a task
  // whose last reference is this one ends here, its thread joined.
  std::vector<std::shared_ptr<SearchTask>> tasks;
  Unjoined& u = UnjoinedTasks();
  {
    std::lock_guard lock(u.mutex);
    for (const Unjoined::Entry& entry : u.tasks)
      if (std::shared_ptr<SearchTask> t = entry.weak.lock()) tasks.push_back(std::move(t));
  }
  for (const std::shared_ptr<SearchTask>& t : tasks) t->Stop(true);
  // Only a thread that has reached its end is joined: one held in the
  // kernel would hold the quit with it.
  std::vector<bool> ended(tasks.size(), false);
  {
    std::unique_lock lock(u.mutex);
    const auto allEnded = [&] {
      bool all = true;
      for (size_t i = 0; i < tasks.size(); ++i) {
        const auto it = std::find_if(u.tasks.begin(), u.tasks.end(),
                                     [&](const Unjoined::Entry& entry) { return entry.task == tasks[i].get(); });
        ended[i] = it == u.tasks.end() || it->ending;
        all = all && ended[i];
      }
      return all;
    };
    u.ending.wait_until(lock, deadline, allEnded);
    allEnded();
  }
  // One still held is detached: nothing is to join it any more, and should
  // its read return before the process is gone, it ends as a detached
  // thread does, holding its task until the end as ever (letting go of the
  // task here never joins).
  size_t left = 0;
  for (size_t i = 0; i < tasks.size(); ++i) {
    if (ended[i]) {
      tasks[i]->joinThread();
      continue;
    }
    ++left;
    if (tasks[i]->mThread.joinable()) tasks[i]->mThread.detach();
    Forget(tasks[i].get());
  }
  if (left > 0)
    Exceptions::SystemErrorLog(std::to_string(left) + (left == 1 ? " search thread" : " search threads") +
                               " did not end in time and " + (left == 1 ? "is" : "are") + " left behind.");
  return left == 0;
}

void SearchTask::threadMain() {
  pthread_setname_np(pthread_self(), "zv-search");
  // It reads what it searches (in the root copy: any folder, no more).
  Privileges::AtRest(Privileges::Role::Reader);
  try {
    runSearch();
  } catch (const std::exception& e) {
    // Outside any target's search (the bookkeeping of the run). The search
    // still finishes, reported as incomplete: a window left waiting for an
    // end that never comes would be worse.
    Exceptions::LogException("SearchTask.runSearch", e);
    if (!cancelling.load()) {
      mHadNoErrors = false;
      mRun.stop = false;
    }
  } catch (...) {
    Exceptions::LogToFile("Error [unknown]: SearchTask.runSearch");
    if (!cancelling.load()) {
      mHadNoErrors = false;
      mRun.stop = false;
    }
  }
  try {
    if (!cancelling.load()) mTaskFinisher = std::make_unique<SearchTaskFinisher>(weak_from_this());
  } catch (...) {
    Exceptions::HandleUnhandledException(std::current_exception());
  }
  if (mBeforeReleaseHook) mBeforeReleaseHook();
  // Hand the self-reference to the event loop, so the task is never freed
  // on this thread while the event loop runs.
  std::shared_ptr<SearchTask> self = std::move(mSelf);
  noteThreadEnding();
  EngineMailbox::Post([keep = std::move(self)]() mutable { keep.reset(); });
  // Without an event loop `self` is dropped here, as the very last act.
}

void SearchTask::runSearch() {
  Exceptions::Assert(!mRun.stop.load(), "running stopped task");
  mHadNoErrors = true;
  changedVols.clear();
  mCatalogChangeCount = 0;
  mRun.totalCount = 0;
  const std::vector<std::string>& targetVols = mPlan->targets;
  mHandover.Begin(targetVols.size() > 1);

  for (size_t next = 0; next < targetVols.size() && !mRun.stop.load(); ++next) {
    const std::string& target = targetVols[next];
    const int32_t before = mCatalogChangeCount;

    bool hidden = false, network = false;
    std::string deviceName;
    if (!FolderItem(target).Exists() || !MacFS::GetVolumeInfo(target, hidden, network, deviceName)) {
      Exceptions::SystemDebugLog("Target \"" + FolderItem(target).Name() + "\" has vanished.");
      App::VolsListHasChanged();
      if (std::shared_ptr<SearchSink> sink = mHandover.Sink()) sink->VolsListHasChanged();
      continue;
    }
    const uint64_t dev64 = BSD::DevIDFromPath(target);
    const uint32_t device = dev64 == BSD::kNoDevice ? 0xFFFFFFFFu : static_cast<uint32_t>(dev64);

    bool ok = true;
    try {
      TargetContext ctx(*mPlan, target, network, device);
      EngineHooks::MarkBusy(device, true);
      ok = searchOneVol(ctx);
      EngineHooks::MarkBusy(device, false);
    } catch (...) {
      EngineHooks::MarkBusy(device, false);
      mRun.ClearCancellable();
      try {
        std::rethrow_exception(std::current_exception());
      } catch (const std::exception& e) {
        Exceptions::LogException(target, e);
      } catch (...) {
        Exceptions::LogToFile("Error [unknown]: " + target);
      }
      if (!cancelling.load()) {
        mHadNoErrors = false;
        mRun.stop = false;
        break;
      }
      // Cancelled: the loop test ends the run (the stop flag is set).
    }
    if (!ok) break;
    if (mCatalogChangeCount != before) changedVols.push_back(target);
  }
  // A search that passed over folders it could not read is a partial one;
  // the log says how partial.
  const int64_t unread = mRun.folderErrors.load();
  if (unread > 0)
    Exceptions::LogError(std::to_string(unread) + (unread == 1 ? " folder" : " folders") + " could not be read");
}

void SearchTask::Stop(bool cancel) {
  if (cancel) cancelling = true;
  mRun.RequestStop();
}

void SearchTask::Finish() {
  if (mFinished.exchange(true)) return;
  try {
    if (std::shared_ptr<SearchSink> sink = mHandover.Sink()) {
      sink->SearchFinished(mHadNoErrors.load(), changedVols, mRun.stop.load());
    }
  } catch (...) {
    Exceptions::HandleUnhandledException(std::current_exception());
  }
}

// ---------------------------------------------------------------- criteria order

std::vector<uint32_t> SearchTask::OrderCriteria(SearchSpecList& specs, bool* hasPositiveNameTest) {
  struct Keyed {
    int key;
    uint32_t need;
    SearchSpecPtr spec;
  };
  int counters[3] = {0, 100, 200};
  bool positiveName = false;
  std::vector<Keyed> keyed;
  keyed.reserve(specs.size());
  for (const SearchSpecPtr& spec : specs) {
    int group = 2;
    const int32_t subj = spec->subj;
    if ((subj == SearchCriteria::kName && spec->verb != SearchCriteria::kDoesNotContain) ||
        subj == SearchCriteria::kIsFolder) {
      group = 0;
      if (subj == SearchCriteria::kName) positiveName = true;
    } else if (subj == SearchCriteria::kCreationDate || subj == SearchCriteria::kModificationDate ||
               subj == SearchCriteria::kFileSize || subj == SearchCriteria::kResourceSize) {
      group = 1;
    }
    keyed.push_back({++counters[group], SearchCriteria::WhichInfo(*spec), spec});
  }
  std::stable_sort(keyed.begin(), keyed.end(), [](const Keyed& a, const Keyed& b) { return a.key < b.key; });
  std::vector<uint32_t> needs;
  for (size_t i = 0; i < keyed.size(); ++i) {
    specs[i] = keyed[i].spec;
    needs.push_back(keyed[i].need);
  }
  if (hasPositiveNameTest) *hasPositiveNameTest = positiveName;
  return needs;
}

int32_t SearchTask::DefaultWants(bool refs, bool specs) { return 1 | 8 | (refs ? 2 : 0) | (specs ? 4 : 0); }

void SearchTask::log(const std::string& message) { Exceptions::LogToFile(message); }
