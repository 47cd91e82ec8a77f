#pragma once
// CollectionManager::DataCollector — the background worker of one disk
// device.
//
// Each device that holds found items gets one queue of pending attribute
// requests (CollectionManagerQueue.h) and one of these workers, so a slow or
// busy disk never holds up the others. The worker is a named thread
// ("zv-coll-<dev>") made on the first `Awake` and kept for the rest of the
// run. It sleeps on its own condition variable; `Awake` (from the dispatch on
// the event loop) wakes it, and it then takes requests one at a time through
// its `pickAndProcessOne` hook until that reports nothing taken — the queue is
// empty or the device is being searched — and goes back to sleep. After a run
// that computed something it calls `updateNow`, so the deferred cell
// refreshes are drawn at once instead of after their delay.
//
// Stopping. `Quit` sets an atomic stop flag and wakes the thread; the hook
// receives the flag and passes it to long work (the folder-size walk checks
// it per entry), so the thread leaves within one system call's time. `Join`
// then waits until a deadline: a thread that has not ended by then — only a
// read stuck in the kernel on a dead network mount can do that — is left to
// end by itself (detached; it holds its own reference to this object and the
// hooks it runs). No thread is ever killed.
//
// Timer mode. A collector made with `useTimer` has no thread: `Awake` posts
// one tick to the event loop (`postTick`, a 1 ms one-shot there), and each
// tick takes and processes one request and posts the next while there is
// work. It exists for the "Collector uses timer" preference; a folder walk in
// that mode holds the event loop until it ends.
//
// Errors. A `Exceptions::NilObjectException` from one request drops that
// request; any other exception ends the current run, goes to `reportError`,
// and the next `Awake` starts a new run. Nothing escapes the thread.
//
// Threads: `Awake`, `Quit` and `Join` may be called from any thread; the
// hooks run on the worker thread with no lock of this object held.
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace CollectionManager {

class DataCollector : public std::enable_shared_from_this<DataCollector> {
 public:
  struct Hooks {
    /// Takes and processes one request of the device; false when there was
    /// none to take. `stop` is the collector's stop flag.
    std::function<bool(uint32_t devID, const std::atomic<bool>& stop)> pickAndProcessOne;
    /// Called after a run that processed at least one request, unless stopped.
    std::function<void()> updateNow;
    /// An exception other than a nil-object one ended a run.
    std::function<void(std::exception_ptr)> reportError;
    /// Timer mode only: runs the given tick once, later, on the event loop.
    std::function<void(std::function<void()>)> postTick;
  };

  /// Made through std::make_shared only (the thread keeps a reference).
  DataCollector(uint32_t devID, Hooks hooks, bool useTimer = false);
  ~DataCollector();
  DataCollector(const DataCollector&) = delete;
  DataCollector& operator=(const DataCollector&) = delete;

  uint32_t DevID() const { return mDevID; }
  bool UsesTimer() const { return mUseTimer; }

  /// Starts the thread when it was never started, else wakes it for a new
  /// run (nothing changes for a thread that is running). Nothing after Quit.
  void Awake();
  /// Sets the stop flag and wakes the thread; it takes no further request.
  void Quit();
  /// After Quit: waits for the thread to end until `deadline`; true when it
  /// ended (or was never started). A thread still running at the deadline is
  /// detached and false is returned.
  bool Join(std::chrono::steady_clock::time_point deadline);

  /// Whether the stop flag is set.
  bool Stopped() const { return mKill.load(std::memory_order_acquire); }
  /// Runs completed, or ticks in timer mode (for tests that wait for a
  /// collector to go idle).
  uint64_t RunsCompleted() const { return mRuns.load(std::memory_order_acquire); }

 private:
  void threadMain();
  void tick();
  /// Takes and processes one request (false: there was none); a nil-object
  /// exception drops the request, any other goes to the caller.
  bool takeOne();
  /// Hands the exception being handled to `reportError` (one the hook
  /// throws itself is dropped).
  void reportCurrentError();
  bool claimTick();
  void postTick();

  const uint32_t mDevID;
  const Hooks mHooks;
  const bool mUseTimer;
  std::atomic<bool> mKill{false};
  std::atomic<uint64_t> mRuns{0};

  std::mutex mMutex;               // guards the fields below; never held while a hook runs
  std::condition_variable mCv;     // wakes the worker
  std::condition_variable mEndCv;  // tells Join the worker ended
  bool mWake = false;
  bool mStarted = false;
  bool mEnded = false;
  bool mTickPosted = false;  // timer mode: a tick is waiting on the event loop
  std::thread mThread;
};

}  // namespace CollectionManager
