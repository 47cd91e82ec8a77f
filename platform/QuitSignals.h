#pragma once
// QuitSignals: SIGTERM and SIGINT (a session logging out, Ctrl-C in a
// terminal) delivered as a call on the event loop, so a program can quit in
// order: preferences written, pending moves finished, exit status 0.
//
// The signals are blocked and read from a signalfd watched by a
// QSocketNotifier; no code runs in a signal handler. For a process-directed
// signal to wait for the signalfd instead of ending the program in some
// library's thread, every thread must block them: call Block() on the first
// line of main, before any thread starts (threads inherit the mask).
//
// A blocked mask survives fork and exec: a child started by fork() calls
// UnblockInChild() before exec; posix_spawn sets the mask through its
// attributes; QProcess::startDetached clears it itself.
//
// Made, used and destroyed on one thread (the event loop's). One instance at
// a time.
#include <QObject>
#include <functional>
#include <signal.h>

class QSocketNotifier;

class QuitSignals : public QObject {
  Q_OBJECT
 public:
  /// Blocks SIGTERM and SIGINT in the calling thread and in every thread it
  /// starts from now on.
  static void Block();
  /// Unblocks them again; async-signal-safe, for a forked child before exec.
  static void UnblockInChild();

  /// Watches the signals and calls `onSignal` with each one's number on this
  /// object's event loop. Blocks them in the calling thread if Block() was not
  /// called; the mask they had is restored when the object goes.
  explicit QuitSignals(std::function<void(int signal)> onSignal, QObject* parent = nullptr);
  ~QuitSignals() override;

  bool Installed() const { return mFd >= 0; }

 private:
  void readSignals();

  std::function<void(int)> mOnSignal;
  QSocketNotifier* mNotifier = nullptr;
  sigset_t mOldMask{};
  int mFd = -1;
};
