#pragma once
// A racing user for the tests of the copy relaunched as root: a thread of its
// own exchanges two names (a folder and a link, say) with renameat2
// RENAME_EXCHANGE again and again, as fast as it can, until stopped.
// The constructor returns once the thread is in its loop, which makes system
// calls only: a test forks its child right after (zvtest::ChildReport), and
// a thread still starting may hold a lock of the sanitizer's allocator (the
// runtimes set a new thread up as it starts), which the child, the lock's
// holder gone, then waits for forever.
#include <fcntl.h>
#include <stdio.h>

#include <atomic>
#include <string>
#include <thread>

namespace zvtest {

class Swapper {
 public:
  Swapper(std::string a, std::string b) : mA(std::move(a)), mB(std::move(b)) {
    mThread = std::thread([this] {
      mLooping = true;
      mLooping.notify_one();
      while (!mStop.load(std::memory_order_relaxed))
        if (::renameat2(AT_FDCWD, mA.c_str(), AT_FDCWD, mB.c_str(), RENAME_EXCHANGE) == 0) ++mSwaps;
    });
    mLooping.wait(false);
  }
  ~Swapper() { stop(); }
  Swapper(const Swapper&) = delete;
  Swapper& operator=(const Swapper&) = delete;
  /// Stops and joins the thread; the number of exchanges made.
  long stop() {
    mStop = true;
    if (mThread.joinable()) mThread.join();
    return mSwaps.load();
  }

 private:
  std::string mA, mB;
  std::atomic<bool> mStop{false};
  std::atomic<bool> mLooping{false};
  std::atomic<long> mSwaps{0};
  std::thread mThread;
};

}  // namespace zvtest
