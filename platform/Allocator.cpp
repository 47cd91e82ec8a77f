#include "platform/Allocator.h"

#include <malloc.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace Allocator {

namespace {
// Whether Tune set the thresholds (GiveBackThreadArena restores its own).
std::atomic<bool> gTuned{false};

// The trimming threshold is 0 while a GivingBack lives or a thread gives
// its arena back, kMappedFrom otherwise; changed under this lock only.
std::mutex gThresholdMutex;
int gGivingBack = 0;  // gThresholdMutex: live GivingBack scopes
}  // namespace

void Tune() {
  gTuned.store(true, std::memory_order_release);
  mallopt(M_MXFAST, 0);
  mallopt(M_MMAP_THRESHOLD, int(kMappedFrom));
  mallopt(M_TRIM_THRESHOLD, int(kMappedFrom));
}

void GiveBackThreadArena() {
  // glibc gives back the free top of a thread's arena only inside free(),
  // when a free of 64 KiB or more finds the top above M_TRIM_THRESHOLD;
  // malloc_trim gives back the free pages inside every arena but the tops
  // of all but the main one. So the threshold is let down to nothing for
  // one such free here, then put back: one thread at a time, since it is
  // the process's setting (a free on another thread in between gives back
  // its own arena's top too, which costs it nothing but a later fault).
  // Untuned, glibc's own threshold (128 KiB and up) gives tops back anyway,
  // and a fixed one put back here would replace it.
  if (!gTuned.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> g(gThresholdMutex);
  if (gGivingBack == 0) mallopt(M_TRIM_THRESHOLD, 0);
  if (void* p = malloc(kTrimTrigger)) {
    static_cast<volatile char*>(p)[0] = 0;  // not optimised away
    free(p);
  }
  if (gGivingBack == 0) mallopt(M_TRIM_THRESHOLD, int(kMappedFrom));
}

GivingBack::GivingBack() {
  if (!gTuned.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> g(gThresholdMutex);
  mCounted = true;
  if (gGivingBack++ == 0) mallopt(M_TRIM_THRESHOLD, 0);
}

GivingBack::~GivingBack() {
  if (!mCounted) return;
  std::lock_guard<std::mutex> g(gThresholdMutex);
  if (--gGivingBack == 0) mallopt(M_TRIM_THRESHOLD, int(kMappedFrom));
}

namespace {

// The trimming thread: started on the first request, stopped and joined
// when the program's statics go.
class Trimmer {
 public:
  ~Trimmer() {
    {
      std::lock_guard<std::mutex> g(mMutex);
      mQuit = true;
    }
    mCv.notify_all();
    if (mThread.joinable()) mThread.join();
  }

  void Request() {
    {
      std::lock_guard<std::mutex> g(mMutex);
      if (mQuit) return;
      mPending = true;
      mLast = std::chrono::steady_clock::now();
      if (!mThread.joinable()) mThread = std::thread([this] { run(); });
    }
    mCv.notify_all();
  }

 private:
  void run() {
    pthread_setname_np(pthread_self(), "zv-trim");
    constexpr auto kQuiet = std::chrono::milliseconds(500);
    std::unique_lock<std::mutex> l(mMutex);
    for (;;) {
      mCv.wait(l, [this] { return mQuit || mPending; });
      if (mQuit) return;
      // Wait for half a second without a new request.
      while (!mQuit && mCv.wait_until(l, mLast + kQuiet) != std::cv_status::timeout) {}
      if (mQuit) return;
      if (std::chrono::steady_clock::now() < mLast + kQuiet) continue;
      mPending = false;
      l.unlock();
      malloc_trim(0);
      l.lock();
    }
  }

  std::mutex mMutex;
  std::condition_variable mCv;
  bool mPending = false;
  bool mQuit = false;
  std::chrono::steady_clock::time_point mLast;
  std::thread mThread;
};

}  // namespace

void TrimSoon() {
  static Trimmer trimmer;
  trimmer.Request();
}

}  // namespace Allocator
