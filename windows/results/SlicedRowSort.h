#pragma once
// SlicedRowSort: sorting the rows of a tree's folder in slices.
#include <cstddef>
#include <functional>
#include <vector>

#include "windows/results/FileListModel.h"
#include "windows/results/SliceBudget.h"

/// A stable sort of rows that runs in slices: runs of 16 rows sorted by
/// insertion, then merged pairwise, each merge resumable at any row. The
/// order is that of std::stable_sort with the same comparison.
class SlicedRowSort {
 public:
  using Row = FileListModel::Row;
  using Less = std::function<bool(const Row&, const Row&)>;
  SlicedRowSort(std::vector<Row> rows, Less less);
  /// Sorts on until the budget ends; true when the rows are sorted.
  bool Step(SliceBudget& budget);
  /// The sorted rows (after Step answered true).
  std::vector<Row> Take() { return std::move(mA); }

 private:
  static constexpr size_t kRun = 16;
  std::vector<Row> mA, mB;
  Less mLess;
  size_t mWidth = 0;  // 0: the runs are still being sorted
  size_t mLo = 0;
  size_t mRunNext = 0;  // the next row of the run at mLo to put in place
  bool mInMerge = false;
  size_t mMid = 0, mHi = 0, mI = 0, mJ = 0, mK = 0;
};
