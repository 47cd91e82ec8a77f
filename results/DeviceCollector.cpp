#include "results/DeviceCollector.h"

#include <pthread.h>

#include <cstdio>

#include "core/Exceptions.h"
#include "platform/Allocator.h"
#include "platform/Privileges.h"
#include "platform/ThreadPriority.h"

namespace CollectionManager {

DataCollector::DataCollector(uint32_t devID, Hooks hooks, bool useTimer)
    : mDevID(devID), mHooks(std::move(hooks)), mUseTimer(useTimer && mHooks.postTick) {}

DataCollector::~DataCollector() {
  // The last reference may be the thread's own (a detached collector that
  // ended late): it cannot join itself.
  if (mThread.joinable()) {
    if (mThread.get_id() == std::this_thread::get_id())
      mThread.detach();
    else {
      Quit();
      mThread.join();
    }
  }
}

void DataCollector::Awake() {
  if (mUseTimer) {
    if (claimTick()) postTick();  // a pending tick is left alone
    return;
  }
  // Tested under the mutex: a Join that found no thread must not see one
  // started behind its back.
  std::lock_guard<std::mutex> g(mMutex);
  if (Stopped()) return;
  mWake = true;
  if (!mStarted) {
    mStarted = true;
    auto self = shared_from_this();
    mThread = std::thread([self] { self->threadMain(); });
    return;
  }
  mCv.notify_one();
}

void DataCollector::Quit() {
  mKill.store(true, std::memory_order_release);
  std::lock_guard<std::mutex> g(mMutex);
  mCv.notify_all();
}

bool DataCollector::Join(std::chrono::steady_clock::time_point deadline) {
  std::unique_lock<std::mutex> l(mMutex);
  if (!mStarted) return true;
  if (!mEndCv.wait_until(l, deadline, [&] { return mEnded; })) {
    l.unlock();
    Exceptions::SystemErrorLog("A collector thread did not end in time and is left to end by itself.");
    std::lock_guard<std::mutex> g(mMutex);
    if (mThread.joinable()) mThread.detach();
    return false;
  }
  l.unlock();
  if (mThread.joinable() && mThread.get_id() != std::this_thread::get_id()) mThread.join();
  return true;
}

bool DataCollector::claimTick() {
  std::lock_guard<std::mutex> g(mMutex);
  if (Stopped() || mTickPosted) return false;
  mTickPosted = true;
  return true;
}

// Posted with no lock held: an event loop that runs the tick at once must
// not find the mutex taken.
void DataCollector::postTick() {
  std::weak_ptr<DataCollector> weak = weak_from_this();
  mHooks.postTick([weak] {
    if (auto self = weak.lock()) self->tick();
  });
}

void DataCollector::tick() {
  {
    std::lock_guard<std::mutex> g(mMutex);
    mTickPosted = false;
    if (Stopped()) return;
  }
  bool took = false;
  try {
    took = takeOne();
  } catch (...) {
    reportCurrentError();
  }
  mRuns.fetch_add(1, std::memory_order_acq_rel);
  if (took && claimTick()) postTick();
}

bool DataCollector::takeOne() {
  try {
    return mHooks.pickAndProcessOne(mDevID, mKill);
  } catch (const Exceptions::NilObjectException&) {
    return true;  // the request is dropped, its cell not refreshed
  }
}

void DataCollector::reportCurrentError() {
  if (mHooks.reportError) {
    try {
      mHooks.reportError(std::current_exception());
    } catch (...) {}
  }
}

void DataCollector::threadMain() {
  char name[16];
  std::snprintf(name, sizeof name, "zv-coll-%x", unsigned(mDevID & 0xFFFFFF));
  pthread_setname_np(pthread_self(), name);
  ThreadPriority::Background();
  // Sizes, kinds and icons of found items: in the root copy, any of them.
  Privileges::AtRest(Privileges::Role::Reader);

  for (;;) {
    {
      std::unique_lock<std::mutex> l(mMutex);
      mCv.wait(l, [&] { return mWake || Stopped(); });
      if (Stopped()) break;
      mWake = false;
    }
    bool processed = false;
    try {
      while (!Stopped()) {
        if (!takeOne()) break;
        processed = true;
      }
      if (processed && !Stopped() && mHooks.updateNow) mHooks.updateNow();
      // The queue is empty: what the run let go of goes back before the
      // collector idles (a million requests leave tens of MB free).
      if (processed) Allocator::GiveBackThreadArena();
    } catch (...) {
      reportCurrentError();
    }
    mRuns.fetch_add(1, std::memory_order_acq_rel);
  }

  std::lock_guard<std::mutex> g(mMutex);
  mEnded = true;
  mEndCv.notify_all();
}

}  // namespace CollectionManager
