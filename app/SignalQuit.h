#pragma once
// SIGTERM and SIGINT (a session logging out, Ctrl-C in a terminal) run the
// application's orderly quit on the event loop, so the preferences and
// pending trash moves are not lost and the exit status is 0.
//
// A self-pipe: the signal handler only write()s the signal number to a
// non-blocking pipe (async-signal-safe); a QSocketNotifier on the read end
// calls `onSignal` on the event loop. The previous handlers are restored
// when the object goes. One instance at a time.
//
// Made and destroyed on the GUI thread.
#include <QObject>
#include <functional>
#include <signal.h>

class QSocketNotifier;

class SignalQuit : public QObject {
  Q_OBJECT
 public:
  explicit SignalQuit(std::function<void(int signal)> onSignal, QObject* parent = nullptr);
  ~SignalQuit() override;

  bool Installed() const { return mInstalled; }

 private:
  void readPipe();

  std::function<void(int)> mOnSignal;
  QSocketNotifier* mNotifier = nullptr;
  struct sigaction mOldTerm {};
  struct sigaction mOldInt {};
  bool mInstalled = false;
};
