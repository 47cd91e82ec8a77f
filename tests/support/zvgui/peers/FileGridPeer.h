#pragma once
// The results grid's test knobs: the beep of a key that failed, the lines a
// name wraps to, and what its caches hold.
#include <functional>
#include <utility>
#include <vector>

#include "core/TestPeer.h"
#include "windows/results/FileGrid.h"

template <>
struct TestPeer<FileGrid> {
  /// The beep of a key that failed (null: QApplication::beep).
  static void SetBeepHook(std::function<void()> hook) { FileGrid::SetBeepHook(std::move(hook)); }
  /// The lines of a cell's name at the current cell size.
  static int TextLineCount(const FileGrid& g) { return g.mTextLineCount; }
  /// Pictures in the drawn-cell cache and their cost in kilobytes; names in
  /// the wrapped-name cache.
  static int CachedPictures(const FileGrid& g) { return g.mPictures.count(); }
  static int CachedPictureKB(const FileGrid& g) { return int(g.mPictures.totalCost()); }
  static int CachedNames(const FileGrid& g) { return g.mNames.count(); }
  /// The wrapped lines the cache holds for `name` (empty: none).
  static std::vector<QString> CachedLinesOf(const FileGrid& g, const QString& name) {
    const FinderTextWrapping::Lines* lines = g.mNames.object(name);
    return lines ? lines->text : std::vector<QString>{};
  }
};
