#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/HookSlot.h"

TEST(HookSlot, EmptyAnswersTheFallbackAndAHookAnswersItself) {
  HookSlot<std::function<int(int, const std::string&)>> slot;
  EXPECT_FALSE(slot.IsSet());
  EXPECT_FALSE(slot.Call(1, std::string("x")));
  EXPECT_EQ(slot.CallOr(-1, 2, std::string("ab")), -1);
  EXPECT_EQ(slot.Get(), nullptr);

  slot.Set([](int n, const std::string& s) { return n + int(s.size()); });
  EXPECT_TRUE(slot.IsSet());
  EXPECT_EQ(slot.CallOr(-1, 2, std::string("ab")), 4);
  EXPECT_TRUE(slot.Call(1, std::string("x")));

  // An empty function removes the hook rather than storing a callable that
  // would throw bad_function_call.
  slot.Set(nullptr);
  EXPECT_FALSE(slot.IsSet());
  EXPECT_EQ(slot.CallOr(-1, 2, std::string("ab")), -1);
}

TEST(HookSlot, AHookMayReplaceItselfAndTheRunningCallKeepsItsCopy) {
  HookSlot<std::function<void()>> slot;
  std::vector<std::string> seen;
  auto state = std::make_shared<std::string>("first");
  std::weak_ptr<std::string> watch = state;
  slot.Set([&slot, &seen, state] {
    // Registering from inside a hook must not wait for the slot's lock, and
    // replacing the hook must not destroy the closure that is running.
    slot.Set([&seen] { seen.push_back("second"); });
    seen.push_back(*state);
  });
  state.reset();
  ASSERT_FALSE(watch.expired());

  EXPECT_TRUE(slot.Call());
  EXPECT_TRUE(watch.expired());  // released once the replaced call returned
  EXPECT_TRUE(slot.Call());
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "second"}));
}

TEST(HookSlot, SettersAndCallersOnManyThreads) {
  // Replaced and called at once from several threads: every call sees one
  // whole hook (or none), never a torn or destroyed one. Run under
  // ThreadSanitizer, a missing lock shows as a race here.
  HookSlot<std::function<int(int)>> slot;
  constexpr int kRounds = 2000;
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&slot, t] {
      for (int i = 0; i < kRounds; ++i) {
        if (i % 3 == 2)
          slot.Set(nullptr);
        else
          slot.Set([k = t + 1](int v) { return v * k; });
      }
    });
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&slot] {
      for (int i = 0; i < kRounds; ++i) {
        const int r = slot.CallOr(0, 1);
        EXPECT_TRUE(r == 0 || r == 1 || r == 2) << r;
      }
    });
  for (auto& th : threads) th.join();
  slot.Set([](int v) { return v + 1; });
  EXPECT_EQ(slot.CallOr(0, 41), 42);
}
