// The results controller's rebuild worker: the requests merged and queued,
// the worker thread, one pass (the tree build and the flat list, beside each
// other when they can be), the filter tested up front, the hand-over of the
// newest result to the event loop.
#include "results/ResultsController.h"

#include <pthread.h>

#include <QCoreApplication>
#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/Exceptions.h"
#include "platform/Allocator.h"
#include "platform/Privileges.h"
#include "platform/Syscalls.h"
#include "platform/ThreadPriority.h"
#include "results/ColumnAccessors.h"
#include "results/FlatSort.h"
#include "results/ResultsControllerInternal.h"
#include "results/TextFold.h"
#include "search/SearchTaskFinisher.h"

using namespace ResultsControllerDetail;

// ---------------------------------------------------------------- the rebuild worker

ResultsController::RebuildRequest ResultsController::merged(const RebuildRequest& older, const RebuildRequest& newer) {
  // The newer request's texts, columns and progress; the needs of both: an
  // item re-check asked by either happens, the tree is rebuilt unless both
  // only sorted, and only the filter changed only if that is all either did.
  RebuildRequest m = newer;
  m.requiresUpdateOfItems = older.requiresUpdateOfItems || newer.requiresUpdateOfItems;
  m.updatingFilter = older.updatingFilter && newer.updatingFilter && !m.requiresUpdateOfItems;
  m.sortOnly = older.sortOnly && newer.sortOnly;
  m.doSort = older.doSort || newer.doSort;
  m.expandAllOnFirstBuild = older.expandAllOnFirstBuild || newer.expandAllOnFirstBuild;
  return m;
}

uint64_t ResultsController::StartRebuild(RebuildRequest request, QObject* context,
                                         std::function<void(RebuildResult)> done) {
  EngineMailbox::Prepare();  // made on the event loop, before the worker posts to it
  std::unique_lock<std::mutex> lock(mQueueMutex);
  const uint64_t generation = mGeneration->fetch_add(1, std::memory_order_acq_rel) + 1;
  // What the stopped pass or the request already waiting needed is not lost.
  if (mWaiting)
    request = merged(mWaiting->request, request);
  else if (mRunning)
    request = merged(*mRunning, request);
  Pending job;
  job.request = std::move(request);
  job.generation = generation;
  job.context = context;
  job.done = std::move(done);
  mWaiting = std::move(job);
  mRebuilding.store(true, std::memory_order_release);
  if (mRunning) mStopThread.store(true, std::memory_order_release);  // its result would be stale
  if (!mWorker.joinable()) {
    mQuit = false;
    mWorker = std::thread([this] { workerMain(); });
  }
  lock.unlock();
  mQueueCv.notify_one();
  return generation;
}

void ResultsController::workerMain() {
  pthread_setname_np(pthread_self(), "zv-rebuild");
  // Background work: its sort and filter helpers inherit the weight, and
  // the right to read the found items' folders it builds the tree from and
  // their ".hidden" lists (in the root copy).
  ThreadPriority::Background();
  Privileges::AtRest(Privileges::Role::Reader);
  std::unique_lock<std::mutex> lock(mQueueMutex);
  for (;;) {
    mQueueCv.wait(lock, [this] { return mQuit || mWaiting.has_value(); });
    if (mQuit) break;
    Pending job = std::move(*mWaiting);
    mWaiting.reset();
    mRunning = job.request;
    // A stop meant for the pass before this one is spent.
    mStopThread.store(false, std::memory_order_release);
    lock.unlock();
    RebuildResult result;
    try {
      result = runPass(job.request);
    } catch (const std::exception& e) {
      Exceptions::LogError(std::string("Exc in ResultsController rebuild: ") + e.what());
      result = RebuildResult();
    } catch (...) {
      Exceptions::LogError("Exc in ResultsController rebuild");
      result = RebuildResult();
    }
    result.generation = job.generation;
    // What the pass let go of sits free at the top of this thread's arena
    // until the next pass: given back now, the process idles without it.
    Allocator::GiveBackThreadArena();
    lock.lock();
    mRunning.reset();
    if (!mWaiting) mRebuilding.store(false, std::memory_order_release);
    lock.unlock();
    post(std::move(job), std::move(result));
    lock.lock();
  }
  mRunning.reset();
  mRebuilding.store(false, std::memory_order_release);
}

namespace {

// The progress of a pass whose tree build and sort run at once. Each part
// reports as it would in a pass that runs them one after the other (the
// tree 0..2/3, the sort 2/3..1); the pass reports the sum of what each has
// done, rising only, from whichever thread reported last.
class SplitProgress {
 public:
  explicit SplitProgress(ProgressIndicator* out) : mOut(out), mTree(this, 0), mSort(this, 2.0 / 3) {}
  ProgressIndicator* Tree() { return mOut ? &mTree : nullptr; }
  ProgressIndicator* Sort() { return mOut ? &mSort : nullptr; }

 private:
  struct Part : ProgressIndicator {
    Part(SplitProgress* o, double b) : owner(o), base(b) {}
    void UpdateProgress(double f) override { owner->update(*this, f); }
    SplitProgress* owner;
    double base;
    double done = 0;  // owner->mMutex
  };
  void update(Part& part, double f) {
    std::lock_guard<std::mutex> g(mMutex);
    part.done = std::max(part.done, f - part.base);
    double total = mTree.done + mSort.done;
    if (total > 1 - 1e-9) total = 1;
    if (total <= mLast) return;
    mLast = total;
    mOut->UpdateProgress(total);
  }
  ProgressIndicator* mOut;
  std::mutex mMutex;
  Part mTree, mSort;
  double mLast = 0;
};

}  // namespace

bool ResultsController::filterAnswers(const std::vector<FoundItem::Ptr>& items, const std::string& filterText,
                                      const std::string& filterColumn, std::vector<uint8_t>& passes) {
  FoundItem::TextualResult text = ColumnAccessors::ColumnTextAccessor(filterColumn);
  passes.assign(items.size(), 1);
  if (!text) return true;
  constexpr size_t kChunk = 4096;
  const size_t chunks = (items.size() + kChunk - 1) / kChunk;
  const unsigned threads = chunks < 16 ? 1 : unsigned(std::clamp(Platform::UsableCores(), 1, 4));
  std::atomic<bool> halted{false};
  // Each thread writes the answers of its own chunks only.
  forEachIndexInParallel(chunks, threads, "zv-filter", [&](size_t c) {
    if (halted.load(std::memory_order_relaxed)) return;
    if (stopped()) {
      halted.store(true, std::memory_order_relaxed);
      return;
    }
    TextFold::NoCaseNeedle needle(filterText);
    for (size_t i = c * kChunk, end = std::min(items.size(), i + kChunk); i < end; ++i)
      passes[i] = needle.FoundIn(text(*items[i], nullptr)) ? 1 : 0;
  });
  return !halted.load(std::memory_order_relaxed);
}

void ResultsController::SetPassHookForTesting(std::function<void(PassStep)> hook) { mPassHook = std::move(hook); }

ResultsController::RebuildResult ResultsController::RunPass(const RebuildRequest& request) {
  RebuildResult result = runPass(request);
  mStopThread.store(false, std::memory_order_release);
  return result;
}

ResultsController::RebuildResult ResultsController::runPass(const RebuildRequest& request) {
  RebuildResult result;
  ProgressIndicator* progress = request.progress.get();
  const bool firstBuild = !mHaveCollectedShown.load(std::memory_order_acquire);
  const bool sortOnly = request.sortOnly && !firstBuild;
  auto hook = [this](PassStep step) {
    if (mPassHook) mPassHook(step);
  };
  std::optional<std::vector<FoundItem::Ptr>> flat;
  bool sorted = false;
  FindResults::ItemsSnapshot items;
  std::vector<uint8_t> passes;  // the filter's answers for `items`, when tested up front
  if (!sortOnly) {
    // The flat list is made beside the tree build when the build changes
    // nothing it reads: the sort keys and the filter column read no tree
    // links, and the build does not re-check the items (which may rename
    // them). Items the build drops from the set are taken out of the list
    // afterwards.
    const bool filtering = !request.filterText.empty() && !request.filterColumn.empty();
    const bool rechecks = !firstBuild && !request.updatingFilter && request.requiresUpdateOfItems;
    const bool beside = !rechecks && !FlatSort::ReadsTreeLinks(request.sortColumns) &&
                        !(filtering && FlatSort::ReadsTreeLinks(request.filterColumn));
    // An own column's filter is tested once per item, here, on a few
    // threads; the tree build and the flat list both take the answers
    // (unless the items change meanwhile: a re-check may rename them, and
    // the answers are for the array they were made of).
    items = snapshot();
    if (filtering && !rechecks && !FlatSort::ReadsTreeLinks(request.filterColumn)) {
      if (!filterAnswers(*items, request.filterText, request.filterColumn, passes)) return result;
      mPassFilter = PassFilter{items.get(), &passes};
    }
    struct ForgetAnswers {
      PassFilter& filter;
      ~ForgetAnswers() { filter = PassFilter(); }
    } forget{mPassFilter};
    SplitProgress split(progress);
    const uint64_t removalsBefore = mFound ? mFound->Removals() : 0;
    std::thread sorter;
    if (beside) {
      sorted = true;
      sorter = std::thread([&] {
        pthread_setname_np(pthread_self(), "zv-passsort");
        hook(PassStep::SortStarts);
        try {
          flat = flatList(items, passes.empty() ? nullptr : &passes, split.Sort(), request.sortColumns, request.doSort,
                          request.filterText, request.filterColumn);
          if (flat) report(split.Sort(), 1.0);
        } catch (const std::exception& e) {
          Exceptions::LogError(std::string("Exc in ResultsController sort: ") + e.what());
          flat.reset();
        }
        hook(PassStep::SortDone);
        Allocator::GiveBackThreadArena();  // the arena outlives the thread
      });
    }
    // The sorter is joined on every way out; a build that throws stops it
    // first (the worker clears the flag before the next pass).
    struct Joiner {
      std::thread& t;
      std::atomic<bool>& stop;
      ~Joiner() {
        if (!t.joinable()) return;
        if (std::uncaught_exceptions()) stop.store(true, std::memory_order_release);
        t.join();
      }
    } joiner{sorter, mStopThread};
    // The flag stays as it is between the build and the sort, so a stop that
    // comes in between still stops the sort.
    hook(PassStep::TreeStarts);
    const bool built = recreateTree(beside ? split.Tree() : progress, request.requiresUpdateOfItems,
                                    request.updatingFilter, request.filterText, request.filterColumn, false);
    hook(PassStep::TreeDone);
    if (!built) return result;
    if (beside) report(split.Tree(), 2.0 / 3);
    result.treeRebuilt = true;
    if (firstBuild && request.expandAllOnFirstBuild && DidSearchSubFolder()) {
      for (const FoundItem::Ptr& root : RootItems()) {
        if (stopped()) return result;
        root->SetView_ExpandState(1);
        root->ExpandAllChildren();
      }
      result.expandedAll = true;
    }
    if (sorter.joinable()) sorter.join();
    if (sorted && flat && mFound && mFound->Removals() != removalsBefore) {
      // The build dropped vanished items from the set: not from the list.
      std::unordered_set<const FoundItem*> kept;
      for (const FoundItem::Ptr& item : *snapshot()) kept.insert(item.get());
      std::erase_if(*flat, [&](const FoundItem::Ptr& item) { return !kept.count(item.get()); });
    }
  }
  if (!sorted) {
    hook(PassStep::SortStarts);
    FindResults::ItemsSnapshot now = snapshot();
    const bool answered = !passes.empty() && now.get() == items.get();
    flat = flatList(now, answered ? &passes : nullptr, progress, request.sortColumns, request.doSort,
                    request.filterText, request.filterColumn);
    hook(PassStep::SortDone);
  }
  if (!flat || stopped()) return RebuildResult();
  result.completed = true;
  result.flatList = std::move(*flat);
  std::lock_guard<std::mutex> g(mPublishedMutex);
  result.roots = mPublishedRoots;
  result.tree = mTree;
  return result;
}

void ResultsController::post(Pending&& job, RebuildResult&& result) {
  if (!QCoreApplication::instance() || !job.done) return;
  // Already stale: let go of it here rather than on the event loop (a
  // million items' references cost the loop tens of milliseconds).
  if (result.generation != mGeneration->load(std::memory_order_acquire)) return;
  // Through the engine's mailbox: the call is queued under a mutex and the
  // event loop is woken by a by-name queued call, so nothing this thread
  // makes (the call, its captures, the result) reaches the event loop
  // through Qt's event queue, whose locks the thread checker cannot see.
  // On the event loop the call checks that the window still exists and
  // that no newer request was made since (the generation counter is shared
  // with the call, so it may arrive after the controller is gone).
  EngineMailbox::Post([latest = mGeneration, job = std::move(job), result = std::move(result)]() mutable {
    if (!job.context) return;
    if (result.generation != latest->load(std::memory_order_acquire)) return;
    try {
      job.done(std::move(result));
    } catch (...) {
      Exceptions::LogError("Exc in ResultsController rebuild hand-over");
    }
  });
}

void ResultsController::AbandonRebuilds() {
  std::lock_guard<std::mutex> lock(mQueueMutex);
  mGeneration->fetch_add(1, std::memory_order_acq_rel);
  mWaiting.reset();
  if (mRunning)
    mStopThread.store(true, std::memory_order_release);
  else
    mRebuilding.store(false, std::memory_order_release);
}

void ResultsController::CancelRebuild() {
  {
    std::lock_guard<std::mutex> lock(mQueueMutex);
    mGeneration->fetch_add(1, std::memory_order_acq_rel);
    mWaiting.reset();
    mQuit = true;
    if (mRunning) mStopThread.store(true, std::memory_order_release);
  }
  mQueueCv.notify_all();
  if (mWorker.joinable()) mWorker.join();
  std::lock_guard<std::mutex> lock(mQueueMutex);
  mQuit = false;
  mRebuilding.store(false, std::memory_order_release);
  mStopThread.store(false, std::memory_order_release);
}
