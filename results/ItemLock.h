#pragma once
// A one-byte lock for each found item.
//
// A result set of a million items cannot afford a 40-byte std::mutex per
// item, and a striped table of mutexes would make two items that share a
// stripe deadlock the moment code holds one item's lock while it takes
// another's. This lock lives inside the item (in padding it would waste
// anyway), spins briefly and then sleeps on the byte through C++20
// atomic wait, which costs no system call while nobody waits.
//
// Rules for its users (FoundItemBase / FoundItem): hold it only for short
// reads and writes of fields, never across a system call, a virtual call or
// a call into another item, and never take two item locks at once.
#include <atomic>
#include <cstdint>

class ItemLock {
 public:
  // 0 free, 1 held, 2 held and somebody may be asleep on it: only then
  // does an unlock wake anybody (a wake costs a look-up in the waiter
  // table even when nobody sleeps, and a million items are locked and
  // unlocked several times each by every tree build).
  void lock() noexcept {
    uint8_t expected = 0;
    if (mState.compare_exchange_strong(expected, 1, std::memory_order_acquire, std::memory_order_relaxed)) return;
    for (int spin = 0; spin < 64; ++spin) {
      expected = 0;
      if (mState.load(std::memory_order_relaxed) == 0 &&
          mState.compare_exchange_weak(expected, 1, std::memory_order_acquire, std::memory_order_relaxed))
        return;
    }
    // Announce a sleeper; whoever unlocks next wakes one. A thread that
    // takes the lock this way keeps the mark, so the next unlock wakes any
    // other sleeper too (at worst one wake-up too many).
    while (mState.exchange(2, std::memory_order_acquire) != 0) mState.wait(2, std::memory_order_relaxed);
  }
  void unlock() noexcept {
    if (mState.exchange(0, std::memory_order_release) == 2) mState.notify_one();
  }

 private:
  std::atomic<uint8_t> mState{0};
};
