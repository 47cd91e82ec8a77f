#pragma once
// CollectionManager::Engine — background attribute collection, per device.
//
// The design, in short:
//
//   view paints a cell ──CollectData──▶ queue of the item's device ──┐
//                                  └──▶ arm the dispatch (one 10 ms  │
//                                       one-shot on the event loop)  │
//   dispatch ──Awake──▶ collector of every device that is not busy    │
//                       and has queued work                           │
//   collector thread ◀──PickPendingItem (under the queue's lock)──────┘
//        └── computes the value with no lock held, stores it in the
//            item (the item's own setters, under the item's lock) and
//            asks the cell to refresh (posted to the event loop by the view)
//
// One queue and one collector per device (the `st_dev` of the item's
// volume), so a slow disk never holds up the others. A burst of requests
// arms a single dispatch, which lets a view queue all of its visible cells
// before any collector starts on them.
//
// Busy devices. While the search engine walks a device it marks it busy
// (`MarkBusy`); its collector then takes no further request — the one in hand
// is finished — and the dispatch does not wake it, so background reads never
// compete with the search of the same disk. A solid-state disk is never
// marked busy (asked once per marking through the `isSolidState` probe, with
// no lock held). Unmarking arms the dispatch, which wakes the collector.
//
// Locks. `mMutex` guards the device table and the busy list and is held only
// for lookups and updates of them — never while a probe, a queue operation or
// a collector runs. Each queue has its own lock (CollectionManagerQueue.h).
// No lock is held across disk reads or waits.
//
// Quitting. `Quit` stops the dispatch and every collector and joins them
// within the time it is given (DeviceCollector.h). Queues keep their entries.
//
// `Item` needs `DevID()` (uint32_t) and the `CancelCollectionOf...`
// operations of the queue (CollectionManagerQueue.h); it is `FoundItem` in
// the program (CollectionManager.h holds the program's one engine) and a
// small fake in the tests.
//
// Threads: every operation may be called from any thread. `armDispatch` and
// the collectors' hooks run wherever the options say (the event loop for the
// dispatch in the program).
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "results/CollectionManagerQueue.h"
#include "results/DeviceCollector.h"

namespace CollectionManager {

/// The device number meaning "not known": never marked busy.
inline constexpr uint32_t kUnknownDevice = 0xFFFFFFFFu;

/// The key of a device's queue and collector: the device number itself, in
/// either collector mode (so a device has one of each).
inline uint32_t makeKey(uint32_t devID, bool /*useTimer*/) { return devID; }
inline uint32_t devIDfromKey(uint32_t key) { return key; }

template <class Item>
class Engine {
 public:
  using ItemPtr = std::shared_ptr<Item>;
  using Processor = std::function<void(TakenEntry<Item>& entry, const std::atomic<bool>& stop)>;

  struct Options {
    /// Computes one taken request, stores the value in the item and
    /// refreshes the cell. Runs on the device's collector thread.
    Processor process;
    /// Whether the disk behind a device is solid-state (never busy). Null: no.
    std::function<bool(uint32_t devID)> isSolidState;
    /// Draws the deferred cell refreshes now. Null: nothing.
    std::function<void()> updateNow;
    /// Runs the given dispatch once, later, on the event loop (the 10 ms
    /// one-shot). Null: the dispatch runs at once on the caller's thread.
    std::function<void(std::function<void()>)> armDispatch;
    /// Receives an error that ended a collector's run, or a failed request.
    std::function<void(std::exception_ptr)> reportError;
    /// Read at every request; decides the mode of a device's collector when
    /// the request makes it: true for timer mode (DeviceCollector.h). Null: thread mode.
    std::function<bool()> useTimer;
    /// Timer mode: runs a collector's tick once, later, on the event loop.
    std::function<void(std::function<void()>)> postTick;
  };

  explicit Engine(Options options) : mOptions(std::move(options)) {}
  ~Engine() { Quit(std::chrono::seconds(5)); }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  /// Queues `what` of `item` for `cell` with the collector of the item's
  /// device, making that device's queue and collector on first use, and arms
  /// the dispatch. Without a cell nothing is queued, but the queue and
  /// collector are made and the dispatch is armed (the nudge).
  void CollectData(const ItemPtr& item, std::shared_ptr<ListCellRef> cell, CollectionType what) {
    if (!item) return;
    const bool useTimer = mOptions.useTimer && mOptions.useTimer();
    const uint32_t dev = item->DevID();
    auto queue = device(dev, useTimer).queue;
    queue->Add(std::move(cell), item, what);
    ProcessPendingCollections();
  }

  /// Marks (busy) or unmarks a device as being searched. The unknown device
  /// is ignored; a solid-state device is never marked. Marks are not
  /// counted: unmarking once clears any number of markings.
  void MarkBusy(uint32_t devID, bool busy) {
    if (devID == kUnknownDevice) return;
    if (busy) {
      if (IsBusy(devID)) return;
      if (mOptions.isSolidState && mOptions.isSolidState(devID)) return;
      std::lock_guard<std::mutex> g(mMutex);
      if (std::find(mBusy.begin(), mBusy.end(), devID) == mBusy.end()) mBusy.push_back(devID);
      return;
    }
    bool was = false;
    {
      std::lock_guard<std::mutex> g(mMutex);
      auto it = std::find(mBusy.begin(), mBusy.end(), devID);
      if (it != mBusy.end()) {
        mBusy.erase(it);
        was = true;
      }
    }
    if (was) ProcessPendingCollections();
  }

  bool IsBusy(uint32_t devID) const {
    std::lock_guard<std::mutex> g(mMutex);
    return std::find(mBusy.begin(), mBusy.end(), devID) != mBusy.end();
  }

  /// Drops every queued request whose cell belongs to `owner` (a results
  /// window that closes) and cancels the items' pending marks.
  void CancelActions(const ResultsController* owner) {
    for (auto& d : devices()) d.second.queue->RemoveByOwner(owner);
  }

  /// Empties every queue (cancelling the items' marks and refreshing the
  /// dropped requests' cells), so that the cells a view paints next are
  /// served first and a dropped cell still on show asks again.
  void RestartInsertingAtFront() {
    for (auto& d : devices()) d.second.queue->RestartAtFront();
  }

  /// Stops the dispatch and every collector and joins them within `budget`.
  /// True when every collector thread has ended. Queues keep their entries.
  bool Quit(std::chrono::milliseconds budget) { return Quit(std::chrono::steady_clock::now() + budget); }
  /// The same until `deadline`. Called again, it waits for the collectors
  /// a first call left running (true once every one has ended).
  bool Quit(std::chrono::steady_clock::time_point deadline) {
    mQuitting.store(true, std::memory_order_release);
    auto all = devices();
    for (auto& d : all) d.second.collector->Quit();
    bool joined = true;
    for (auto& d : all) joined = d.second.collector->Join(deadline) && joined;
    return joined;
  }

  /// One request for the collector of `devID`: nothing when the device is
  /// busy or has no queue.
  std::optional<TakenEntry<Item>> PickPendingItem(uint32_t devID) {
    if (IsBusy(devID)) return std::nullopt;
    std::shared_ptr<CollectorQueue<Item>> q;
    {
      std::lock_guard<std::mutex> g(mMutex);
      auto it = mDevices.find(makeKey(devID, false));
      if (it == mDevices.end()) return std::nullopt;
      q = it->second.queue;
    }
    return q->ExtractNext();
  }

  /// Arms the dispatch unless one is pending already.
  void ProcessPendingCollections() {
    if (mQuitting.load(std::memory_order_acquire)) return;
    if (mDispatchArmed.exchange(true, std::memory_order_acq_rel)) return;
    if (mOptions.armDispatch)
      mOptions.armDispatch([this] { Dispatch(); });
    else
      Dispatch();
  }

  /// The dispatch: wakes the collector of every device that is not busy and
  /// has queued work. A request arriving while it runs arms a new one.
  void Dispatch() {
    mDispatchArmed.store(false, std::memory_order_release);
    if (mQuitting.load(std::memory_order_acquire)) return;
    for (auto& d : devices()) {
      if (IsBusy(d.first) || !d.second.queue->HasItems()) continue;
      d.second.collector->Awake();
    }
  }

  /// Whether a dispatch is armed and has not run yet.
  bool DispatchPending() const { return mDispatchArmed.load(std::memory_order_acquire); }
  /// The queue of a device (null when none was made): for tests.
  std::shared_ptr<CollectorQueue<Item>> QueueOf(uint32_t devID) const {
    std::lock_guard<std::mutex> g(mMutex);
    auto it = mDevices.find(makeKey(devID, false));
    return it == mDevices.end() ? nullptr : it->second.queue;
  }
  /// The collector of a device (null when none was made): for tests.
  std::shared_ptr<DataCollector> CollectorOf(uint32_t devID) const {
    std::lock_guard<std::mutex> g(mMutex);
    auto it = mDevices.find(makeKey(devID, false));
    return it == mDevices.end() ? nullptr : it->second.collector;
  }

 private:
  struct Device {
    std::shared_ptr<CollectorQueue<Item>> queue;
    std::shared_ptr<DataCollector> collector;
  };

  Device device(uint32_t devID, bool useTimer) {
    std::lock_guard<std::mutex> g(mMutex);
    auto it = mDevices.find(makeKey(devID, false));
    if (it != mDevices.end()) return it->second;
    Device d;
    d.queue = std::make_shared<CollectorQueue<Item>>();
    DataCollector::Hooks hooks;
    // The hooks reach this engine: the program's engine lives to the end of
    // the process, so a collector left running after a late Quit stays safe.
    hooks.pickAndProcessOne = [this](uint32_t dev, const std::atomic<bool>& stop) {
      auto entry = PickPendingItem(dev);
      if (!entry) return false;
      if (mOptions.process) mOptions.process(*entry, stop);
      return true;
    };
    hooks.updateNow = mOptions.updateNow;
    hooks.reportError = mOptions.reportError;
    hooks.postTick = mOptions.postTick;
    d.collector = std::make_shared<DataCollector>(devID, std::move(hooks), useTimer);
    mDevices.emplace(makeKey(devID, false), d);
    return d;
  }

  std::vector<std::pair<uint32_t, Device>> devices() const {
    std::lock_guard<std::mutex> g(mMutex);
    return {mDevices.begin(), mDevices.end()};
  }

  const Options mOptions;
  mutable std::mutex mMutex;            // guards mDevices and mBusy only
  std::map<uint32_t, Device> mDevices;  // queues and collectors stay for the run
  std::vector<uint32_t> mBusy;          // each device at most once
  std::atomic<bool> mDispatchArmed{false};
  std::atomic<bool> mQuitting{false};
};

}  // namespace CollectionManager
