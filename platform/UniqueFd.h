#pragma once
// UniqueFd — a file descriptor closed when it goes out of scope.
#include <unistd.h>

namespace Platform {

class UniqueFd {
 public:
  explicit UniqueFd(int fd = -1) : mFd(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  bool ok() const { return mFd >= 0; }
  int get() const { return mFd; }
  /// Closes the descriptor held, if any, and holds `fd`.
  void reset(int fd = -1) {
    if (mFd >= 0) ::close(mFd);
    mFd = fd;
  }
  /// Gives the descriptor up to the caller, unclosed.
  int release() {
    const int fd = mFd;
    mFd = -1;
    return fd;
  }

 private:
  int mFd;
};

}  // namespace Platform
