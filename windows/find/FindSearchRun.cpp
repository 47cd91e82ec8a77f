#include "windows/find/FindSearchRun.h"

#include <QCoreApplication>

#include "core/Clock.h"
#include "core/ThreadHandOff.h"
#include "platform/Allocator.h"
#include "results/FindResults.h"
#include "ui/OffLoop.h"

FindSearchRun::FindSearchRun(std::shared_ptr<FindResults> results, int generation, QObject* context, Receiver receiver)
    : FindResultsSink(std::move(results)), mGeneration(generation), mContext(context), mReceiver(std::move(receiver)) {}

void FindSearchRun::AddFoundItems(const std::string& target, std::vector<SearchHit>&& hits, bool fast,
                                  int32_t catalogChanges) {
  if (IsClosed() || hits.empty()) return;
  int32_t networked = 0;
  for (const SearchHit& hit : hits) networked += hit.onNetwork ? 1 : 0;
  if (networked) mNetworked.fetch_add(networked, std::memory_order_acq_rel);
  // Hits come one batch at a time (the engine serialises its hand-over), so
  // deciding first and packing after the append sees no other batch between.
  bool post = false;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    post = Clock::SteadyNow() >= mNextUpdate || mPending1;
  }
  std::string lastName = post ? hits.back().catalogName : std::string();
  // The append may wait for the result set; the mailbox is not held then,
  // so the event loop never waits behind it.
  FindResultsSink::AddFoundItems(target, std::move(hits), fast, catalogChanges);
  if (!post) return;
  const int32_t count = Results()->Count();
  std::lock_guard<std::mutex> lock(mMutex);
  mPending1 = false;
  mPending2 = true;
  mStatus = FindStatus{count, target, fast, std::move(lastName), catalogChanges};
  mNextUpdate = Clock::SteadyNow() + kUpdateInterval;
  postLocked();
}

void FindSearchRun::NoteTarget(const std::string& target, bool fast) {
  if (IsClosed()) return;
  const int32_t count = Results()->Count();
  std::lock_guard<std::mutex> lock(mMutex);
  // A new target is shown at once.
  mLastFast = fast;
  mPending1 = false;
  mPending2 = true;
  mStatus = FindStatus{count, target, fast, std::string(), 0};
  mNextUpdate = Clock::SteadyNow() + kUpdateInterval;
  postLocked();
}

void FindSearchRun::UpdateCount(const std::string&, int64_t examined) {
  if (IsClosed()) return;
  std::lock_guard<std::mutex> lock(mMutex);
  mExamined = examined;
  const auto now = Clock::SteadyNow();
  if (now < mNextUpdate && !mPending2) return;
  mPending2 = false;
  mPending1 = true;
  mNextUpdate = now + kUpdateInterval;
  postLocked();
}

void FindSearchRun::postLocked() {
  if (mPosted || mFinished) return;
  mPosted = true;
  // Posted to the application object (it outlives every window); the run
  // keeps itself alive until the call has run.
  std::weak_ptr<FindSearchRun> self = weak_from_this();
  ThreadHandOff::Post(QCoreApplication::instance(), [self] {
    if (auto run = self.lock()) run->deliver();
  });
}

void FindSearchRun::deliver() {
  std::optional<FindStatus> status;
  int64_t examined = 0;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mPosted = false;
    if (mFinished) return;
    status.swap(mStatus);
    examined = mExamined;
  }
  if (!mContext || IsClosed() || !mReceiver.tick) return;
  mReceiver.tick(mGeneration, status, examined);
}

void FindSearchRun::SearchFinished(bool noErrors, std::vector<std::string> changedTargets, bool stopped) {
  FindResultsSink::SearchFinished(noErrors, std::move(changedTargets), stopped);
  {
    std::lock_guard<std::mutex> lock(mMutex);
    mFinished = true;
    mStatus.reset();
  }
  if (!mContext || IsClosed() || !mReceiver.finished) return;
  mReceiver.finished(mGeneration, stopped);
}

void FindSearchRun::VolsListHasChanged() {
  // Search thread: only the event loop may touch the window.
  std::weak_ptr<FindSearchRun> self = weak_from_this();
  ThreadHandOff::Post(QCoreApplication::instance(), [self] {
    auto run = self.lock();
    if (run && run->mContext && !run->IsClosed() && run->mReceiver.volsListHasChanged)
      run->mReceiver.volsListHasChanged();
  });
}

void ReleaseInBackground(std::shared_ptr<FindResults> results) {
  if (!results) return;
  UI::OffLoop("zv-results-free", [results = std::move(results)]() mutable {
    {
      Allocator::GivingBack givingBack;  // made on the search's threads
      results.reset();
    }
    Allocator::TrimSoon();  // once the last of a set's teardown is over
  });
}

std::shared_ptr<FindResults> FreedInBackground(std::shared_ptr<FindResults> results) {
  struct Holder {
    std::shared_ptr<FindResults> results;
    ~Holder() { ReleaseInBackground(std::move(results)); }
  };
  if (!results) return results;
  auto holder = std::make_shared<Holder>();
  holder->results = std::move(results);
  FindResults* raw = holder->results.get();
  return std::shared_ptr<FindResults>(holder, raw);
}
