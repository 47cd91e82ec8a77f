#pragma once
// The help tag's test knob: a hook on the thread that reads an item's facts.
#include <functional>
#include <utility>

#include "core/TestPeer.h"
#include "windows/results/HelpTag.h"

template <>
struct TestPeer<HelpTag> {
  /// Runs on the thread that reads an item's facts for a tag (null: nothing).
  static void SetReadHook(std::function<void()> hook) { HelpTag::setReadHook(std::move(hook)); }
};
