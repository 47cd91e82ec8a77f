#pragma once
// HookSlot: one hook a higher layer (or a test) registers and any thread
// calls. Setting swaps a shared copy under the slot's own mutex; calling
// copies that pointer out under the mutex and runs the hook outside it, so a
// hook may block, register hooks itself or be replaced while it runs (the
// running call keeps the copy it took).
//
// A slot may live in a namespace-scope variable: it is constant-initialised,
// so it is usable during the start-up of other translation units.
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>

template <class Fn>
class HookSlot {
 public:
  constexpr HookSlot() noexcept = default;
  HookSlot(const HookSlot&) = delete;
  HookSlot& operator=(const HookSlot&) = delete;

  /// Registers `fn`; an empty function removes the hook.
  void Set(Fn fn) {
    auto p = fn ? std::make_shared<const Fn>(std::move(fn)) : nullptr;
    std::lock_guard lock(mMutex);
    mFn.swap(p);
    // The previous hook (now in `p`) is released outside the lock.
  }

  /// The hook in force, or null. Cheap: one shared pointer copied.
  std::shared_ptr<const Fn> Get() const {
    std::lock_guard lock(mMutex);
    return mFn;
  }

  /// Whether a hook is registered now.
  bool IsSet() const {
    std::lock_guard lock(mMutex);
    return bool(mFn);
  }

  /// Runs the hook with `args`, discarding its result; false when there was
  /// none.
  template <class... Args>
  bool Call(Args&&... args) const {
    auto fn = Get();
    if (!fn) return false;
    (*fn)(std::forward<Args>(args)...);
    return true;
  }

  /// The hook's answer for `args`, or `fallback` without a hook.
  template <class R, class... Args>
  R CallOr(R fallback, Args&&... args) const {
    if (auto fn = Get()) return R((*fn)(std::forward<Args>(args)...));
    return fallback;
  }

 private:
  mutable std::mutex mMutex;
  std::shared_ptr<const Fn> mFn;
};
