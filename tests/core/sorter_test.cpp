/*
 * Runs the index-based sorts of JaqArraySorter against std::sort and checks what they ask of the
 * data, then checks membership in a Set of pointers. The sorter reaches the data only through
 * Compare, Swap and Partition of VectorSorter, which checks the indices, counts comparisons and
 * records partition notices. The tests read these records after sorting. They are not reset
 * between calls, so several sorts on one VectorSorter add up.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "core/JaqArraySorter.h"
#include "core/Set.h"

namespace {

// Sorts a vector through the index interface and counts what the sorter asks.
class VectorSorter : public JaqSimpleSortInterface {
 public:
  explicit VectorSorter(std::vector<int> v) : data(std::move(v)) {}
  int32_t Compare(int32_t i, int32_t j) override {
    ++compares;
    check(i);
    check(j);
    return data[size_t(i)] < data[size_t(j)] ? -1 : data[size_t(i)] > data[size_t(j)] ? 1 : 0;
  }
  void Swap(int32_t i, int32_t j) override {
    check(i);
    check(j);
    std::swap(data[size_t(i)], data[size_t(j)]);
  }
  void Partition(int32_t first, int32_t last) override { notices.emplace_back(first, last); }
  // ASSERT_TRUE compiles only in a function returning void, so the check stands apart from
  // Compare, which returns a value.
  void check(int32_t i) const { ASSERT_TRUE(i >= 0 && size_t(i) < data.size()) << i; }

  std::vector<int> data;
  int64_t compares = 0;
  std::vector<std::pair<int32_t, int32_t>> notices;
};

// "random" must repeat values once n passes 1000, and "few distinct" holds only 0 to 2. "organ
// pipe" rises and falls: n = 4 gives 0, 1, 2, 1. An unlisted kind leaves zeros.
std::vector<int> input(const std::string& kind, int n, std::mt19937& rng) {
  std::vector<int> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    if (kind == "random")
      v[size_t(i)] = int(rng() % 1000);
    else if (kind == "equal")
      v[size_t(i)] = 7;
    else if (kind == "sorted")
      v[size_t(i)] = i;
    else if (kind == "reversed")
      v[size_t(i)] = n - i;
    else if (kind == "few distinct")
      v[size_t(i)] = int(rng() % 3);
    else if (kind == "organ pipe")
      v[size_t(i)] = std::min(i, n - i);
  }
  return v;
}

TEST(JaqArraySorter, SortsEveryKindOfInput) {
  std::mt19937 rng(12345);
  for (const char* kind : {"random", "equal", "sorted", "reversed", "few distinct", "organ pipe"}) {
    for (int n : {0, 1, 2, 3, 10, 11, 12, 13, 50, 257, 2000}) {
      SCOPED_TRACE(std::string(kind) + " n=" + std::to_string(n));
      VectorSorter s(input(kind, n, rng));
      std::vector<int> expected = s.data;
      std::sort(expected.begin(), expected.end());
      // Both bounds are inclusive, so n = 0 passes last = -1, an empty range.
      JaqArraySorter::ArrayQuickSort(0, n - 1, s);
      EXPECT_EQ(s.data, expected);
    }
  }
}

TEST(JaqArraySorter, SortsOnlyTheGivenRange) {
  VectorSorter s({9, 8, 7, 6, 5, 4, 3, 2, 1, 0});
  JaqArraySorter::ArrayQuickSort(2, 6, s);
  EXPECT_EQ(s.data, (std::vector<int>{9, 8, 3, 4, 5, 6, 7, 2, 1, 0}));
}

TEST(JaqArraySorter, EmptyAndSingleRangesCallNothing) {
  VectorSorter s({3, 1});
  JaqArraySorter::ArrayQuickSort(1, 0, s);
  JaqArraySorter::ArrayQuickSort(0, 0, s);
  JaqArraySorter::DirectArraySort(1, 1, s);  // one notice, no comparison
  EXPECT_EQ(s.compares, 0);
  EXPECT_EQ(s.notices.size(), 1u);
}

TEST(JaqArraySorter, SmallLeftPartsGoToTheBubbleSort) {
  for (int n = 2; n <= 11; ++n) {
    SCOPED_TRACE(n);
    std::mt19937 rng{static_cast<unsigned>(n)};
    VectorSorter s(input("random", n, rng));
    JaqArraySorter::DirectArraySort(0, n - 1, s);
    // The count depends on n alone, not on the order of the data: n = 4 gives 6 comparisons, n =
    // 11 gives 55.
    EXPECT_EQ(s.compares, int64_t(n) * (n - 1) / 2);
    EXPECT_TRUE(std::is_sorted(s.data.begin(), s.data.end()));
  }
}

TEST(JaqArraySorter, OnlyLeftPartsGetANotice) {
  std::mt19937 rng(7);
  VectorSorter s(input("random", 100, rng));
  JaqArraySorter::ArrayQuickSort(0, 99, s);
  ASSERT_FALSE(s.notices.empty());
  for (const auto& [first, last] : s.notices) EXPECT_FALSE(first == 0 && last == 99);
  EXPECT_EQ(s.notices.front().first, 0);  // the first split's left part
}

TEST(Set, Membership) {
  Set<const void*> set;
  int a = 0, b = 0;
  set.Add(&a);
  // Adding the same pointer again must not raise the count.
  set.Add(&a);
  EXPECT_EQ(set.Count(), 1);
  EXPECT_TRUE(set.Contains(&a));
  EXPECT_FALSE(set.Contains(&b));
  set.Clear();
  EXPECT_EQ(set.Count(), 0);
  EXPECT_FALSE(set.Contains(&a));
}

}  // namespace
