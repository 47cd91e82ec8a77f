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
  void lock() noexcept {
    for (int spin = 0; spin < 64; ++spin) {
      if (!mState.exchange(1, std::memory_order_acquire)) return;
    }
    while (mState.exchange(1, std::memory_order_acquire)) mState.wait(1, std::memory_order_relaxed);
  }
  void unlock() noexcept {
    mState.store(0, std::memory_order_release);
    mState.notify_one();
  }

 private:
  std::atomic<uint8_t> mState{0};
};
