#pragma once
// OffLoop: work that must not hold up the event loop (a disk read, a large
// set let go of, a picture decoded) runs on a pool thread, and what comes of
// it goes back to the event loop only while the object that asked for it
// still exists. The one way the GUI layers leave the event loop for a job:
//
//   UI::OffLoop("zv-helptag", view, [item] { return Text(*item); },
//               [this](QString text) { show(text); });
//
// `then` runs on the GUI thread, and not at all once `owner` was deleted, so
// it may use the owner freely (a closing window checks its own state there);
// a result nobody takes is let go of on a pool thread, not on the loop.
// A job names its pool thread while it runs (`name`, as `top -H` shows it).
// The pool's threads run at a background weight: a turn of the event loop
// keeps its core against them (platform/ThreadPriority.h).
// An exception out of `work` is logged under that name and nothing comes
// back; one out of `then` goes where every queued call's goes.
//
// Both hand-overs (the job to the pool, the result back to the event loop)
// are told to ThreadSanitizer (core/ThreadHandOff.h): a race in a job, or in
// what it hands back, is reported as one, and nothing about them is
// suppressed.
//
// Called on the GUI thread; `work` runs on the pool with its own copies of
// what it reads.
#include <QCoreApplication>
#include <QPointer>
#include <chrono>
#include <type_traits>
#include <utility>

#include "core/Exceptions.h"
#include "core/ThreadHandOff.h"

class QThreadPool;

namespace UI {

/// The pool the jobs run on: the GUI layers' own, never Qt's global pool,
/// whose threads Qt's painting waits for.
QThreadPool* OffLoopPool();

/// The pool of the jobs the event loop may come to wait for (a drag's URL
/// bytes, which its drop asks for in one turn): its threads are never
/// lowered. At the background weight such a job hardly ran on a loaded
/// machine, and the turn that needed its work then did it itself or waited
/// for it. Not Qt's global pool either.
QThreadPool* WaitedForPool();

/// The pool of the jobs that work on the GUI thread's heap: its threads
/// are never lowered either (see OffLoopOnGuiHeap). Not Qt's global pool.
QThreadPool* GuiHeapPool();

namespace detail {
/// The pool thread running a job is a background thread (its weight below
/// the GUI thread's, platform/ThreadPriority.h), from its first job on.
void InBackground();
}  // namespace detail

/// Runs `job` on a pool thread named `name` (a string literal); nothing comes
/// back: letting go of something large, warming a cache.
template <class F>
void OffLoop(const char* name, F job) {
  ThreadHandOff::Start(OffLoopPool(), name, [job = std::move(job)]() mutable {
    detail::InBackground();
    job();
  });
}

/// Runs `job` on a thread of WaitedForPool named `name` (a string literal),
/// at the weight of the thread that started it (the GUI thread's); nothing
/// comes back. For work an event-loop turn may wait for, nothing else.
template <class F>
void OffLoopWaitedFor(const char* name, F job) {
  ThreadHandOff::Start(WaitedForPool(), name, std::move(job));
}

/// Runs `job` on a thread of GuiHeapPool named `name` (a string literal), at
/// the weight of the thread that started it (the GUI thread's); nothing
/// comes back. For letting go of what the GUI thread's heap holds (rows,
/// tree pictures) and mapping that heap's top ahead, nothing else: such a
/// job takes the heap's lock, or holds the memory map, which the GUI
/// thread's own allocations then wait for. Lowered, on a machine busy with
/// other programs, such a job that held one hardly got a processor, and the
/// GUI thread waited with it (up to 197 ms under a load of 21 on 8 cores).
template <class F>
void OffLoopOnGuiHeap(const char* name, F job) {
  ThreadHandOff::Start(GuiHeapPool(), name, std::move(job));
}

/// Runs `work` on a pool thread named `name` (a string literal), then
/// `then(result)` (`then()` for a `work` without one) on the event loop,
/// unless `owner` was given and deleted meanwhile; the result then goes
/// back to a pool thread and is let go of there. A `then` that lets go of
/// a large result unused does so off the loop itself.
template <class Work, class Then>
void OffLoop(const char* name, QObject* owner, Work work, Then then) {
  QPointer<QObject> guard(owner);
  const bool hadOwner = owner != nullptr;
  ThreadHandOff::Start(
      OffLoopPool(), name, [guard, hadOwner, work = std::move(work), then = std::move(then)]() mutable {
        using R = std::invoke_result_t<Work&>;
        detail::InBackground();
        QCoreApplication* app = QCoreApplication::instance();
        if constexpr (std::is_void_v<R>) {
          work();
          if (!app) return;
          ThreadHandOff::Post(app, [guard, hadOwner, then = std::move(then)]() mutable {
            if (hadOwner && !guard) return;
            Exceptions::Guard([&] { then(); });
          });
        } else {
          R result = work();
          if (!app) return;
          ThreadHandOff::Post(app, [guard, hadOwner, result = std::move(result), then = std::move(then)]() mutable {
            if (hadOwner && !guard) {
              // Nobody takes the result: it goes back to a pool thread to
              // be let go of there (it may hold the last references to a
              // million items, which the event loop never frees in one go).
              OffLoop("zv-result-drop",
                      [result = std::move(result)]() mutable { [[maybe_unused]] R gone = std::move(result); });
              return;
            }
            Exceptions::Guard([&] { then(std::move(result)); });
          });
        }
      });
}

/// Waits until every job given here (either pool) has ended (tests; never on the event
/// loop of a program, which must not wait on a disk).
void WaitForOffLoopWork();
/// The same until `deadline` at the latest, after the event loop has ended
/// (a job may be held by a disk that stopped answering: a results controller
/// let go of joins its rebuild thread); true when every job ended.
bool WaitForOffLoopWork(std::chrono::steady_clock::time_point deadline);

}  // namespace UI
