#pragma once
// ReadHeldInTheKernel: while it lives, the first read of a file's content
// that a search makes sits in a read(2) of a pipe nobody writes to, as a
// read of a network or FUSE volume that stopped answering sits in the
// kernel: no stop flag reaches it. Release() closes the pipe's other end and
// the read returns (nothing read; the search goes on as after a short file).
// Given the read end of a pipe whose write end another process holds, the
// read returns only when that process lets go of it: a process that closes
// all its own descriptors still finds its read held. One at a time per
// process.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>

#include "search/ContentPatterns.h"

namespace zvgui {

class ReadHeldInTheKernel {
 public:
  ReadHeldInTheKernel() {
    if (::pipe2(mFds, O_CLOEXEC) != 0) mFds[0] = mFds[1] = -1;
    Self() = this;
    ContentPatterns::SetReadHookForTesting(&Read);
  }
  /// Held on `readFd`, which stays open; Release() does nothing.
  explicit ReadHeldInTheKernel(int readFd) : mFds{readFd, -1}, mOwnsRead(false) {
    Self() = this;
    ContentPatterns::SetReadHookForTesting(&Read);
  }
  /// Lets a read still held return first; the search threads must have
  /// ended before the object goes.
  ~ReadHeldInTheKernel() {
    Release();
    ContentPatterns::SetReadHookForTesting(nullptr);
    if (mOwnsRead && mFds[0] >= 0) ::close(mFds[0]);
    Self() = nullptr;
  }
  ReadHeldInTheKernel(const ReadHeldInTheKernel&) = delete;
  ReadHeldInTheKernel& operator=(const ReadHeldInTheKernel&) = delete;

  bool Ready() const { return mFds[0] >= 0; }
  /// Blocks until a reading thread sits in the held read.
  void WaitUntilHeld() {
    std::unique_lock<std::mutex> lock(mMutex);
    mCv.wait(lock, [&] { return mHeld; });
  }
  /// The held read (and every later one) returns.
  void Release() {
    std::lock_guard<std::mutex> lock(mMutex);
    if (mFds[1] >= 0) ::close(mFds[1]);
    mFds[1] = -1;
  }

 private:
  static ReadHeldInTheKernel*& Self() {
    static ReadHeldInTheKernel* self = nullptr;
    return self;
  }
  static void Read() {
    ReadHeldInTheKernel* self = Self();
    {
      std::lock_guard<std::mutex> lock(self->mMutex);
      if (self->mHeld) return;
      self->mHeld = true;
    }
    self->mCv.notify_all();
    char c;
    while (::read(self->mFds[0], &c, 1) < 0 && errno == EINTR) {}
  }

  int mFds[2] = {-1, -1};
  bool mOwnsRead = true;
  std::mutex mMutex;
  std::condition_variable mCv;
  bool mHeld = false;
};

}  // namespace zvgui
