/*
 * Turns SIGTERM and SIGINT into calls of a callback. The constructor blocks both in its thread,
 * opens a signalfd for them and lets a notifier run readSignals, which empties the descriptor. The
 * flag gInstance lets one object at a time do this; in any other, mFd stays -1 and the destructor
 * has nothing to undo.
 */
#include "platform/QuitSignals.h"

#include <QSocketNotifier>
#include <atomic>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace {
std::atomic<bool> gInstance{false};

sigset_t quitSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}
}  // namespace

void QuitSignals::Block() {
  const sigset_t set = quitSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

void QuitSignals::UnblockInChild() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

QuitSignals::QuitSignals(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), mOnSignal(std::move(onSignal)) {
  if (gInstance.exchange(true)) return;  // another instance reads the signals
  const sigset_t set = quitSet();
  pthread_sigmask(SIG_BLOCK, &set, &mOldMask);
  mFd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (mFd < 0) {
    // With no descriptor to read them from, blocked signals would stay pending unseen, so the old
    // mask comes back and the claim on gInstance is released.
    pthread_sigmask(SIG_SETMASK, &mOldMask, nullptr);
    gInstance = false;
    return;
  }
  mNotifier = new QSocketNotifier(mFd, QSocketNotifier::Read, this);
  connect(mNotifier, &QSocketNotifier::activated, this, [this] { readSignals(); });
}

QuitSignals::~QuitSignals() {
  if (mFd < 0) return;
  delete mNotifier;
  // Signals that came after the last read are dropped, not delivered with
  // their default action once the mask is restored.
  signalfd_siginfo info;
  while (::read(mFd, &info, sizeof info) == sizeof info) {}
  ::close(mFd);
  pthread_sigmask(SIG_SETMASK, &mOldMask, nullptr);
  gInstance = false;
}

void QuitSignals::readSignals() {
  signalfd_siginfo info;
  // The descriptor is non-blocking, so the read fails once nothing is pending and the loop ends.
  while (::read(mFd, &info, sizeof info) == sizeof info)
    if (mOnSignal) mOnSignal(int(info.ssi_signo));
}
