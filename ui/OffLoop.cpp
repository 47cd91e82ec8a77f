#include "ui/OffLoop.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <chrono>

#include "platform/Allocator.h"
#include "platform/ThreadPriority.h"

namespace UI {

namespace {

// A pool of our own whose threads end as the application goes, as the
// global pool's do: a thread that ends later, after Qt's thread-local stores
// (a font engine's cache among them) are gone, leaves what it held behind.
struct OwnPool {
  QThreadPool pool;
  QPointer<QCoreApplication> joinedWith;

  OwnPool() { pool.setExpiryTimeout(Allocator::kIdleThreadMs); }

  QThreadPool* get() {
    QCoreApplication* app = QCoreApplication::instance();
    if (app && joinedWith != app) {
      joinedWith = app;
      QObject::connect(app, &QObject::destroyed, [this] { pool.waitForDone(); });
    }
    return &pool;
  }
};

}  // namespace

QThreadPool* OffLoopPool() {
  // Not Qt's global pool: the raster engine splits a large fill or an image
  // conversion over that pool's threads and waits for them on the event
  // loop, and our jobs (a million rows let go of, a sort's keys freed) hold
  // a thread for hundreds of milliseconds. A paint behind them waited that
  // long with the GUI thread idle.
  static OwnPool own;
  return own.get();
}

QThreadPool* WaitedForPool() {
  // Its threads are made by the thread that starts a job (the GUI thread),
  // whose weight they inherit; no job here lowers them.
  static OwnPool own;
  return own.get();
}

QThreadPool* GuiHeapPool() {
  // Made by the GUI thread, as WaitedForPool's; a pool apart, so that a
  // million rows let go of never hold up a drop's bytes.
  static OwnPool own;
  return own.get();
}

namespace detail {
void InBackground() {
  thread_local bool lowered = false;
  if (lowered) return;
  ThreadPriority::Background();
  lowered = true;
}
}  // namespace detail

void WaitForOffLoopWork() {
  ThreadHandOff::WaitForDone(WaitedForPool());
  ThreadHandOff::WaitForDone(GuiHeapPool());
  ThreadHandOff::WaitForDone(OffLoopPool());
}

bool WaitForOffLoopWork(std::chrono::steady_clock::time_point deadline) {
  bool done = ThreadHandOff::WaitForDone(WaitedForPool(), deadline);
  done = ThreadHandOff::WaitForDone(GuiHeapPool(), deadline) && done;
  return ThreadHandOff::WaitForDone(OffLoopPool(), deadline) && done;
}

}  // namespace UI
