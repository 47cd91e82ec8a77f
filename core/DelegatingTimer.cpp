/*
 * Runs a callback from a QTimer: SetMode records the mode and has applyMode start or stop the
 * timer on the object's thread, and each timeout reaches the callback through tick.
 */
#include "core/DelegatingTimer.h"

#include <QCoreApplication>
#include <QThread>

#include "core/Exceptions.h"
#include "core/ThreadHandOff.h"

// The timer is a child of this object, so moveToThread takes it along.
DelegatingTimer::DelegatingTimer(SimpleProc callback) : mCallback(std::move(callback)), mTimer(this) {
  mTimer.setTimerType(Qt::PreciseTimer);
  connect(&mTimer, &QTimer::timeout, this, &DelegatingTimer::tick);
  if (QCoreApplication* app = QCoreApplication::instance(); app && thread() != app->thread())
    moveToThread(app->thread());
}

DelegatingTimer::~DelegatingTimer() = default;

void DelegatingTimer::SetPeriod(int ms) {
  mPeriod = std::max(0, ms);
  // A running timer takes the new period with its next start: a countdown
  // already under way is not cut short or stretched.
}

int DelegatingTimer::Period() const { return mPeriod; }

void DelegatingTimer::SetMode(Mode m) {
  mMode = m;
  // Read now, so a later SetPeriod does not alter a start still queued.
  const int period = mPeriod;
  if (QThread::currentThread() == thread())
    applyMode(m, period);
  else
    ThreadHandOff::Post(this, [this, m, period] { applyMode(m, period); });
}

DelegatingTimer::Mode DelegatingTimer::GetMode() const { return mMode; }

void DelegatingTimer::applyMode(Mode m, int periodMs) {
  if (m == Mode::Off) {
    mTimer.stop();
    return;
  }
  mTimer.setSingleShot(m == Mode::Single);
  mTimer.start(periodMs);
}

void DelegatingTimer::tick() {
  // Set before the callback runs, so a callback that re-arms with SetMode keeps its new mode.
  if (mTimer.isSingleShot()) mMode = Mode::Off;
  Exceptions::Guard([this] {
    if (!mCallback) throw Exceptions::NilObjectException("timer callback is empty");
    mCallback();
  });
}
