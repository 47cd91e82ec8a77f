#pragma once
// StandardDeferrer: runs one procedure once, after a delay, on the event loop
// (the QCoreApplication's thread), and looks after itself: the caller may drop
// the returned handle at once; it keeps it only to cancel with Stop().
//
// Enqueue may be called from any thread: the timer is created and armed on
// the event-loop thread (posted there when the caller is elsewhere). A delay
// of 0 never runs the procedure inside Enqueue. Stop() may also be called
// from any thread: when it returns true the procedure had not begun and never
// will; when another thread calls it just as the event loop begins the call,
// that call runs to its end and Stop() returns false. An exception thrown by the
// procedure goes to Exceptions::HandleUnhandledException; the deferrer is
// stopped and released all the same.
#include <QPointer>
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
  /// deferrer's hold on itself ends. Returns true when this prevented the
  /// call (it had not begun); false when the call had begun or was done, or
  /// the deferrer was stopped already (then nothing changes).
  bool Stop();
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
  bool mBegun = false;  // the event loop passed the check and calls the procedure
  DeferredAction mAction;
  DeferredAction2 mAction2;
  QVariant mUserVal;
  std::shared_ptr<StandardDeferrer> mSelf;
  QPointer<QTimer> mTimer;  // lives on the event-loop thread, a child of the application
};
