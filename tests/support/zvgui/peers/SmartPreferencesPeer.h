#pragma once
// The preference store's test knobs: a hold of its writer thread inside the
// queue mutex, and a call as a fork begins.
#include <functional>
#include <mutex>
#include <utility>

#include "core/SmartPreferences.h"
#include "core/TestPeer.h"

template <>
struct TestPeer<SmartPreferences> {
  /// `hook` runs on the writer thread with the queue mutex held, each time
  /// the writer takes it back after a save and its callbacks; empty removes it.
  static void SetWriterHeldHook(SmartPreferences& s, std::function<void()> hook) {
    std::lock_guard q(s.mQueueMutex);
    s.mWriterHeldHook = std::move(hook);
  }
  /// `hook` runs on the forking thread as a fork begins, before the store's
  /// mutexes are taken. Set by the thread that forks, before it forks.
  static void SetForkHook(SmartPreferences& s, std::function<void()> hook) { s.mForkHook = std::move(hook); }
};
