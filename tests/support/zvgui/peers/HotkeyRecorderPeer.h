#pragma once
// The hotkey pane's test knobs: the helper's executable and a counter of the
// helper's starts and their arguments.
#include <QString>

#include "core/TestPeer.h"
#include "prefs/HotkeyRecorder.h"

template <>
struct TestPeer<HotkeyRecorder> {
  /// The helper's executable instead of the one found (null: the one found).
  static void SetAgentPath(const QString& path) { HotkeyRecorder::setAgentPath(path); }
  /// How many times a helper was started.
  static int AgentStarts() { return HotkeyRecorder::agentStarts(); }
  /// The arguments of the last start.
  static QStringList LastAgentArguments() { return HotkeyRecorder::lastAgentArguments(); }
};
