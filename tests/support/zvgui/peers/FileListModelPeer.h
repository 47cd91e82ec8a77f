#pragma once
// The results list model's test knobs: the rows a growth tells per step, and
// what a refill's holder of let-go rows holds so far.
#include <algorithm>
#include <cstddef>
#include <mutex>

#include "core/TestPeer.h"
#include "windows/results/FileListModel.h"

template <>
struct TestPeer<FileListModel> {
  /// Rows told per step of a growth (default FileListModel::kGrowStep).
  static void SetGrowStep(FileListModel& m, int rows) { m.mGrowStep = std::max(1, rows); }
  /// The room a removal of many rows left for the next one (null: none yet).
  static const FileListModel::Row* SpareRoom(const FileListModel& m) {
    return m.mSpareRoom.capacity() ? m.mSpareRoom.data() : nullptr;
  }
};

template <>
struct TestPeer<FileListModel::Kept> {
  /// The items held so far (a large rows form's come in from the pool
  /// thread a little later).
  static size_t Held(FileListModel::Kept& k) {
    std::lock_guard<std::mutex> lock(k.mLock);
    return k.mItems ? k.mItems->size() : 0;
  }
};
