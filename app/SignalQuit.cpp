/*
 * Turns a signal into a call of mOnSignal on the event loop by way of gPipe, a global because the
 * handler gets no object. The constructor opens the pipe and its notifier before installing the
 * handlers, and the destructor puts the old handlers back before closing the pipe.
 */
#include "app/SignalQuit.h"

#include <QSocketNotifier>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace {
int gPipe[2] = {-1, -1};

void onSignal(int sig) {
  // write() may change errno, which the interrupted code may be about to read.
  const int saved = errno;
  const unsigned char b = static_cast<unsigned char>(sig);
  if (gPipe[1] >= 0) {
    const ssize_t n = ::write(gPipe[1], &b, 1);
    (void)n;
  }
  errno = saved;
}
}  // namespace

SignalQuit::SignalQuit(std::function<void(int)> cb, QObject* parent) : QObject(parent), mOnSignal(std::move(cb)) {
  if (gPipe[0] >= 0) return;  // another instance owns the pipe
  if (::pipe2(gPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    gPipe[0] = gPipe[1] = -1;
    return;
  }
  mNotifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, this);
  connect(mNotifier, &QSocketNotifier::activated, this, [this] { readPipe(); });
  struct sigaction sa {};
  sa.sa_handler = onSignal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = SA_RESTART;
  ::sigaction(SIGTERM, &sa, &mOldTerm);
  ::sigaction(SIGINT, &sa, &mOldInt);
  mInstalled = true;
}

SignalQuit::~SignalQuit() {
  if (!mInstalled) return;
  ::sigaction(SIGTERM, &mOldTerm, nullptr);
  ::sigaction(SIGINT, &mOldInt, nullptr);
  delete mNotifier;
  ::close(gPipe[0]);
  ::close(gPipe[1]);
  gPipe[0] = gPipe[1] = -1;
}

void SignalQuit::readPipe() {
  unsigned char buf[16];
  ssize_t n;
  // Reads until the non-blocking pipe is empty, since several signals can wait behind one
  // notification.
  while ((n = ::read(gPipe[0], buf, sizeof buf)) > 0)
    for (ssize_t i = 0; i < n; ++i)
      if (mOnSignal) mOnSignal(buf[i]);
}
