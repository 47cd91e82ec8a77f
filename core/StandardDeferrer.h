#pragma once
// StandardDeferrer: runs one procedure once, after a delay, on the event loop
// (the QCoreApplication's thread), and looks after itself: the caller may drop
// the returned handle at once; it keeps it only to cancel with Stop().
//
// Enqueue may be called from any thread: the timer is created and armed on
// the event-loop thread (posted there when the caller is elsewhere). A delay
// of 0 never runs the procedure inside Enqueue. Stop() may also be called
// from any thread: after it returns, the procedure is never started (a call
// already running on the event loop finishes). An exception thrown by the
// procedure goes to Exceptions::HandleUnhandledException; the deferrer is
// stopped and released all the same.
#include <QTimer>
#include <QVariant>
#include <functional>
#include <memory>
#include <mutex>

class StandardDeferrer : public std::enable_shared_from_this<StandardDeferrer> {
 public:
  using DeferredAction = std::function<void()>;
  using DeferredAction2 = std::function<void(const QVariant&)>;

  /// A new armed deferrer that calls `action` once after `delayMs`.
  static std::shared_ptr<StandardDeferrer> Enqueue(DeferredAction action, int delayMs);
  /// The same with a value handed to the procedure (an invalid QVariant too).
  static std::shared_ptr<StandardDeferrer> Enqueue(DeferredAction2 action, QVariant value, int delayMs);

  /// Cancels: the timer goes off, the procedure and value are dropped and the
  /// deferrer's hold on itself ends. Again, or after it fired: nothing.
  void Stop();
  /// Whether Stop() ran (or the procedure was called).
  bool IsStopped() const;

  ~StandardDeferrer();

 private:
  struct Private {};
  void arm(int delayMs);
  void fire();

 public:
  explicit StandardDeferrer(Private) {}  // only through Enqueue (make_shared)

 private:
  mutable std::mutex mMutex;
  bool mStopped = false;
  DeferredAction mAction;
  DeferredAction2 mAction2;
  QVariant mUserVal;
  std::shared_ptr<StandardDeferrer> mSelf;
  QTimer* mTimer = nullptr;  // lives on the event-loop thread
};
