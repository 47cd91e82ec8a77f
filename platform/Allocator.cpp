#include "platform/Allocator.h"

#include <malloc.h>
#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace Allocator {

void Tune() {
  mallopt(M_MXFAST, 0);
  mallopt(M_MMAP_THRESHOLD, int(kMappedFrom));
  mallopt(M_TRIM_THRESHOLD, int(kMappedFrom));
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
