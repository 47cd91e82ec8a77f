// StandardDeferrer: a self-owning one-shot timer.
//
// The deferrer holds a strong reference to itself (mSelf) from Enqueue until
// Stop, so a caller may drop the handle at once. Its QTimer lives on the
// event-loop thread: Enqueue from another thread posts the arming there. The
// "never after Stop" promise does not depend on that posting: fire() checks
// mStopped and marks the call begun under the mutex before taking the
// procedure, and Stop() sets mStopped under the same mutex, so exactly one of
// them wins; Stop() tells its caller which (true: the call never happens).
// Objects released by Stop (the procedure, the value, the self-reference)
// are destroyed after the mutex is let go, because their destructors may run
// arbitrary code, including this deferrer's destructor.
//
// The timer is a child of the application. A Stop on another thread queues
// its deletion on the event loop; when the loop never turns again (the
// program ends), the application's end deletes it.
#include "core/StandardDeferrer.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThread>

#include "core/Exceptions.h"
#include "core/ThreadHandOff.h"

namespace {
bool onEventLoopThread() {
  QCoreApplication* app = QCoreApplication::instance();
  return app && QThread::currentThread() == app->thread();
}
}  // namespace

std::shared_ptr<StandardDeferrer> StandardDeferrer::Enqueue(DeferredAction action, int delayMs) {
  auto d = std::make_shared<StandardDeferrer>(Private{});
  d->mSelf = d;
  d->mAction = std::move(action);
  d->arm(delayMs);
  return d;
}

std::shared_ptr<StandardDeferrer> StandardDeferrer::Enqueue(DeferredAction2 action, QVariant value, int delayMs) {
  auto d = std::make_shared<StandardDeferrer>(Private{});
  d->mSelf = d;
  d->mAction2 = std::move(action);
  d->mUserVal = std::move(value);
  d->arm(delayMs);
  return d;
}

void StandardDeferrer::arm(int delayMs) {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) {
    // No event loop: it can never fire, so it does not hold itself either.
    std::shared_ptr<StandardDeferrer> self;
    std::lock_guard lock(mMutex);
    self = std::move(mSelf);
    return;
  }
  std::weak_ptr<StandardDeferrer> weak = weak_from_this();
  auto armHere = [weak, delayMs] {
    std::shared_ptr<StandardDeferrer> self = weak.lock();
    if (!self) return;
    std::lock_guard lock(self->mMutex);
    if (self->mStopped) return;
    // The application owns the timer: one whose deletion is still queued
    // when the event loop ends goes with it.
    auto* t = new QTimer(QCoreApplication::instance());
    t->setSingleShot(true);
    t->setInterval(std::max(0, delayMs));
    QObject::connect(t, &QTimer::timeout, t, [weak] {
      if (auto s = weak.lock()) s->fire();
    });
    self->mTimer = t;
    t->start();
  };
  if (onEventLoopThread())
    armHere();
  else
    ThreadHandOff::Post(app, armHere);
}

void StandardDeferrer::fire() {
  DeferredAction action;
  DeferredAction2 action2;
  QVariant value;
  {
    std::lock_guard lock(mMutex);
    if (mStopped) return;
    mBegun = true;
    action = mAction;
    action2 = mAction2;
    value = mUserVal;
  }
  // Keep ourselves alive while the procedure runs, even if it calls Stop.
  std::shared_ptr<StandardDeferrer> keep = shared_from_this();
  Exceptions::Guard([&] {
    if (action2)
      action2(value);
    else if (action)
      action();
    else
      throw Exceptions::NilObjectException("deferred action is empty");
  });
  Stop();
}

bool StandardDeferrer::Stop() {
  std::shared_ptr<StandardDeferrer> self;
  DeferredAction action;
  DeferredAction2 action2;
  QVariant value;
  QPointer<QTimer> timer;
  bool prevented = false;
  {
    std::lock_guard lock(mMutex);
    if (mStopped) return false;
    mStopped = true;
    prevented = !mBegun;
    self = std::move(mSelf);
    action = std::move(mAction);
    action2 = std::move(mAction2);
    value = std::move(mUserVal);
    timer = std::exchange(mTimer, nullptr);
  }
  if (!timer.isNull()) {
    if (onEventLoopThread()) {
      timer->stop();
      timer->deleteLater();  // we may be inside its timeout signal
    } else if (QCoreApplication* app = QCoreApplication::instance()) {
      // Tested again on the timer's own thread: the application may have
      // taken it meanwhile.
      ThreadHandOff::Post(app, [timer] { delete timer.data(); });
    }
  }
  // action, action2, value and self go here, outside the lock.
  return prevented;
}

bool StandardDeferrer::IsStopped() const {
  std::lock_guard lock(mMutex);
  return mStopped;
}

StandardDeferrer::~StandardDeferrer() {
  // Only reachable after Stop (mSelf held us until then), or when Enqueue
  // found no application; mTimer was handed off by Stop.
}
