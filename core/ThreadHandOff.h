#pragma once
// ThreadHandOff: a hand-over between threads that goes through Qt, told to
// ThreadSanitizer.
//
// A job given to a QThreadPool and a queued call reach the other thread
// through locks inside Qt Core. Qt is not built with the checker, and its
// QMutex waits on a futex of its own rather than in pthreads, so the checker
// sees neither the giving nor the taking of that lock: whatever the receiving
// side reads of what the giving side made (the job's captures, the call's
// functor, the values they point to) looks unsynchronised, and so would a
// real race reached from such a call. These calls describe Qt's lock to the
// checker instead: `Give` where the giving side lets go of the lock (after it
// has made everything it hands over), `Take` where the receiving side takes
// it (before it reads any of it), both at one address per queue, as Qt has
// one lock per queue. Nothing is hidden: only an edge that Qt's lock really
// makes is added. Outside a ThreadSanitizer build they are nothing.
//
// `Post` is a queued call made so, `Start` a pool job; ui/OffLoop.h builds
// the GUI layers' off-the-loop work on them. A hand-over through Qt in code of
// ours goes through one of them.
//
// In every build a pool job also names its thread while it runs (as `top -H`
// shows it; docs/threads.md lists the names), logs an exception under that
// name instead of letting it reach Qt, and after 5 ms or more of work gives
// back the free top of its thread's arena (platform/Allocator.h): a pool
// thread that made or let go of something large would keep that memory
// while it idles.
#include <QMetaObject>
#include <QObject>
#include <QRunnable>
#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

class QThreadPool;

#if defined(__SANITIZE_THREAD__)
#define ZV_THREAD_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZV_THREAD_SANITIZER 1
#endif
#endif

#ifdef ZV_THREAD_SANITIZER
extern "C" void __tsan_acquire(void* addr);
extern "C" void __tsan_release(void* addr);
#endif

namespace ThreadHandOff {

#ifdef ZV_THREAD_SANITIZER
inline void Give(const void* queue) { __tsan_release(const_cast<void*>(queue)); }
inline void Take(const void* queue) { __tsan_acquire(const_cast<void*>(queue)); }
#else
inline void Give(const void*) {}
inline void Take(const void*) {}
#endif

/// The address that stands for every thread's event queue. A queued call's
/// giving side cannot ask its receiver for its thread (the receiver may be
/// going away meanwhile), so the queues share one address; the calls of this
/// program all go to the GUI thread's queue anyway.
inline const char kEventQueues = 0;

/// A functor handed through an event queue. Moving it into the queue's slot
/// object gives (the last move is the one the queue keeps); calling it or
/// destroying it takes, so a call dropped with its receiver (its captures
/// destroyed without a call) is covered as well. A moved-from copy destroyed
/// on the giving side takes too: the giving side held the queue's lock
/// there, so that edge is real.
template <class F>
class Queued {
 public:
  explicit Queued(F f) : mF(std::move(f)) { Give(&kEventQueues); }
  Queued(Queued&& other) noexcept(std::is_nothrow_move_constructible_v<F>) : mF(std::move(other.mF)) {
    Give(&kEventQueues);
  }
  Queued(const Queued&) = delete;
  Queued& operator=(const Queued&) = delete;
  Queued& operator=(Queued&&) = delete;
  ~Queued() { Take(&kEventQueues); }
  void operator()() {
    Take(&kEventQueues);
    mF();
  }

 private:
  F mF;
};

/// Calls `f` on `context`'s thread on a later turn of its event loop
/// (QMetaObject::invokeMethod, queued); dropped with `context`. From any
/// thread, as long as `context` cannot be deleted meanwhile: from another
/// thread than its own, `context` is the application object, and `f`
/// checks what it touches (a QPointer).
template <class F>
bool Post(QObject* context, F&& f) {
  return QMetaObject::invokeMethod(context, Queued<std::decay_t<F>>(std::forward<F>(f)), Qt::QueuedConnection);
}

namespace detail {
/// A pool job takes its name and, in the root copy, its set of capabilities
/// at rest (platform/Privileges: readers of found items, or nothing).
void NameThread(const char* name);
void Failed(const char* name, const std::exception* e);
/// A pool job begins: the time it began.
int64_t JobBegins();
/// A pool job that began at `began` has let go of all it held: after long
/// work (a large set made or let go of), the pool thread's arena gives back
/// the free memory at its top, which it would keep while the thread idles.
void JobEnded(int64_t began);
void Start(QThreadPool* pool, QRunnable* job);

// A job as the pool runs it. What it captured is destroyed within the job,
// before it gives the pool back its end (WaitForDone).
template <class F>
class Job final : public QRunnable {
 public:
  Job(QThreadPool* pool, const char* name, F f) : mPool(pool), mName(name), mF(std::move(f)) {}
  void run() override {
    // The job itself first: its members (the pool, the name, the captures)
    // were written on the giving thread, so even reading mPool comes after.
    Take(this);
    Take(mPool);
    NameThread(mName);
    const int64_t began = JobBegins();
    try {
      (*mF)();
    } catch (const std::exception& e) {
      Failed(mName, &e);
    } catch (...) {
      Failed(mName, nullptr);
    }
    mF.reset();
    JobEnded(began);
    Give(mPool);
  }

 private:
  QThreadPool* mPool;
  const char* mName;
  std::optional<F> mF;
};
}  // namespace detail

/// Runs `job` on a thread of `pool`, which is named `name` (a string literal)
/// while it runs. An exception out of `job` is logged under that name.
template <class F>
void Start(QThreadPool* pool, const char* name, F job) {
  detail::Start(pool, new detail::Job<F>(pool, name, std::move(job)));
}

/// Waits until every job of `pool` has ended (tests, the end of the process;
/// never on the event loop, which must not wait on a disk).
void WaitForDone(QThreadPool* pool);
/// The same, until `deadline` at the latest: true when every job ended.
bool WaitForDone(QThreadPool* pool, std::chrono::steady_clock::time_point deadline);

}  // namespace ThreadHandOff
