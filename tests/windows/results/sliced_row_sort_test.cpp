// The sliced sort of a folder's rows: whatever the size of its slices, the
// rows end in the order of a stable sort with the same comparison.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <algorithm>
#include <map>
#include <memory>
#include <vector>

#include "windows/results/DisplayItem.h"
#include "windows/results/FileListModel.h"
#include "windows/results/SliceBudget.h"
#include "windows/results/SlicedRowSort.h"

TEST(SlicedRowSortTest, SortsLikeAStableSortWhateverTheSlices) {
  for (const size_t n : {0u, 1u, 2u, 15u, 16u, 17u, 100u, 1000u, 4097u}) {
    // Rows told apart by a tag in place of their item (never followed);
    // their keys tie often, so stability shows.
    std::vector<FileListModel::Row> rows(n);
    std::map<const DisplayItem*, size_t> index;
    for (size_t i = 0; i < n; ++i) {
      rows[i].d = std::shared_ptr<DisplayItem>(reinterpret_cast<DisplayItem*>(i + 1), [](DisplayItem*) {});
      index[rows[i].d.get()] = i;
    }
    auto key = [](size_t i) { return int((i * 37) % 11); };
    auto less = [&](const FileListModel::Row& a, const FileListModel::Row& b) {
      return key(index.at(a.d.get())) < key(index.at(b.d.get()));
    };
    std::vector<size_t> expected(n);
    for (size_t i = 0; i < n; ++i) expected[i] = i;
    std::stable_sort(expected.begin(), expected.end(), [&](size_t a, size_t b) { return key(a) < key(b); });
    for (const long slice : {1L, 7L, 64L, 1000000L}) {
      SlicedRowSort sort(rows, less);
      int slices = 0;
      for (;;) {
        SliceBudget budget{QDeadlineTimer(0), slice, 0};  // always past its deadline
        ++slices;
        if (sort.Step(budget)) break;
        ASSERT_LT(slices, 1000000);
      }
      if (n > 1000 && slice == 1) {
        EXPECT_GT(slices, 10);
      }
      const std::vector<FileListModel::Row> out = sort.Take();
      ASSERT_EQ(out.size(), n);
      for (size_t i = 0; i < n; ++i) EXPECT_EQ(index.at(out[i].d.get()), expected[i]) << n << "/" << i;
    }
  }
}

TEST(SlicedRowSortTest, AStepIsOneRowsWorthOfComparisons) {
  // The budget reads the clock only every 64 steps: a step that sorted a
  // whole run (up to 120 comparisons of rows whose keys are made as they
  // are compared) let a slice overrun its deadline by milliseconds.
  constexpr size_t n = 4096;
  std::vector<FileListModel::Row> rows(n);
  for (size_t i = 0; i < n; ++i)
    rows[i].d = std::shared_ptr<DisplayItem>(reinterpret_cast<DisplayItem*>(n - i), [](DisplayItem*) {});
  size_t comparisons = 0;
  auto less = [&comparisons](const FileListModel::Row& a, const FileListModel::Row& b) {
    ++comparisons;
    return a.d.get() < b.d.get();
  };
  SlicedRowSort sort(rows, less);
  constexpr long kSteps = 64;
  SliceBudget budget{QDeadlineTimer(QDeadlineTimer::Forever), 0, 0, kSteps};
  ASSERT_FALSE(sort.Step(budget));
  // Descending rows: each row goes past every row before it in its run.
  EXPECT_LE(comparisons, size_t(kSteps) * 15);
  EXPECT_GT(comparisons, 0u);
}
