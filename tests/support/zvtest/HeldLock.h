#pragma once
// A file lock held as another process holds it: flock LOCK_EX on an open
// file description of its own (flock locks of two descriptions clash even in
// one process). A code path that waits for such a lock without end would
// hang the test, so a watchdog thread lets the lock go after `watchdog`;
// LetGoByWatchdog() then tells that the code under test waited for it.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

namespace zvtest {

class HeldLock {
 public:
  explicit HeldLock(const std::string& path, std::chrono::seconds watchdog = std::chrono::seconds(30)) {
    mFd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    mHeld = mFd >= 0 && ::flock(mFd, LOCK_EX | LOCK_NB) == 0;
    mWatchdog = std::thread([this, watchdog] {
      std::unique_lock l(mMutex);
      if (mCv.wait_for(l, watchdog, [this] { return mReleased; })) return;
      ::flock(mFd, LOCK_UN);
      mReleased = mByWatchdog = true;
    });
  }
  ~HeldLock() {
    Release();
    mWatchdog.join();
    if (mFd >= 0) ::close(mFd);
  }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;

  /// Whether the lock was taken (the file could be opened and was free).
  bool Held() const { return mHeld; }
  /// Lets the lock go.
  void Release() {
    std::lock_guard l(mMutex);
    if (!mReleased && mFd >= 0) ::flock(mFd, LOCK_UN);
    mReleased = true;
    mCv.notify_all();
  }
  /// True when the watchdog had to let go: something waited for the lock.
  bool LetGoByWatchdog() {
    std::lock_guard l(mMutex);
    return mByWatchdog;
  }

 private:
  int mFd = -1;
  bool mHeld = false;
  std::mutex mMutex;
  std::condition_variable mCv;
  bool mReleased = false;
  bool mByWatchdog = false;
  std::thread mWatchdog;
};

}  // namespace zvtest
